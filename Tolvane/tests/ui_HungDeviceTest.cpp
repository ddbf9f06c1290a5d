// A drive whose block device stops answering, for real, seated on the
// application's own composition: an ext4 image on a loop device whose file
// tolvane-hangfs serves and holds (tests/support HungLoopDrive). The window
// keeps turning and painting while the device hangs, the drive's lane says it
// is not answering and GO refuses it, and a drive that answers, seated
// beside it, is checked and measured as ever. What the deck's workers still
// ask of the drive's files waits on them, away from the window. Needs root, FUSE, losetup and
// mkfs.ext4; skipped cleanly without them.
#include "DeckAppFixture.h"
#include "HungLoopDrive.h"
#include "TurnWatch.h"
#include "ui/LaneView.h"
#include "ui/MainDeck.h"

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::fixtures::HungLoopDrive;
using namespace std::chrono_literals;

namespace {

using HungDeviceTest = DeckAppTest;

TEST_F(HungDeviceTest, ADriveWhoseDeviceStopsAnsweringIsSaidSoOnItsLaneAndTheDeckGoesOn)
{
    if (const QString why = HungLoopDrive::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    build();
    HungLoopDrive vault(root + QStringLiteral("/drives/VAULT"), QStringLiteral("VAULT"));
    ASSERT_TRUE(vault.mounted()) << vault.failure().toStdString();
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    app->loadSource({makeCard(QStringLiteral("A001"), 2, 1 << 20)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));

    // Should the deck wait on the device, it is let go after twenty seconds:
    // the test ends, and the deck's stillness shows.
    ASSERT_TRUE(vault.hang(20s));
    TurnWatch turns;
    app->seatDestination(1, vault.mountPoint());
    app->seatDestination(2, shuttle);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && benched(2); }, 60))
        << "the lanes were never judged while the device hung";
    EXPECT_GT(vault.heldReads(), 0) << "the device answered after all";
    EXPECT_EQ(road().copies[0]->verdict, DriveVerdict::notAnswering());
    EXPECT_EQ(road().copies[1]->verdict, DriveVerdict::ok());

    // What a person sees: the lane's words, and GO refused for that drive.
    const ui::LaneView* lane = app->panels().lane(1);
    ASSERT_TRUE(lane && lane->inputs().drive);
    EXPECT_EQ(lanes::faultWord(lane->inputs().drive->verdict), QStringLiteral("THAT DRIVE ISN'T ANSWERING"));
    app->perform(AppCommand::go);
    EXPECT_TRUE(pumpUntil([&] { return noticesSeen.contains(QStringLiteral("✕ THAT DRIVE ISN'T ANSWERING")); }, 20))
        << noticesSeen.join(u'|').toStdString();
    EXPECT_NE(road().go.state(), GoState::running);
    QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
    EXPECT_TRUE(app->window().grab().save(QStringLiteral(TOLVANE_SHEETS_DIR "/drive-not-answering.png")));

    EXPECT_LT(turns.longestGap(), 4000) << "the window stood still for " << turns.longestGap() << " ms";
    EXPECT_GT(vault.heldReads(), 0) << "the device was let go before the deck was tried";
    EXPECT_FALSE(vault.letGoByItself()) << "the deck waited for the device until it was let go";
    ASSERT_TRUE(vault.release());
    EXPECT_TRUE(pumpUntil([&] { return poolIdle(); }, 60));
}

} // namespace
