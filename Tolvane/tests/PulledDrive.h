#pragma once
// A drive pulled at a chosen moment of a run on the application's own
// composition, for every road that runs a card to drives (the deck, a
// droplet, UNWRAP): two real drives on loop devices in a place of the
// round's own, the work held at a gate until the deck shows the moment, the
// drive unmounted there as a pulled cable leaves it (lazily: its mount point
// stays behind as an empty folder on this machine's own disk) and gone from
// the mount table, then the run let go to settle. Header-only.
#include "DeckAppFixture.h"
#include "EverythingBelow.h"
#include "HeldDrive.h"
#include "LoopDrive.h"
#include "proofs/PendingPaper.h"

#include <QScopeGuard>

#include <functional>
#include <optional>

namespace tolvane::app::testapp {

// A round's two drives, COPY 1 and COPY 2, each in the mount table under a
// mount of its own. `size` as truncate reads it.
struct RoundDrives {
    RoundDrives(const QString& place, MountTable& table, const QString& size = QStringLiteral("64M"))
        : shuttle(place + QStringLiteral("/SHUTTLE"), size), vault(place + QStringLiteral("/VAULT"), size), mounts(table)
    {
    }
    bool ok() const { return shuttle.ok && vault.ok; }
    testdrives::LoopDrive& copy(int n) { return n == 1 ? shuttle : vault; }
    void mountBoth() { mounts.set({entry(1), entry(2)}); }
    // COPY n is pulled; the other stays in the table as it was.
    void pull(int n)
    {
        pulled = copy(n).pull();
        mounts.set({entry(3 - n)});
    }
    MountEntry entry(int n) { return MountTable::at(59 + n, copy(n).mountPoint, QStringLiteral("ext4")); }

    testdrives::LoopDrive shuttle, vault;
    MountTable& mounts;
    bool pulled = false;
};

// Base is the fixture of the road (DeckAppTest or one made from it).
template <class Base>
class PulledDriveTest : public Base {
protected:
    // When, in a plain run, the drive is pulled. The engine is held at a
    // gate on the drive until the deck shows the moment and the drive is
    // gone; at the verdict the deck itself is the gate: the drive goes as
    // the verdict is set, before any paper is drawn.
    struct Moment {
        const char* what;
        std::optional<testdrives::HeldDrive::At> gate; // none: at the verdict
        // The copies are read back only once the copy is over, so the deck's
        // "VERIFYING" and the engine's read-back are one moment.
        bool verifyAfterCopy;
        std::function<bool(RootView&)> reached;
    };
    static std::vector<Moment> runMoments()
    {
        const auto showing = [](const QString& word) {
            return [word](RootView& r) { return r.go.state() == GoState::running && r.go.phaseWord().startsWith(word); };
        };
        return {
            {"while the card is copied", testdrives::HeldDrive::At::copy, false, showing(QStringLiteral("COPYING"))},
            {"while the copies are verified", testdrives::HeldDrive::At::readBack, true,
             showing(QStringLiteral("VERIFYING"))},
            {"at the verdict, before its papers", std::nullopt, false,
             [](RootView& r) { return r.run.verdict.get().has_value(); }},
        };
    }
    // The gate of a plain run's moment on COPY 2: its third clip's copy, or
    // its first read back.
    static std::shared_ptr<testdrives::HeldDrive> gateFor(const Moment& moment, const QString& drive)
    {
        if (!moment.gate)
            return nullptr;
        return std::make_shared<testdrives::HeldDrive>(drive, *moment.gate, QStringLiteral(".MP4"), 3);
    }

    // A new round: the fixture afresh (the folder, the ledger and the
    // journal go on), and a place of its own for the round's drives.
    QString freshRound()
    {
        this->TearDown();
        this->SetUp();
        journalled_ = this->journalWith(QString()).size();
        return this->root + QStringLiteral("/media/") + QString::number(++round_);
    }
    int round() const { return round_; }
    // The journal said it in this round.
    bool journalSays(const QString& part)
    {
        return !this->journalWith(QString()).mid(journalled_).filter(part).isEmpty();
    }
    QString roundJournal() { return this->journalWith(QString()).mid(journalled_).join(u'\n'); }

    // However the round ends, the engine is let go and the deck is done with
    // the drives before they are taken away: a guard to keep till then.
    [[nodiscard]] auto lettingGo(std::shared_ptr<testdrives::HeldDrive> gate)
    {
        return qScopeGuard([this, gate] {
            if (gate)
                gate->release();
            this->app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
    }
    // The deck built afresh for a round that asks for every paper (the
    // report as PDF, page and record, MHL lists), the round's two drives
    // mounted; the guard lets the deck go however the round ends.
    [[nodiscard]] auto buildForEveryPaper(RoundDrives& drives)
    {
        this->settings->set(QStringLiteral("reportMode"), QStringLiteral("both"));
        this->settings->set(QStringLiteral("pref.mhlManifest"), true);
        auto done = qScopeGuard([this] {
            this->volumes.onAsked({});
            this->app.reset();
            QThreadPool::globalInstance()->waitForDone();
        });
        this->build();
        drives.mountBoth();
        EXPECT_TRUE(this->pumpUntil([&] { return this->poolIdle(); }));
        return done;
    }
    // The deck on the engine held at the gate, the round's two drives mounted.
    void buildRound(RoundDrives& drives, std::shared_ptr<testdrives::HeldDrive> gate)
    {
        this->build(this->heldEngine(std::move(gate)));
        drives.mountBoth();
        ASSERT_TRUE(this->pumpUntil([&] { return this->poolIdle(); }));
    }

    // With a gate: once the work waits there and the deck shows the moment,
    // the drive goes and the work is let go. Without: the drive goes as the
    // verdict is set (observe before GO). A round that never reaches its
    // moment fails.
    void pullAtGate(RoundDrives& drives, int copy, const std::function<bool()>& held, const std::function<bool()>& reached,
                    const std::function<void()>& release)
    {
        ASSERT_TRUE(this->pumpUntil(held, 120)) << "the work never reached its gate\n" << roundJournal().toStdString();
        ASSERT_TRUE(this->pumpUntil(reached, 60)) << "the deck never showed the moment: " << this->road().go.phaseWord().toStdString();
        drives.pull(copy);
        release();
        ASSERT_TRUE(drives.pulled) << "the drive could not be pulled";
    }
    void pullAtVerdict(RoundDrives& drives, int copy, const Moment& moment)
    {
        this->road().run.verdict.observe([this, &drives, copy, reached = moment.reached] {
            if (!drives.pulled && reached(this->road()))
                drives.pull(copy);
        });
    }
    // The run settles: stopped by the pull, or run to its verdict with its
    // papers filed where they could be.
    void settle(RoundDrives& drives)
    {
        ASSERT_TRUE(this->pumpUntil([&] { return drives.pulled; }, 120)) << "the run never reached the moment";
        ASSERT_TRUE(this->pumpUntil(
            [&] { return this->road().go.state() != GoState::running && !this->road().runTaskLive() && !this->road().rewrapActive; },
            120));
        ASSERT_TRUE(this->pumpUntil(
            [&] { return (!this->road().run.verdict.get() || this->road().run.papersFiled.get()) && this->poolIdle(); }, 120));
    }
    // Nothing at all beneath the empty mount point.
    void expectNothingBeneath(RoundDrives& drives, int copy)
    {
        EXPECT_EQ(testsupport::everythingBelow(drives.copy(copy).mountPoint).join(u'\n').toStdString(), "")
            << roundJournal().toStdString();
    }
    // A run that reached its verdict owes the pulled drive its papers and
    // says so, and filed them on the one that stayed; a run the pull stopped
    // says it stopped.
    void expectPapersOwedOrAStop(RoundDrives& drives, int copy, const Moment& moment)
    {
        const QString gone = copy == 1 ? QStringLiteral("SHUTTLE") : QStringLiteral("VAULT");
        if (this->road().run.verdict.get()) {
            EXPECT_EQ(this->road().owedDrives.names(), std::vector<QString>{gone});
            EXPECT_FALSE(PendingStore(this->root + QStringLiteral("/owed")).loadAll().empty());
            EXPECT_TRUE(journalSays(QStringLiteral("REPORT owed · ") + gone + QStringLiteral(" missed its papers")));
            EXPECT_FALSE(testsupport::everythingBelow(drives.copy(3 - copy).mountPoint)
                             .filter(QStringLiteral("Reports/TP-"))
                             .isEmpty());
        } else {
            EXPECT_TRUE(moment.gate) << "a drive pulled at the verdict leaves the verdict standing";
            EXPECT_TRUE(journalSays(QStringLiteral("COPY STOPPED — ") + gone + QStringLiteral(" (destination) was removed")))
                << roundJournal().toStdString();
        }
    }

private:
    int round_ = 0;
    qsizetype journalled_ = 0;
};

} // namespace tolvane::app::testapp
