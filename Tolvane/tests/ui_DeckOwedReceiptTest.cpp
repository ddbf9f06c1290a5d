// A drive away as its run's receipts were written, or pulled just after, on
// the application's own composition with two real drives on loop devices:
// when it is back (at its place or another, before or after a restart) it
// holds the receipt its run made for it and no live manifest, every paper
// filed for it names the copies that changed or went while it was away, and
// the deck never reads the finished run as a stopped one.
#include "PulledDrive.h"
#include "PaperText.h"
#include "RunPapersOnDrive.h"

#include "devices/DriveCheck.h"

#include "foundation/PathText.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

#include <unistd.h>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::testapp;

namespace {

using DeckOwedReceiptTest = PulledDriveTest<DeckAppTest>;

// The line of a receipt that tells of a delivered clip.
QString lineOf(const QString& text, const QString& delivered)
{
    for (const QString& line : text.split(u'\n'))
        if (line.contains(QStringLiteral(" → ")) && line.contains(delivered))
            return line;
    return {};
}

struct Round {
    const char* what;
    enum class Pull { atTheSeal, atTheReceipt, beforeThePapers } when;
    bool both;      // SHUTTLE leaves with VAULT
    bool elsewhere; // VAULT comes back at another folder
    bool restart;   // the deck is closed and opened again while VAULT is away
    bool edits;     // while away: one clip overwritten in place and one deleted (one cut short with both away)
};

} // namespace

TEST_F(DeckOwedReceiptTest, ADriveBackHoldsItsReceiptNoLiveManifestAndPapersThatNameItsChangedCopies)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a loop device";
    using P = Round::Pull;
    const std::vector<Round> rounds = {
        {"pulled at the seal, back at its place, two copies changed", P::atTheSeal, false, false, false, true},
        {"pulled at the seal, back at another folder after a restart", P::atTheSeal, false, true, true, true},
        {"both pulled at the seal, one clip cut short", P::atTheSeal, true, false, false, true},
        {"pulled just after its receipt", P::atTheReceipt, false, false, false, false},
        {"pulled as its papers are filed", P::beforeThePapers, false, false, false, false},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        RoundDrives drives(freshRound(), mounts);
        if (!drives.ok())
            GTEST_SKIP() << "no loop device here";
        testdrives::LoopDrive& vault = drives.vault;
        testdrives::LoopDrive& shuttle = drives.shuttle;
        const auto done = buildForEveryPaper(drives);
        // The camera's clips are a day old, as a card's are.
        const QString card = makeCard(QStringLiteral("R00") + QString::number(this->round()), 6, 1 << 20);
        for (const QString& clip : filesBelow(card)) {
            QFile f(card + u'/' + clip);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        }
        seatCardAndDrives(card, shuttle.mountPoint, vault.mountPoint);

        std::atomic<bool> pulled = false;
        const QString owedFolder = root + QStringLiteral("/owed");
        const auto receiptsOn = [&](const testdrives::LoopDrive& d) {
            return filesBelow(d.mountPoint).filter(QRegularExpression(QStringLiteral("Reports/TP-[^/]* Receipt\\.txt$")));
        };
        if (round.when == P::atTheSeal) {
            road().run.verdict.observe([&] {
                if (pulled || !road().run.verdict.get())
                    return;
                vault.pull();
                if (round.both)
                    shuttle.pull();
                mounts.set(round.both ? std::vector<MountEntry>{} : std::vector<MountEntry>{drives.entry(1)});
                pulled = true;
            });
        } else {
            // At the first look a worker takes once VAULT holds its receipt;
            // or just after the last look before the papers, once the run's
            // owed record stands.
            volumes.onAsked([&, when = round.when](const char* question, const QString& path, bool answered) {
                if (pulled)
                    return;
                const bool now = when == P::atTheReceipt
                                     ? !answered && !receiptsOn(vault).isEmpty()
                                     : answered && QString::fromLatin1(question) == u"folderIdentity"
                                           && path.startsWith(vault.mountPoint)
                                           && !PendingStore(owedFolder).loadAll().empty();
                bool first = false;
                if (!now || !pulled.compare_exchange_strong(first, true))
                    return;
                vault.pull();
                mounts.set({drives.entry(1)});
            });
        }
        app->perform(AppCommand::go);
        ASSERT_TRUE(pumpUntil([&] { return pulled.load(); }, 120)) << "the run never reached the moment";
        drives.pulled = true;
        ASSERT_NO_FATAL_FAILURE(settle(drives));
        volumes.onAsked({});
        ASSERT_FALSE(PendingStore(owedFolder).loadAll().empty()) << roundJournal().toStdString();
        const QStringList seals = roundJournal().split(u'\n').filter(QRegularExpression(QStringLiteral("SEAL TP-")));
        ASSERT_EQ(seals.size(), 1) << roundJournal().toStdString();
        const QString seal = seals.front().section(QStringLiteral(" · "), 1, 1);

        // While away its copies change: mounted somewhere else for a moment.
        const QString place = vault.mountPoint;
        QString kept, edited, deleted; // the delivered names of the first three clips
        const auto name = [&](const QString& folder) {
            const QStringList clips = filesBelow(folder).filter(QRegularExpression(QStringLiteral("\\.MP4$")));
            ASSERT_EQ(clips.size(), 6) << filesBelow(folder).join(u' ').toStdString();
            kept = PathText::lastComponent(clips[0]);
            edited = PathText::lastComponent(clips[1]);
            deleted = PathText::lastComponent(clips[2]);
        };
        if (!round.both)
            ASSERT_NO_FATAL_FAILURE(name(shuttle.mountPoint));
        if (round.edits) {
            ASSERT_TRUE(vault.mountAt(root + QStringLiteral("/elsewhere") + QString::number(this->round())));
            ASSERT_NO_FATAL_FAILURE(name(vault.mountPoint));
            const QStringList clips = filesBelow(vault.mountPoint).filter(QRegularExpression(QStringLiteral("\\.MP4$")));
            QFile two(vault.mountPoint + u'/' + clips[1]);
            if (round.both) {
                ASSERT_TRUE(two.resize(two.size() - 1000));
            } else {
                ASSERT_TRUE(two.open(QIODevice::ReadWrite));
                ASSERT_TRUE(two.seek(4096));
                ASSERT_EQ(two.write(QByteArray(16, '\x5a')), 16);
                two.close();
                ASSERT_TRUE(QFile::remove(vault.mountPoint + u'/' + clips[2]));
            }
            // Another program takes some of its room meanwhile.
            QFile other(vault.mountPoint + QStringLiteral("/other.bin"));
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            ASSERT_EQ(other.write(QByteArray(16 << 20, 'o')), 16 << 20);
            other.close();
            ASSERT_TRUE(vault.pull());
        }
        if (round.restart) {
            app.reset();
            QThreadPool::globalInstance()->waitForDone();
            build();
            ASSERT_TRUE(pumpUntil([&] { return poolIdle(); }));
        }
        // Back: at its own folder, or at another when its own is taken.
        ASSERT_TRUE(vault.mountAt(round.elsewhere ? place + QStringLiteral("1") : place));
        if (round.both) {
            ASSERT_TRUE(shuttle.mount());
        }
        mounts.set({MountTable::at(100 + 2 * this->round(), shuttle.mountPoint, QStringLiteral("ext4")),
                    MountTable::at(101 + 2 * this->round(), vault.mountPoint, QStringLiteral("ext4"))});
        ASSERT_TRUE(pumpUntil([&] { return PendingStore(owedFolder).loadAll().empty() && poolIdle(); }))
            << roundJournal().toStdString();

        std::vector<testdrives::LoopDrive*> back{&vault};
        if (round.both)
            back.push_back(&shuttle);
        for (testdrives::LoopDrive* drive : back) {
            SCOPED_TRACE(drive->mountPoint.toStdString());
            const bool isVault = drive == &vault;
            const QStringList everything = filesBelow(drive->mountPoint);
            // Its receipt, once, and no live manifest beside it.
            const QStringList receipts = receiptsOn(*drive);
            ASSERT_EQ(receipts.size(), 1) << everything.join(u' ').toStdString();
            EXPECT_TRUE(everything.filter(QStringLiteral("Tolvane Manifest")).isEmpty()) << everything.join(u' ').toStdString();
            const QString receipt = readPaper(drive->mountPoint + u'/' + receipts.front());
            EXPECT_TRUE(lineOf(receipt, kept).contains(QRegularExpression(QStringLiteral("✓ verified · xxh64 [0-9a-f]{16} · at 20"))))
                << receipt.toStdString();
            const bool changed = round.edits && isVault;
            // Its papers carry the seal of what they say: the run's, or for a
            // drive whose copies changed since, another, the same on each.
            const QString sealed = QRegularExpression(QStringLiteral("Seal      ([0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}) · seal v1"))
                                       .match(receipt)
                                       .captured(1);
            if (changed)
                EXPECT_NE(sealed, seal) << receipt.toStdString();
            else
                EXPECT_EQ(sealed, seal) << receipt.toStdString();
            if (!changed) {
                EXPECT_TRUE(receipt.contains(QStringLiteral("✓ COMPLETE — every file below verified on this drive")))
                    << receipt.toStdString();
                continue;
            }
            EXPECT_TRUE(lineOf(receipt, edited).contains(QStringLiteral("⚠ changed since it was verified — ")))
                << receipt.toStdString();
            EXPECT_TRUE(receipt.contains(QStringLiteral("Verdict   INCOMPLETE · DID NOT VERIFY"))) << receipt.toStdString();
            if (!round.both) {
                EXPECT_TRUE(lineOf(receipt, deleted).contains(QStringLiteral("⚠ missing since it was verified")))
                    << receipt.toStdString();
            }

            // Its papers name the copy, count it out and never call every clip verified.
            const QStringList papers = everything.filter(QRegularExpression(QStringLiteral("Reports/TP-[^/ ]*\\.(pdf|txt|html)$")));
            ASSERT_EQ(papers.size(), 3) << everything.join(u' ').toStdString();
            for (const QString& paper : papers) {
                SCOPED_TRACE(paper.toStdString());
                const QString text = readPaper(drive->mountPoint + u'/' + paper);
                ASSERT_FALSE(text.isEmpty());
                EXPECT_FALSE(text.contains(QStringLiteral("Every clip verified byte-for-byte"))) << text.toStdString();
                if (!paper.endsWith(QStringLiteral(".txt"))) // the text record prints no seal
                    EXPECT_TRUE(text.contains(sealed)) << sealed.toStdString() << "\n" << text.toStdString();
                if (paper.endsWith(QStringLiteral(".txt"))) {
                    EXPECT_TRUE(text.contains(QStringLiteral("changed on VAULT since it was verified"))) << text.toStdString();
                    EXPECT_TRUE(text.contains(QStringLiteral("Dest      VAULT — %1/6 verified").arg(round.both ? 5 : 4)))
                        << text.toStdString();
                    // One copy is one line that needs a look, the deleted one too.
                    EXPECT_TRUE(text.contains(round.both ? QStringLiteral("1 NEED ATTENTION · 5 verified without incident")
                                                         : QStringLiteral("2 NEED ATTENTION · 4 verified without incident")))
                        << text.toStdString();
                    if (!round.both)
                        EXPECT_EQ(text.split(u'\n').filter(QRegularExpression(QStringLiteral("^  .*") + QRegularExpression::escape(deleted))).size(), 1)
                            << text.toStdString();
                } else {
                    // What the run did there stands: it copied all six.
                    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Copied(<[^>]*>|\\s)*6 this run"))))
                        << text.toStdString();
                    // The room the drive has as its papers are filed, not at the seal.
                    const qint64 roomMB = DriveCheck::FreeSpace::statfsAvailable(drive->mountPoint).value_or(-1) / 1000000;
                    bool roomNow = false;
                    auto rooms = QRegularExpression(QStringLiteral("(\\d+) MB free")).globalMatch(text);
                    while (rooms.hasNext()) {
                        const qint64 shown = rooms.next().captured(1).toLongLong();
                        roomNow = roomNow || (shown >= roomMB && shown <= roomMB + 1);
                    }
                    EXPECT_TRUE(roomNow) << roomMB << " MB free now\n" << text.toStdString();
                    // The first such papers beside the build, for a person to look at.
                    if (this->round() == 1) {
                        QDir().mkpath(QStringLiteral(TOLVANE_SHEETS_DIR));
                        const QString sheet = QStringLiteral(TOLVANE_SHEETS_DIR "/owed-papers-copies-changed.")
                                              + paper.section(u'.', -1);
                        QFile::remove(sheet);
                        QFile::copy(drive->mountPoint + u'/' + paper, sheet);
                    }
                }
            }
            // Its hash lists leave out what no longer holds the run's hash.
            const QStringList lists = everything.filter(QRegularExpression(QStringLiteral("(TP-[^/]*|ascmhl/0001_[^/]*)\\.mhl$")));
            ASSERT_EQ(lists.size(), 2) << everything.join(u' ').toStdString();
            for (const QString& list : lists) {
                const QString text = readPaper(drive->mountPoint + u'/' + list);
                EXPECT_TRUE(text.contains(kept)) << text.toStdString();
                EXPECT_FALSE(text.contains(edited)) << text.toStdString();
            }
        }

        // Every paper on every drive once, each hash as the receipt dates it.
        const QString reportNo = seals.front().section(QStringLiteral(" · "), 0, 0).mid(5);
        for (testdrives::LoopDrive* drive : {&shuttle, &vault}) {
            SCOPED_TRACE(drive->mountPoint.toStdString());
            EXPECT_EQ(RunPapersOnDrive::read(drive->mountPoint, reportNo).problems(true, true).toStdString(), "")
                << filesBelow(drive->mountPoint).join(u' ').toStdString();
        }

        // The card again: the finished run is no stopped one on any drive.
        app->perform(AppCommand::clear);
        app->loadSource({card});
        ASSERT_TRUE(pumpUntil([&] { return road().card && !cardRoad().scanning; }));
        if (round.restart || round.elsewhere) {
            app->seatDestination(1, shuttle.mountPoint);
            app->seatDestination(2, vault.mountPoint);
        }
        ASSERT_TRUE(pumpUntil([&] {
            const auto s = snapshot();
            return (s.destRecall.has_value() || road().destInterrupted.has_value()) && !s.destReviewing && poolIdle();
        }, 120))
            << roundJournal().toStdString();
        EXPECT_FALSE(road().destInterrupted.has_value()) << roundJournal().toStdString();
        EXPECT_FALSE(journalSays(QStringLiteral("MEMORA · stopped run on"))) << roundJournal().toStdString();
    }
}
