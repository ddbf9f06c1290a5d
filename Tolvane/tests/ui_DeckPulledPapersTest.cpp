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
