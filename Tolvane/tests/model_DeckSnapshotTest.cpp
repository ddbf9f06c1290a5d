/*
 * Checks that snapshotOf gathers the live deck, the view state, the renamer and the clock into one
 * value that the word functions read. The first test changes the models and takes a new snapshot
 * after each round of changes; the second goes through DeckRoot and the settings, which add the
 * posted notice and the switches.
 */
#include "ScriptedDeck.h"
#include "app/compose/DeckRoot.h"
#include "app/compose/RootSnapshot.h"
#include "app/deck/DeckSnapshot.h"
#include "app/deck/DeckWords.h"
#include "app/run/DeckViewState.h"

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;

class DeckSnapshotBuild : public testdeck::ScriptedDeck {};

TEST_F(DeckSnapshotBuild, ReadsTheLiveModels)
{
    DeckViewState view;
    DeckSnapshot s = snapshotOf(*deck, view, *renamer, time.now());
    EXPECT_EQ(cardHeadline(s), (DeckWord{QStringLiteral("WAITING FOR CARD"), DeckInk::secondaryInk}));

    seatCard(2.5);
    seat(1, QStringLiteral("SHUTTLE"));
    // 1 GB free is less than the card's 2.5 GB, so a room warning is due, yet it stays silent
    // while the history key says CHECKING.
    deck->seats.copies[0].edit([](DestinationDrive& drive) { drive.freeGB = 1; });
    view.cardHistoryKey = QStringLiteral("CHECKING");
    view.cardHistoryLine = QStringLiteral("READING 37 FILES");
    deck->go.arm();
    s = snapshotOf(*deck, view, *renamer, time.now());
    EXPECT_EQ(s.card->clipsGB, 2.5);
    EXPECT_EQ(s.card->cardID, QStringLiteral("CARD-A001"));
    EXPECT_EQ(s.goState, GoState::armed);
    EXPECT_EQ(s.seatedCopies().size(), 1u);
    EXPECT_EQ(cardHeadline(s), (DeckWord{QStringLiteral("MEMORA · CHECKING · 37"), DeckInk::faintInk}));
    EXPECT_EQ(recallLine(s), DeckWord{}) << "the Memora still reads";
    // Once the key has moved on, the room warning that was held back appears in the next snapshot.
    view.cardHistoryKey = QStringLiteral("COPIED");
    view.cardHistoryLine.reset();
    s = snapshotOf(*deck, view, *renamer, time.now());
    EXPECT_EQ(recallLine(s), (DeckWord{QStringLiteral("NOT ENOUGH ROOM ON 1 DRIVE"), DeckInk::amber}));
    EXPECT_EQ(knobWord(s), QStringLiteral("GO"));
}

namespace {
class NoDrives final : public DrivePresence {
public:
    std::optional<QString> identity(const QString&) const override { return std::nullopt; }
};
} // namespace

TEST_F(DeckSnapshotBuild, TheDeckWindowAddsItsNoticeAndSwitches)
{
    NoDrives drives;
    DeckRoot root({time, time, journal, main, background, volumes, *history, notifier, *settings, eject, drives},
                  *renamer, engine);
    root.deck.seats.card = SourceCard{};
    root.deck.seats.card.edit().name = QStringLiteral("A001");
    // monoWords stays empty before a run, so the run has to begin for its two words to show.
    root.deck.go.beginRun();
    root.deck.run.onePhysicalDrive.set(true);
    settings->set(QStringLiteral("doubleCheckSource"), true);
    settings->set(QStringLiteral("launchCount"), qint64(2));
    root.notices.post(QStringLiteral("CARD PULLED"), Tone::alarm(), 4);
    const DeckSnapshot s = snapshotOf(root, *renamer, *settings, time.now());
    EXPECT_EQ(cardHeadline(s), (DeckWord{QStringLiteral("CARD PULLED"), DeckInk::alarmRed}));
    EXPECT_EQ(monoWords(s), QStringLiteral("DOUBLE CHECK · ONE COPY"));
    EXPECT_EQ(s.launchCount, 2);
    // No switch for reporting is set in this test, so this is its default.
    EXPECT_TRUE(s.reportingOn);
}
