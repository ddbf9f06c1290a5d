// Every paper a drive is owed is filed once and never dropped, on the
// application's own composition with two real drives on loop devices and
// MHL lists on: a drive pulled again as it is said to be back, one filled by
// another program at the verdict and given room later, one pulled after its
// hash lists landed (its receipt with them, or refused), and both drives
// away at the seal. When every drive is back each holds one receipt, one
// Verification Report as PDF, page and text record, one v1.1 list and one
// ASC MHL generation its chain names, and every list dates each hash when
// it was verified, as the receipt does.
#include "PulledDrive.h"
#include "RunPapersOnDrive.h"

#include "foundation/PathText.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <pthread.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

using DeckPapersOnceTest = PulledDriveTest<DeckAppTest>;

enum class OnceWay {
    againAsItIsBack,  // pulled at the seal, back elsewhere, pulled again as the filing finds it there
    fullAtTheVerdict, // filled by another program as the verdict is set, given room later
    afterItsReceipt,  // pulled at the first look after its lists and receipt landed
    receiptRefused,   // its receipt and reports refused by the drive, pulled once its lists landed
    bothAtTheSeal,    // both drives pulled at the seal
};

struct OnceRound {
    const char* what;
    OnceWay way;
};

// The owed filing's own thread.
bool onTheFilingsThread()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QLatin1String(name) == QLatin1String("tolv-owed");
}

} // namespace

TEST_F(DeckPapersOnceTest, EveryDriveHoldsEachPaperOnceWithEveryHashDatedWhenItWasVerified)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    const std::vector<OnceRound> rounds = {
        {"pulled again as it is said to be back", OnceWay::againAsItIsBack},
        {"full at its papers, given room and mounted again", OnceWay::fullAtTheVerdict},
        {"pulled after its hash lists and receipt", OnceWay::afterItsReceipt},
        {"its receipt refused, pulled after its hash lists", OnceWay::receiptRefused},
        {"both pulled at the seal", OnceWay::bothAtTheSeal},
    };
    for (const OnceRound& round : rounds) {
        SCOPED_TRACE(round.what);
        RoundDrives drives(freshRound(), mounts);
        if (!drives.ok())
            GTEST_SKIP() << "no loop device here";
        testdrives::LoopDrive& vault = drives.vault;
        testdrives::LoopDrive& shuttle = drives.shuttle;
        const auto done = buildForEveryPaper(drives);
        const QString card = makeCard(QStringLiteral("Q00") + QString::number(this->round()), 6, 1 << 20);
        seatCardAndDrives(card, shuttle.mountPoint, vault.mountPoint);
        const QString owedFolder = root + QStringLiteral("/owed");
        const auto vaultHolds = [&](const QString& pattern) {
            return !filesBelow(vault.mountPoint).filter(QRegularExpression(pattern)).isEmpty();
        };

        std::atomic<bool> moment = false;
        switch (round.way) {
        case OnceWay::againAsItIsBack:
        case OnceWay::bothAtTheSeal:
            road().run.verdict.observe([&] {
                if (moment || !road().run.verdict.get())
                    return;
                vault.pull();
                if (round.way == OnceWay::bothAtTheSeal)
                    shuttle.pull();
                mounts.set(round.way == OnceWay::bothAtTheSeal ? std::vector<MountEntry>{}
                                                            : std::vector<MountEntry>{drives.entry(1)});
                moment = true;
            });
            break;
        case OnceWay::fullAtTheVerdict:
            road().run.verdict.observe([&] {
                if (moment || !road().run.verdict.get())
                    return;
                EXPECT_TRUE(fillUp(vault.mountPoint + QStringLiteral("/filler.bin")));
                moment = true;
            });
            break;
        case OnceWay::receiptRefused:
            // The drive takes no Reports folder: where it would go stands a file.
            road().run.verdict.observe([&] {
                if (!road().run.verdict.get())
                    return;
                for (const QString& manifest : filesBelow(vault.mountPoint).filter(QStringLiteral("Tolvane Manifest.txt"))) {
                    QFile blocker(vault.mountPoint + u'/' + PathText::deletingLastComponent(manifest) + QStringLiteral("/Reports"));
                    EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
                }
            });
            [[fallthrough]];
        case OnceWay::afterItsReceipt:
            volumes.onAsked([&, way = round.way](const char*, const QString&, bool answered) {
                const bool now = !answered && vaultHolds(QStringLiteral("ascmhl/ascmhl_chain\\.xml$"))
                                 && (way == OnceWay::receiptRefused || vaultHolds(QStringLiteral("Reports/TP-[^/]* Receipt\\.txt$")));
                bool first = false;
                if (!now || !moment.compare_exchange_strong(first, true))
                    return;
                vault.pull();
                mounts.set({drives.entry(1)});
            });
            break;
        }
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return moment.load(); }, 120)) << "the run never reached the moment";
        drives.pulled = true;
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        volumes.onAsked({});
        road().run.verdict.observe({});
        const std::vector<PendingPaper> owed = PendingStore(owedFolder).loadAll();
        ASSERT_EQ(owed.size(), 1u) << roundJournal().toStdString();
        const QString reportNo = owed.front().data.reportNo;
        const auto backAt = [&](int id) {
            mounts.set({MountTable::at(100 + 3 * this->round() + id, shuttle.mountPoint, QStringLiteral("ext4")),
                        MountTable::at(101 + 3 * this->round() + id, vault.mountPoint, QStringLiteral("ext4"))});
        };

        switch (round.way) {
        case OnceWay::againAsItIsBack: {
            // Back at another folder, and gone again the moment the filing
            // finds it there, before anything is filed.
            const QString place = vault.mountPoint;
            std::atomic<bool> again = false;
            volumes.onAsked([&](const char* question, const QString& path, bool answered) {
                bool first = false;
                if (!answered || QLatin1String(question) != QLatin1String("seatedVolume") || !onTheFilingsThread()
                    || !path.startsWith(place + QStringLiteral("1")) || !again.compare_exchange_strong(first, true))
                    return;
                vault.pull();
                mounts.set({drives.entry(1)});
            });
            ASSERT_TRUE(vault.mountAt(place + QStringLiteral("1")));
            mounts.set({drives.entry(1), MountTable::at(90 + this->round(), vault.mountPoint, QStringLiteral("ext4"))});
            ASSERT_TRUE(pumpUntil([&] { return again.load(); }, 120)) << roundJournal().toStdString();
            ASSERT_TRUE(pumpUntil([&] { return poolIdle() && journalSays(QStringLiteral(" — kept for the drive's next mount")); }))
                << roundJournal().toStdString();
            volumes.onAsked({});
            EXPECT_EQ(PendingStore(owedFolder).loadAll().size(), 1u) << roundJournal().toStdString();
            ASSERT_TRUE(vault.mountAt(place));
            backAt(0);
            break;
        }
        case OnceWay::fullAtTheVerdict:
            // Its papers are tried again while it is still full, and stay owed.
            ASSERT_TRUE(pumpUntil([&] { return poolIdle() && journalSays(QStringLiteral(" — kept for the drive's next mount")); }))
                << roundJournal().toStdString();
            ASSERT_TRUE(QFile::remove(vault.mountPoint + QStringLiteral("/filler.bin")));
            backAt(0);
            break;
        case OnceWay::receiptRefused: {
            // While away the file in its Reports folder's place goes.
            const QString place = vault.mountPoint;
            ASSERT_TRUE(vault.mountAt(root + QStringLiteral("/elsewhere") + QString::number(this->round())));
            for (const QString& blocker : filesBelow(vault.mountPoint).filter(QRegularExpression(QStringLiteral("(^|/)Reports$"))))
                ASSERT_TRUE(QFile::remove(vault.mountPoint + u'/' + blocker));
            ASSERT_TRUE(vault.pull());
            ASSERT_TRUE(vault.mountAt(place));
            backAt(0);
            break;
        }
        case OnceWay::afterItsReceipt:
            ASSERT_TRUE(vault.mount());
            backAt(0);
            break;
        case OnceWay::bothAtTheSeal:
            ASSERT_TRUE(vault.mount());
            ASSERT_TRUE(shuttle.mount());
            backAt(0);
            break;
        }
        ASSERT_TRUE(pumpUntil([&] { return PendingStore(owedFolder).loadAll().empty() && poolIdle(); }))
            << roundJournal().toStdString();

        for (testdrives::LoopDrive* drive : {&shuttle, &vault}) {
            SCOPED_TRACE(drive->mountPoint.toStdString());
            const RunPapersOnDrive papers = RunPapersOnDrive::read(drive->mountPoint, reportNo);
            EXPECT_EQ(papers.copies.size(), 6u) << filesBelow(drive->mountPoint).join(u' ').toStdString();
            EXPECT_EQ(papers.problems(true, true).toStdString(), "")
                << filesBelow(drive->mountPoint).join(u' ').toStdString() << '\n'
                << roundJournal().toStdString();
        }
    }
}
