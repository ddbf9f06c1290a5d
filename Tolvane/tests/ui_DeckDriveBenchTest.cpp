// A destination drive's write-speed tests on the application's own
// composition: the speedometer wakes as a test starts, the lane under test
// reads the live speed, a re-test while another test holds the gate is
// refused in the deck's words, and the seat-time bench tells what the drive
// is, which the run then records. The drive's hardware (how fast it writes,
// what its volume reports) is the only stand-in.
#include "DeckAppFixture.h"
#include "PacedWriteTest.h"
#include "app/lanes/LaneWords.h"
#include "records/RunLogger.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"

#include <QMouseEvent>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

using testdrives::PacedWriteTest;

class DeckDriveBench : public DeckAppTest {
protected:
    ui::LaneView* lane(int slot) { return app->panels().lane(slot); }
    // A click on the speed glyph in the lane's corner, as a person makes it.
    void clickSpeedGlyph(int slot)
    {
        ui::LaneView* l = lane(slot);
        const QPointF glyph(l->width() - 6 - 16, l->height() - 4 - 16);
        // The glyph is a control of its own in the lane's corner: the click
        // goes to whatever stands there, as a person's would.
        QWidget* target = l->childAt(glyph.toPoint());
        if (!target)
            target = l;
        const QPointF at = target == l ? glyph : target->mapFrom(l, glyph);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &e);
        }
    }
};

TEST_F(DeckDriveBench, ALaneUnderAWriteTestReadsItsLiveSpeedAndAReTestMeanwhileIsRefused)
{
    PacedWriteTest paced;
    build([&](ui::DeckApplication::Options& o) {
        o.driveProbes->writeSpeed = [&paced](const QString& folder, qint64, qint64, double,
                                             const std::function<void(qint64)>& progress,
                                             const std::function<bool()>& keepGoing) {
            return paced.run(folder, progress, keepGoing);
        };
    });
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 1 << 20)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
    const QString vault = makeDrive(QStringLiteral("VAULT"));
    app->seatDestination(2, vault);
    ASSERT_TRUE(pumpUntil([&] { return paced.started().size() == 1; }));
    paced.result(700);
    ASSERT_TRUE(pumpUntil([&] { return benched(2); }));
    time.advance(300);

    // The second drive's seat-time test: the speedometer wakes for it at
    // once, and its lane reads each live reading while the test runs.
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    app->seatDestination(1, shuttle);
    ASSERT_TRUE(pumpUntil([&] { return paced.started().size() == 2; }));
    const QUuid shuttleID = road().copies[0]->id;
    ASSERT_TRUE(pumpUntil([&] { return snapshot().speedNote.has_value(); }, 10));
    EXPECT_EQ(snapshot().speedNote,
              (deck::SpeedNoteFacts{QStringLiteral("DRIVE"), 1, QStringLiteral("DRIVE:") + shuttle, shuttleID}));
    EXPECT_FALSE(snapshot().speedHoldUntil) << "the wake-up gives way to the reading held from the first drive";
    // (The speedometer takes a reading a quarter of a second after the
    // last, and after the wake-up only one within the first second.)
    for (const qint64 mbs : {412, 388}) {
        time.advance(1000);
        paced.reading(mbs);
        ASSERT_TRUE(pumpUntil([&] { return lane(1)->inputs().liveTestMBs == mbs; }, 10)) << mbs;
        const auto words = lanes::spaceText(lane(1)->inputs(), false);
        ASSERT_TRUE(words);
        EXPECT_EQ(words->speed, QStringLiteral("  ·  %1 MB/s").arg(mbs));
        EXPECT_FALSE(lane(2)->inputs().liveTestMBs) << "only the lane under test reads it";
    }

    // The other lane's re-test while this test holds the speed gate: the
    // deck says so, and the test under way goes on.
    clickSpeedGlyph(2);
    EXPECT_EQ(journalWith(QStringLiteral("SPEED retest")),
              QStringList{QStringLiteral("SPEED retest refused · another test running")});
    EXPECT_TRUE(noticesSeen.contains(QStringLiteral("SPEED TEST ALREADY RUNNING"))) << noticesSeen.join(u'|').toStdString();
    EXPECT_EQ(paced.started().size(), 2);

    // The result is written back and held on the speedometer; the lane's
    // live reading ends with the test.
    paced.result(420);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && !lane(1)->inputs().drive->speedTesting; }));
    EXPECT_EQ(road().copies[0]->writeSpeedMBs, 420);
    EXPECT_EQ(road().copies[1]->writeSpeedMBs, 700);
    EXPECT_EQ(snapshot().speedNote->mbs, 420);
    EXPECT_TRUE(snapshot().speedHoldUntil);
    EXPECT_FALSE(lane(1)->inputs().liveTestMBs);
}

TEST_F(DeckDriveBench, TheSeatTimeBenchTellsWhatEachDriveIsAndTheRunRecordsIt)
{
    // Volumes that say nothing of their disks: the speed each showed decides.
    build([](ui::DeckApplication::Options& o) {
        o.driveProbes->writeSpeed = [](const QString& folder, qint64, qint64, double, const std::function<void(qint64)>&,
                                       const std::function<bool()>&) -> std::optional<qint64> {
            return folder.endsWith(QStringLiteral("/SHUTTLE")) ? 150 : 900;
        };
        o.driveProbes->volumeFacts = [](const QString&) { return std::optional<tolvane::VolumeFacts>(); };
    });
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 64 * 1024), makeDrive(QStringLiteral("SHUTTLE")),
                      makeDrive(QStringLiteral("VAULT")));
    EXPECT_EQ(road().copies[0]->kind, DriveKind::hdd);
    EXPECT_EQ(road().copies[1]->kind, DriveKind::ssd);

    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::done && road().run.papersFiled.get() && poolIdle(); }));
    std::optional<RunRecord> record;
    ASSERT_TRUE(pumpUntil([&] { return (record = RunLogger::load(road().runLogger().jobID())).has_value(); }, 30));
    ASSERT_EQ(record->destinations.size(), 2u);
    EXPECT_EQ(record->destinations[0].name, QStringLiteral("SHUTTLE"));
    EXPECT_EQ(record->destinations[0].kind, QStringLiteral("hdd"));
    EXPECT_EQ(record->destinations[0].writeSpeedMBs, 150);
    EXPECT_EQ(record->destinations[1].kind, QStringLiteral("ssd"));
}

} // namespace
