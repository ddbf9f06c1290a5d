// A drive pulled at any moment of a run, on the application's own
// composition with two real drives on loop devices: whatever the run had to
// write on it (live and stopped manifests, hash lists, receipts, reports) is
// owed to it or not written, and nothing at all lands in the empty folder its
// mount point leaves on this machine's own disk.
#include "PulledDrive.h"

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

using DeckPulledPapersTest = PulledDriveTest<DeckAppTest>;

} // namespace

TEST_F(DeckPulledPapersTest, ADrivePulledAtAnyMomentOfARunLeavesNothingBeneathItsMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    for (const Moment& moment : runMoments()) {
        SCOPED_TRACE(moment.what);
        RoundDrives drives(freshRound(), mounts);
        if (!drives.ok())
            GTEST_SKIP() << "no loop device here";
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        if (moment.verifyAfterCopy)
            settings->set(QStringLiteral("engine.pipelinedVerify"), false);
        const std::shared_ptr<testdrives::HeldDrive> gate = gateFor(moment, drives.vault.mountPoint);
        const auto done = lettingGo(gate);
        ASSERT_NO_FATAL_FAILURE(buildRound(drives, gate));
        // A card of its own too: the card history remembers the earlier rounds' cards.
        seatCardAndDrives(makeCard(QStringLiteral("B00") + QString::number(round()), 6, 6 << 20), drives.shuttle.mountPoint,
                          drives.vault.mountPoint);

        if (!gate)
            pullAtVerdict(drives, 2, moment);
        app->perform(AppCommand::go);
        if (gate)
            ASSERT_NO_FATAL_FAILURE(pullAtGate(
                drives, 2, [&] { return gate->held(); }, [&] { return moment.reached(road()); }, [&] { gate->release(); }));
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        expectNothingBeneath(drives, 2);
        expectPapersOwedOrAStop(drives, 2, moment);
    }
}

// A drive pulled as its run reaches its verdict is owed its papers on the
// volume GO found it on, however late a loaded machine takes its looks at
// the mounts once the run has launched: mounted again at its place, it is
// known, its papers are filed on it, and the deck stops naming it.
TEST_F(DeckPulledPapersTest, ADrivePulledAtTheVerdictGetsItsPapersWhenBackHoweverLateTheMachineLooks)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const Moment atVerdict = runMoments().back();
    ASSERT_FALSE(atVerdict.gate);
    RoundDrives drives(freshRound(), mounts);
    if (!drives.ok())
        GTEST_SKIP() << "no loop device here";
    const auto done = qScopeGuard([&] {
        volumes.lateLooksGo();
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
    });
    build();
    drives.mountBoth();
    ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
    seatCardAndDrives(makeCard(QStringLiteral("C001"), 4, 1 << 20), drives.shuttle.mountPoint, drives.vault.mountPoint);

    // From the moment GO has started the run, every look a worker takes at
    // the mounts below VAULT comes only once VAULT has left.
    bool late = false;
    road().go.observe([&] {
        if (!late && road().go.state() == GoState::running) {
            late = true;
            volumes.looksComeLateUnder(drives.vault.mountPoint);
        }
    });
    pullAtVerdict(drives, 2, atVerdict);
    app->perform(AppCommand::go);
    ASSERT_TRUE(pumpUntil([&] { return drives.pulled; }, 120)) << roundJournal().toStdString();
    volumes.lateLooksGo();
    ASSERT_NO_FATAL_FAILURE(settle(drives));
    expectPapersOwedOrAStop(drives, 2, atVerdict);
    ASSERT_TRUE(road().run.verdict.get());
    EXPECT_EQ(road().owedDrives.names(), std::vector<QString>{QStringLiteral("VAULT")});
    const std::vector<PendingPaper> owed = PendingStore(root + QStringLiteral("/owed")).loadAll();
    ASSERT_EQ(owed.size(), 1u);
    const QString filed = QStringLiteral("PENDING ") + owed.front().data.reportNo + QStringLiteral(" · filed");

    // Back at its own place, under a mount of its own.
    ASSERT_TRUE(drives.vault.mount());
    mounts.set({drives.entry(1), MountTable::at(63, drives.vault.mountPoint, QStringLiteral("ext4"))});
    ASSERT_TRUE(pumpUntil([&] { return journalSays(filed) && poolIdle(); })) << roundJournal().toStdString();
    EXPECT_TRUE(PendingStore(root + QStringLiteral("/owed")).loadAll().empty());
    EXPECT_FALSE(testsupport::everythingBelow(drives.vault.mountPoint).filter(QStringLiteral("Reports/TP-")).isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return road().owedDrives.names().empty(); }, 10));
}
