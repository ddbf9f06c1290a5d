// A drive pulled at any moment of a run, on the application's own
// composition with two real drives on loop devices: whatever the run had to
// write on it (live and stopped manifests, hash lists, receipts, reports) is
// owed to it or not written, and nothing at all lands in the empty folder its
// mount point leaves on this machine's own disk.
#include "DeckAppFixture.h"
#include "LoopDrive.h"
#include "proofs/PendingPaper.h"

#include <QDirIterator>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;
using tolvane::testdrives::LoopDrive;

namespace {

// Everything beneath a folder, files and folders alike, hidden ones too.
QStringList everythingBelow(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

class DeckPulledPapersTest : public DeckAppTest {
protected:
    std::vector<PendingPaper> owedRecords() { return PendingStore(root + QStringLiteral("/owed")).loadAll(); }
};

// When, in the run, the drive is pulled: the first moment the deck shows
// that answers yes.
struct Moment {
    const char* what;
    std::function<bool(RootView&)> reached;
    bool verdict; // the run still reaches its verdict and files its papers
};

} // namespace

TEST_F(DeckPulledPapersTest, ADrivePulledAtAnyMomentOfARunLeavesNothingBeneathItsMountPoint)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const std::vector<Moment> moments = {
        {"while the card is copied",
         [](RootView& r) { return r.go.state() == GoState::running && !r.run.liveResults.get().empty(); }, false},
        {"while the copies are verified",
         [](RootView& r) {
             return r.go.state() == GoState::running && r.go.phaseWord().startsWith(QStringLiteral("VERIFYING"));
         },
         false},
        {"at the verdict, before its papers", [](RootView& r) { return r.run.verdict.get().has_value(); }, true},
    };
    int round = 0;
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.what);
        // Each round's drives are new ones, in a place of their own.
        const QString place = root + QStringLiteral("/media/") + QString::number(++round);
        TearDown();
        SetUp();
        settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        settings->set(QStringLiteral("pref.mhlManifest"), true);
        build();
        LoopDrive shuttle(place + QStringLiteral("/SHUTTLE"));
        LoopDrive vault(place + QStringLiteral("/VAULT"));
        if (!shuttle.ok || !vault.ok)
            GTEST_SKIP() << "no loop device here";
        mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4")),
                    MountTable::at(61, vault.mountPoint, QStringLiteral("ext4"))});
        ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        // A card of its own too: the card history remembers the earlier rounds' cards.
        seatCardAndDrives(makeCard(QStringLiteral("B00") + QString::number(round), 6, 6 << 20), shuttle.mountPoint,
                          vault.mountPoint);

        bool pulled = false;
        const auto pullWhenReached = [&] {
            if (pulled || !moment.reached(road()))
                return;
            pulled = vault.pull();
            mounts.set({MountTable::at(60, shuttle.mountPoint, QStringLiteral("ext4"))});
        };
        // The verdict is caught as it is set, before the papers begin; the
        // run's earlier moments as the deck shows them.
        road().run.verdict.observe(pullWhenReached);
        app->perform(AppCommand::go);
        if (!moment.verdict) {
            ASSERT_TRUE(pumpUntil([&] { return road().go.state() == GoState::running; }, 60));
            ASSERT_TRUE(pumpUntil([&] { return moment.reached(road()) || road().go.state() != GoState::running; }, 60));
            pullWhenReached();
        }
        // The run settles: stopped by the pull, or run to its verdict with
        // its papers filed where they could be.
        ASSERT_TRUE(pumpUntil([&] { return road().go.state() != GoState::running && !road().runTaskLive(); }, 120));
        ASSERT_TRUE(pumpUntil([&] { return (!road().run.verdict.get() || road().run.papersFiled.get()) && poolIdle(); }, 120));
        if (!pulled) {
            // A machine can run past a moment of the run between two looks
            // of the deck: such a round pulls nothing and says nothing.
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
            continue;
        }

        // Nothing at all beneath the empty mount point.
        EXPECT_EQ(everythingBelow(vault.mountPoint), QStringList()) << journalWith(QString()).join(u'\n').toStdString();
        if (road().run.verdict.get()) {
            // The papers are owed to the drive, and said to be.
            EXPECT_EQ(road().run.papersOwedTo.get(), std::vector<QString>{QStringLiteral("VAULT")});
            EXPECT_FALSE(owedRecords().empty());
            EXPECT_FALSE(journalWith(QStringLiteral("REPORT owed · VAULT missed its papers")).isEmpty());
            EXPECT_FALSE(everythingBelow(shuttle.mountPoint).filter(QStringLiteral("Reports/TP-")).isEmpty());
        } else {
            EXPECT_FALSE(moment.verdict) << "a drive pulled at the verdict leaves the verdict standing";
            EXPECT_FALSE(journalWith(QStringLiteral("COPY STOPPED")).isEmpty());
        }
        // The deck is done with the drives before they are taken away.
        app.reset();
        QThreadPool::globalInstance()->waitForDone();
    }
}
