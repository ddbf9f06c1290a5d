// A copy lane changes only in ways the deck hears, once per change and after
// it has landed: a reader told before the change would draw the drive that
// was just taken away, and one never told would keep drawing it.
#include "ScriptedDeck.h"
#include "app/seats/DeckSeats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

using namespace tolvane;
using namespace tolvane::app;

namespace {

DestinationDrive named(const QString& name)
{
    DestinationDrive drive;
    drive.name = name;
    drive.seatReading = true;
    return drive;
}

// What an observer finds in a lane when it is told: the drive's name, "…"
// while its seat still reads it, "-" for an empty lane.
QString seen(const SeatedLane& lane)
{
    if (!lane)
        return QStringLiteral("-");
    return lane->name + (lane->seatReading ? QStringLiteral("…") : QString());
}

TEST(DeckSeats, EveryChangeOfALaneIsHeardOnceAfterItLanded)
{
    DeckSeats seats;
    std::vector<std::pair<size_t, QString>> heard;
    seats.observeLanes([&](size_t lane) { heard.emplace_back(lane, seen(seats.copies[lane])); });

    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<std::pair<size_t, QString>> heard;
    };
    const Case cases[] = {
        {"a drive seated", [&] { seats.copies[1] = named(QStringLiteral("A")); }, {{1, QStringLiteral("A…")}}},
        {"a drive seated from an optional",
         [&] { seats.copies[2] = std::optional(named(QStringLiteral("B"))); },
         {{2, QStringLiteral("B…")}}},
        {"the seated drive edited",
         [&] { seats.copies[1].edit([](DestinationDrive& drive) { drive.name = QStringLiteral("A2"); }); },
         {{1, QStringLiteral("A2…")}}},
        {"the lane's seat read its drive", [&] { seats.laneRead(1); }, {{1, QStringLiteral("A2")}}},
        {"the lane emptied", [&] { seats.copies[1] = std::nullopt; }, {{1, QStringLiteral("-")}}},
        {"the lane reset", [&] { seats.copies[2].reset(); }, {{2, QStringLiteral("-")}}},
        {"an empty lane edited", [&] { seats.copies[0].edit([](DestinationDrive& drive) { drive.freeGB = 1; }); }, {}},
        {"all three seated at once",
         [&] { seats.copies = {named(QStringLiteral("C")), std::nullopt, named(QStringLiteral("D"))}; },
         {{0, QStringLiteral("C…")}, {1, QStringLiteral("-")}, {2, QStringLiteral("D…")}}},
        {"all three cleared",
         [&] { seats.copies.clear(); },
         {{0, QStringLiteral("-")}, {1, QStringLiteral("-")}, {2, QStringLiteral("-")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        heard.clear();
        const auto before = seats.copies.drives();
        std::array<unsigned long long, 3> versions{};
        for (size_t lane = 0; lane < 3; ++lane)
            versions[lane] = seats.copies[lane].version();
        c.change();
        EXPECT_EQ(heard, c.heard);
        for (size_t lane = 0; lane < 3; ++lane) {
            const bool told =
                std::any_of(c.heard.begin(), c.heard.end(), [&](const auto& h) { return h.first == lane; });
            EXPECT_EQ(seats.copies[lane].version() > versions[lane], told) << "lane " << lane;
        }
        if (c.heard.empty())
            EXPECT_EQ(seats.copies, before) << "a change nobody heard of changed nothing";
    }

    // Reading a lane is no change.
    seats.copies[0] = named(QStringLiteral("E"));
    heard.clear();
    const auto now = seats.copies[0].version();
    (void)seats.copies[0]->name;
    (void)seats.seatedCopies();
    (void)seats.engineDestinations();
    (void)(seats.copies[0] == std::optional(named(QStringLiteral("E"))));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(seats.copies[0].version(), now);
}

class SeatsOnTheRoad : public testdeck::ScriptedDeck {};

// GO pressed while a lane's seat still reads its drive goes on when the seats
// report that reading, with nothing else telling the deck.
TEST_F(SeatsOnTheRoad, ALanesReadingWakesTheGoWaitingForIt)
{
    const auto read = pressGoWhileTheSeatReads();
    ASSERT_TRUE(read);
    ASSERT_TRUE(engine->jobs.empty()) << "GO waits while the seat reads";

    deck->seats.copies[0].edit([&](DestinationDrive& drive) { drive.seatedAs = read; });
    deck->seats.laneRead(0);
    EXPECT_FALSE(deck->seats.copies[0]->seatReading);
    ASSERT_TRUE(pumpUntil([&] { return !engine->jobs.empty(); }));
    EXPECT_TRUE(notices.lines().isEmpty());
}

} // namespace
