// The deck header and the run's words on the application's own composition:
// the estimate before a run, the drives' measured speeds on the header and
// the knob's ring, remembered and sighted, the engine pills, the count-down
// and the live speed during a run, and the count of files done beside the
// gigabytes while the copies are read back.
#include "DeckAppFixture.h"
#include "app/deck/HeaderBar.h"
#include "app/deck/HeaderInstruments.h"
#include "app/deck/KnobController.h"
#include "app/deck/SpeedNotes.h"
#include "ui/MainDeck.h"
#include "ui/instruments/DeckHeader.h"

#include <QElapsedTimer>
#include <QRegularExpression>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::deck;
using namespace tolvane::app::testapp;

namespace {

class DeckHeaderLive : public DeckAppTest {
protected:
    // Drives measure their write speed: the test file may reach the 64 MiB
    // a measurement needs.
    void buildMeasuring()
    {
        build([](ui::DeckApplication::Options& o) { o.driveLimits->largestBytes = 64 << 20; });
    }
    ui::instruments::DeckHeader& header() { return *app->panels().headerPane(); }
    const HeaderBar& bar() { return header().bar(); }
    StatusColumn status() { return statusColumn(bar(), time.now()); }
    SpeedHistory::Table remembered()
    {
        const auto stored = settings->data(SpeedHistory::storeKey);
        if (!stored)
            return {};
        return SpeedHistory::decode(*stored).value_or(SpeedHistory::Table{});
    }
};

TEST_F(DeckHeaderLive, BeforeARunTheHeaderShowsTheEstimateAndTheSpeedJustMeasured)
{
    buildMeasuring();
    const QString one = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 6, 1 << 20), one, makeDrive(QStringLiteral("VAULT")));
    ASSERT_GT(road().copies[0]->writeSpeedMBs, 0);
    ASSERT_GT(road().copies[1]->writeSpeedMBs, 0);
    ASSERT_TRUE(pumpUntil([&] { return bar().estimateSeconds > 1; }, 5));

    // The estimate block: ESTIMATE, the drives, the last measured speed, and
    // the estimate in words.
    const StatusColumn column = status();
    ASSERT_EQ(column.kind, StatusColumn::Kind::estimate);
    ASSERT_GE(column.lines.size(), 3u);
    EXPECT_EQ(column.lines[0].text, QStringLiteral("ESTIMATE"));
    EXPECT_EQ(column.lines[1].text, QStringLiteral("2 DRIVES"));
    EXPECT_TRUE(column.lines[2].text.startsWith(QStringLiteral("DRIVE · "))) << column.lines[2].text.toStdString();
    EXPECT_TRUE(column.lines[2].text.endsWith(QStringLiteral(" MB/S"))) << column.lines[2].text.toStdString();
    EXPECT_EQ(column.big, etaWords(bar().estimateSeconds));

    // The knob's ring shows the same measured speed at rest, lit while the
    // result is fresh.
    const auto& ring = app->panels().knob()->inputs().ring;
    ASSERT_TRUE(ring.has_value());
    EXPECT_TRUE(ring->mbs == road().copies[0]->writeSpeedMBs || ring->mbs == road().copies[1]->writeSpeedMBs)
        << ring->mbs;
    EXPECT_TRUE(ring->live);
    EXPECT_TRUE(bar().speedLine->contains(QString::number(ring->mbs)));

    // Each drive's final result is remembered under its own key.
    const auto history = remembered();
    ASSERT_TRUE(history.contains(QStringLiteral("DRIVE:") + one)) << history.size();
    EXPECT_EQ(history.at(QStringLiteral("DRIVE:") + one).mbs,
              std::vector<qint64>{road().copies[0]->writeSpeedMBs});
    EXPECT_EQ(history.size(), 2u);

    // The fresh hold ends; the speed stays on the header, dimmed, and the
    // ring goes dark.
    spinFor(200);
    time.advance(3000);
    ASSERT_TRUE(pumpUntil([&] { return !app->panels().knob()->inputs().ring->live; }, 5));
    EXPECT_LT(bar().speedColor.opacity, 1.0);

    // The engine pills: the hash every file is checked with, over the header.
    auto* pills = app->panels().enginePills();
    ASSERT_TRUE(pills);
    ASSERT_FALSE(pills->pills().empty());
    EXPECT_EQ(pills->pills().front().word, QStringLiteral("XXHASH64"));
    EXPECT_TRUE(pills->isVisibleTo(app->panels().header()));

    // A notice posted to the deck speaks on the header's strip.
    deckRoot().notices.post(QStringLiteral("CARD NOT READABLE"), Tone::amber(), 4.0);
    ASSERT_TRUE(pumpUntil([&] { return bar().stripText == QStringLiteral("CARD NOT READABLE"); }, 5));
}

TEST_F(DeckHeaderLive, ADriveMeasuredAgainIsSightedAgainstItsLastSpeed)
{
    buildMeasuring();
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 1 << 20), makeDrive(QStringLiteral("Field SSD")), QString());
    const qint64 first = road().copies[0]->writeSpeedMBs;
    ASSERT_GT(first, 0);
    // The first sighting of a device writes no line.
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    EXPECT_TRUE(journalWith(QStringLiteral("SIGHTING")).isEmpty());

    app->intake().drives().retestDriveSpeed(1);
    ASSERT_TRUE(pumpUntil([&] { return road().copies[0]->speedTesting; }, 10));
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ASSERT_TRUE(pumpUntil([&] { return !journalWith(QStringLiteral("SIGHTING")).isEmpty(); }, 10));
    const QStringList lines = journalWith(QStringLiteral("SIGHTING"));
    ASSERT_EQ(lines.size(), 1);
    const QRegularExpression shape(QStringLiteral("SIGHTING · DRIVE · FIELD SSD · SEEN 2× · LAST [A-Z]{3} \\d+ (\\d+) "
                                                  "MB/S · NOW (\\d+)$"));
    const auto match = shape.match(lines.front());
    ASSERT_TRUE(match.hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), first);
    EXPECT_EQ(match.captured(2).toLongLong(), road().copies[0]->writeSpeedMBs);
    // Both results are remembered, oldest first.
    const auto history = remembered();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.begin()->second.mbs.size(), 2u);
    EXPECT_EQ(history.begin()->second.mbs.front(), first);
}

TEST_F(DeckHeaderLive, DuringARunTheHeaderCountsDownWithTheLiveSpeedAndCountsTheFilesProven)
{
    // No papers to file after the run: the header's words are the matter here.
    settings->set(QStringLiteral("reportingOn"), false);
    buildMeasuring();
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 8, 24 << 20), makeDrive(QStringLiteral("SHUTTLE")),
                      makeDrive(QStringLiteral("VAULT")));
    QElapsedTimer real;
    real.start();
    app->perform(AppCommand::go);

    // Counting down from the launch's estimate, at the live copy speed.
    bool sawCountdown = false, sawSpeed = false, sawProvenCount = false;
    const qint64 total = 8;
    // The deck's clock keeps real time here: the live speed is measured on it.
    ASSERT_TRUE(pumpScaled(
        [&] {
            static int lastPrint = -1;
            if (real.elapsed() / 1000 != lastPrint) {
                lastPrint = int(real.elapsed() / 1000);
                std::printf("t=%d state=%d frac=%.3f copied=%zu proven=%lld live=%lld vt=%s\n", lastPrint, int(road().go.state()),
                            road().go.fraction(), road().run.copiedFileIDs.get().size(), (long long)road().run.verifiedCount(),
                            (long long)road().run.liveMBs.get(), qPrintable(time.now().toString(Qt::ISODate)));
            }
            if (road().go.state() != GoState::running)
                return road().go.state() == GoState::done;
            const StatusColumn column = status();
            if (column.kind != StatusColumn::Kind::live)
                return false;
            if (!column.calculating && bar().etaPhase.kind == HeaderBar::EtaPhase::Kind::counting) {
                const double left = *bar().etaPhase.remainingAt(time.now());
                EXPECT_EQ(column.big, countdownClock(left));
                sawCountdown = true;
            }
            if (road().run.liveMBs.get() >= 1 && bar().speedLine
                && bar().speedLine->contains(QString::number(road().run.liveMBs.get()) + QStringLiteral(" MB/s"))) {
                EXPECT_TRUE(bar().speedLine->startsWith(QStringLiteral("CARD SPEED · "))
                            || bar().speedLine->startsWith(QStringLiteral("VERIFY SPEED · ")))
                    << bar().speedLine->toStdString();
                sawSpeed = true;
            }
            // Every file copied, some still being read back: the header
            // counts the files proven, not the files written.
            const qint64 copied = qint64(road().run.copiedFileIDs.get().size());
            const qint64 proven = road().run.verifiedCount();
            if (copied == total && proven < total && bar().copiedCount == proven && !column.lines.empty()) {
                EXPECT_EQ(column.lines[0].text, QString::number(proven) + QStringLiteral(" OF 8 COPIED"));
                sawProvenCount = true;
            }
            return false;
        },
        1.0, 90));
    std::printf("done at %lld ms\n", (long long)real.elapsed());
    EXPECT_TRUE(sawCountdown);
    EXPECT_TRUE(sawSpeed);
    EXPECT_TRUE(sawProvenCount);
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    std::printf("filed at %lld ms\n", (long long)real.elapsed());
}

} // namespace
