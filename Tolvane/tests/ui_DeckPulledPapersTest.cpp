// A drive pulled at any moment of a run, on the application's own
// composition with two real drives on loop devices: whatever the run had to
// write on it (live and stopped manifests, hash lists, receipts, reports) is
// owed to it or not written, and nothing at all lands in the empty folder its
// mount point leaves on this machine's own disk.
#include "DeckAppFixture.h"
#include "EverythingBelow.h"
#include "HeldDrive.h"
#include "LoopDrive.h"
#include "proofs/PendingPaper.h"

#include <QScopeGuard>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::HeldDrive;
using tolvane::testdrives::LoopDrive;
using tolvane::testsupport::everythingBelow;

namespace {

class DeckPulledPapersTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
};

// When, in the run, the drive is pulled. The engine is held at a gate on the
// drive until the deck shows the moment and the drive is gone; at the
// verdict the deck itself is the gate: the drive goes as the verdict is set,
// before any paper is drawn.
struct Moment {
    const char* what;
    std::optional<HeldDrive::At> gate; // none: at the verdict
    // The copies are read back only once the copy is over, so the deck's
    // "VERIFYING" and the engine's read-back are one moment.
    bool verifyAfterCopy;
    std::function<bool(RootView&)> reached;
};

} // namespace

TEST_F(DeckPulledPapersTest, ADrivePulledAtAnyMomentOfARunLeavesNothingBeneathItsMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const auto showing = [](const QString& word) {
        return [word](RootView& r) { return r.go.state() == GoState::running && r.go.phaseWord().startsWith(word); };
    };
    const std::vector<Moment> moments = {
        {"while the card is copied", HeldDrive::At::copy, false, showing(QStringLiteral("COPYING"))},
        {"while the copies are verified", HeldDrive::At::readBack, true, showing(QStringLiteral("VERIFYING"))},
        {"at the verdict, before its papers", std::nullopt, false,
         [](RootView& r) { return r.run.verdict.get().has_value(); }},
    };
    int round = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        // Each round's drives are new ones, in a place of their own.
        const QString place = root + QStringLiteral("/media/") + QString::number(++round);
        TearDown();
        SetUp();
        // The journal goes on from round to round: each round answers for its own lines.
        const qsizetype journalled = journalWith(QString()).size();
        const auto journalSays = [&](const QString& part) {
            return !journalWith(QString()).mid(journalled).filter(part).isEmpty();
        };
        LoopDrive shuttle(place + QStringLiteral("/SHUTTLE"));
        LoopDrive vault(place + QStringLiteral("/VAULT"));
        if (!shuttle.ok || !vault.ok)
            GTEST_SKIP() << "no loop device here";
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        if (moment.verifyAfterCopy)
            settings->set(QStringLiteral("engine.pipelinedVerify"), false);
        std::shared_ptr<HeldDrive> gate;
        if (moment.gate)
            gate = std::make_shared<HeldDrive>(vault.mountPoint, *moment.gate, QStringLiteral(".MP4"), 3);
        bool pulled = false;
        const auto pull = [&] {
            pulled = vault.pull();
            mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4"))});
        };
        // However the round ends, the engine is let go and the deck is done
        // with the drives before they are taken away.
        const auto done = qScopeGuard([&] {
            if (gate)
                gate->release();
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        build([&](ui::DeckApplication::Options& o) {
            if (!gate)
                return;
            CopyEngineOptions options = engineOptions();
            options.fileSystem = gate;
            // The engine waits at the gate, not on a slow drive: however long
            // this machine takes to pull it, the drive is never given up on
            // or passed over for its silence there.
            options.driveLag = options.driveTimeout = std::chrono::hours(1);
            o.engine = LocalCopyEngine::create(options);
        });
        mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4")),
                    MountTable::at(61, vault.mountPoint, QStringLiteral("ext4"))});
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        // A card of its own too: the card history remembers the earlier rounds' cards.
        seatCardAndDrives(makeCard(QStringLiteral("B00") + QString::number(round), 6, 6 << 20), shuttle.mountPoint,
                          vault.mountPoint);

        if (!gate)
            road().run.verdict.observe([&] {
                if (!pulled && moment.reached(road()))
                    pull();
            });
        app->perform(AppCommand::go);
        if (gate) {
            ASSERT_TRUE(pumpUntil([&] { return gate->held(); }, 120)) << "the engine never reached the drive";
            ASSERT_TRUE(pumpUntil([&] { return moment.reached(road()); }, 60)) << "the deck never showed the moment";
            pull();
            gate->release();
        }
        ASSERT_TRUE(pumpUntil([&] { return pulled; }, 120)) << "the run never reached the moment";
        // The run settles: stopped by the pull, or run to its verdict with
        // its papers filed where they could be.
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }, 120));
        ASSERT_TRUE(pumpUntil([&] { return (!road().run.verdict.get() || road().run.papersFiled.get()) && poolIdle(); }, 120));

        // Nothing at all beneath the empty mount point.
        EXPECT_EQ(everythingBelow(vault.mountPoint), QStringList()) << journalWith(QString()).join(u'\n').toStdString();
        if (road().run.verdict.get()) {
            // The papers are owed to the drive, and said to be.
            EXPECT_EQ(road().run.papersOwedTo.get(), std::vector<QString>{QStringLiteral("VAULT")});
            EXPECT_FALSE(owedRecords().empty());
            EXPECT_TRUE(journalSays(QStringLiteral("REPORT owed · VAULT missed its papers")));
            EXPECT_FALSE(everythingBelow(shuttle.mountPoint).filter(QStringLiteral("Reports/TP-")).isEmpty());
        } else {
            EXPECT_TRUE(moment.gate) << "a drive pulled at the verdict leaves the verdict standing";
            EXPECT_TRUE(journalSays(QStringLiteral("COPY STOPPED")));
        }
    }
}
