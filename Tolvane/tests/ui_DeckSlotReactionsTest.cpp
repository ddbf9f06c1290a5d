// What the deck's patrol and prove passes do as drives leave their lanes and
// cards come and go, on the application's own composition with a real drive
// (a loop device) for the patrol, which knows drives by their volume UUID.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "app/run/PatrolController.h"
#include "app/run/ProveController.h"

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

using testdrives::LoopDrive;

class DeckSlotReactions : public DeckAppTest {};

TEST_F(DeckSlotReactions, ADriveThatLeavesIsPatrolledAfreshAndStopsTheProofOnItWhoseVerdictTheNextCardTakesAway)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    LoopDrive vault(root + QStringLiteral("/drives/VAULT"));
    if (!vault.ok)
        GTEST_SKIP() << "no loop device here";
    build();
    const QString shuttle = makeDrive(QStringLiteral("SHUTTLE"));
    seatCardAndDrives(makeCard(QStringLiteral("A001"), 2, 64 * 1024), vault.mountPoint, shuttle);
    ASSERT_TRUE(road().copies[0]->volumeUUID);
    const QString key = *road().copies[0]->volumeUUID;
    PatrolController& patrol = deckRoot().patrol;
    ProveController& prove = deckRoot().prove;

    // A drive patrolled to the end leaves its lane: it counts as never patrolled.
    ASSERT_TRUE(patrol.start(key, vault.mountPoint));
    ASSERT_TRUE(pumpUntil([&] { return patrol.done.get().count(key) > 0; }));
    app->perform(AppCommand::clearDest1);
    EXPECT_TRUE(pumpUntil([&] { return !patrol.done.get().count(key) && poolIdle(); }, 20));

    // Seated again and pulled from its lane while it is patrolled: the
    // patrol ends and leaves no standing behind.
    app->seatDestination(1, vault.mountPoint);
    ASSERT_TRUE(pumpUntil([&] { return benched(1) && poolIdle(); }));
    ASSERT_TRUE(patrol.start(key, vault.mountPoint));
    app->perform(AppCommand::clearDest1);
    EXPECT_TRUE(pumpUntil([&] { return !patrol.running.get() && !patrol.done.get().count(key) && poolIdle(); }, 20));

    // The drive a proof reads leaves its lane: the proof stops at once and
    // its verdict names the drive that left.
    ASSERT_TRUE(prove.start(*road().copies[1], shuttle));
    app->perform(AppCommand::clearDest2);
    EXPECT_FALSE(prove.isProving());
    EXPECT_EQ(prove.leftDrive.get(), QStringLiteral("SHUTTLE"));
    ASSERT_TRUE(pumpUntil([&] { return prove.verdict.get().has_value(); }));
    EXPECT_EQ(prove.verdict.get()->text, QStringLiteral("SHUTTLE LEFT · 0 OF 0 PROVED"));

    // The card cleared keeps the verdict; the next card takes it away.
    app->perform(AppCommand::clear);
    ASSERT_TRUE(pumpUntil([&] { return !road().card && poolIdle(); }));
    EXPECT_TRUE(prove.verdict.get());
    app->loadSource({makeCard(QStringLiteral("B002"), 1, 64 * 1024)});
    ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning && poolIdle(); }));
    EXPECT_FALSE(prove.verdict.get());
}

} // namespace
