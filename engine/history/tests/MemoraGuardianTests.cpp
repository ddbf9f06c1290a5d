/*
 * Checks what is done with the history store at launch. A healthy store is copied into a dated
 * snapshot folder when the last copy is a day old, and surplus snapshots are removed; a damaged
 * store is set aside and replaced by the newest usable snapshot. The fixture builds snapshots and
 * damages the store on disk, then most of the tests run checkAtLaunch at a fixed time and look at
 * the files left behind as well as the returned Outcome. banner turns that Outcome into the
 * message for the user, or into none when all went well.
 */
#include "LedgerTestSupport.h"

#include "foundation/DateText.h"
#include "foundation/FileDate.h"
#include "history/MemoraGuardian.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

class Guardian : public LedgerFixture {
protected:
    QString backups() const { return dir.path() + "/backups"; }
    // Fixed, so that snapshot ages, folder stamps and the names of files set aside can be worked
    // out exactly.
    QDateTime now = QDateTime(QDate(2025, 6, 14), QTime(12, 0, 0), Qt::UTC);

    // A snapshot folder named by its time, holding a store with one visit
    // (or none).
    QString makeSnapshot(const QDateTime& when, bool withHistory = true)
    {
        const QString folder = backups() + "/" + MemoraGuardian::stamp(when);
        EXPECT_TRUE(QDir().mkpath(folder));
        FileLedger copy(folder + "/ledger.sqlite");
        // Both branches use the store, so that its file gets created: one inserts a visit, the
        // other merely runs a check. The uuid carries the stamp, which lets a test tell from a
        // restored row which snapshot it came from.
        if (withHistory)
            EXPECT_TRUE(FileLedgerTestAccess::exec(copy,
                "INSERT INTO card_sessions(uuid,card_key,job_id,date,dests) VALUES('V-" + MemoraGuardian::stamp(when) + "','k','J',1,'[]')"));
        else
            copy.quickCheck();
        // The store is closed before its companions are deleted, since a row may still sit in the
        // write-ahead log until SQLite folds it into the main file on closing.
        copy.close();
        QFile::remove(folder + "/ledger.sqlite-wal");
        QFile::remove(folder + "/ledger.sqlite-shm");
        return folder;
    }

    // Overwrites the store with 4096 bytes that are no SQLite database, and on request adds a junk
    // write-ahead log to show what becomes of companion files.
    void damageStore(bool withWal)
    {
        // The ledger has to let go of its files first; an open connection would go on using the
        // deleted ones.
        ledger().close();
        for (const char* ending : {"", "-wal", "-shm"})
            QFile::remove(dbPath() + ending);
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
        f.close();
        if (withWal) {
            QFile w(dbPath() + "-wal");
            ASSERT_TRUE(w.open(QIODevice::WriteOnly));
            w.write("junk");
        }
    }

    // The path a damaged store gets when it is set aside at the fixed time, or that of a companion
    // file when an ending such as -wal is given.
    QString setAside(const QString& ending = {}) const
    {
        return dir.path() + "/damaged-" + MemoraGuardian::stamp(now) + "-ledger.sqlite" + ending;
    }

    int snapshotCount() { return int(MemoraGuardian::snapshots(backups()).size()); }
};

} // namespace

TEST_F(Guardian, HealthyStoreWithoutSnapshotGetsOneWithTheLedgerFolder)
{
    QDir().mkpath(dir.path() + "/ledger");
    QFile j(dir.path() + "/ledger/ledger.jsonl");
    ASSERT_TRUE(j.open(QIODevice::WriteOnly));
    j.write("{}\n");
    j.close();
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    EXPECT_TRUE(outcome.snapshotted);
    EXPECT_EQ(MemoraGuardian::banner(outcome), std::nullopt);
    const QString folder = backups() + "/" + MemoraGuardian::stamp(now);
    EXPECT_TRUE(QFile::exists(folder + "/ledger.sqlite"));
    // The journal copy lies directly beside the store in the snapshot, not in a ledger subfolder
    // as in the source.
    EXPECT_TRUE(QFile::exists(folder + "/ledger.jsonl"));
    const auto newest = MemoraGuardian::newestSnapshot(backups());
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->date, now);
}

TEST_F(Guardian, ASnapshotIsTakenOnlyOnceADay)
{
    makeSnapshot(now.addSecs(-23 * 3600));
    EXPECT_FALSE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now).snapshotted);
    EXPECT_EQ(snapshotCount(), 1);
    // An hour later the same snapshot is exactly 24 hours old, which is enough for a new one.
    EXPECT_TRUE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now.addSecs(3600)).snapshotted);
    EXPECT_EQ(snapshotCount(), 2);
}

TEST_F(Guardian, SnapshotDatesComeFromTheirNamesNotTheFolderTimes)
{
    const QString folder = makeSnapshot(now.addDays(-3));
    const auto list = MemoraGuardian::snapshots(backups());
    ASSERT_EQ(list.size(), 1u);
    // The folder was created on disk just now, so this date can only come from its name.
    EXPECT_EQ(list[0].date, now.addDays(-3));
    // A folder of another name is dated by the file system.
    QDir().mkpath(backups() + "/by hand");
    EXPECT_EQ(MemoraGuardian::snapshots(backups()).size(), 2u);
}

// A folder dated by the file system follows the one file-date rule: a birth
// time left zero by the file system gives way to the modification time.
TEST_F(Guardian, HandMadeSnapshotFoldersAreDatedByTheFileDateRule)
{
    const QString folder = backups() + "/by hand";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDateTime modified = now.addDays(-40);
    struct timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    // Makes the file system appear to offer a birth time whose value is zero, whatever the real
    // one reports. The date must then come from the modification time set above.
    setFileDateStatRewrite([](const char*, struct statx& sx) {
        sx.stx_mask |= STATX_BTIME;
        sx.stx_btime = {};
    });
    const auto list = MemoraGuardian::snapshots(backups());
    // Removed before the first assertion that can leave the test, so the rewrite does not reach
    // later tests.
    setFileDateStatRewrite({});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].date, modified);
}

TEST_F(Guardian, SevenSnapshotsAreKept)
{
    // The store needs a visit of its own, because a snapshot of an empty store does not push out
    // ones with history.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO card_sessions(uuid,card_key,job_id,date,dests) VALUES('V','k','J',1,'[]')"));
    // Days 2 to 9 give eight snapshots and the launch adds a ninth. The two oldest, days 9 and 8,
    // must go to leave seven.
    for (int d = 2; d <= 9; ++d)
        makeSnapshot(now.addDays(-d));
    ASSERT_EQ(snapshotCount(), 8);
    EXPECT_TRUE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now).snapshotted);
    EXPECT_EQ(snapshotCount(), 7);
    EXPECT_FALSE(QDir(backups() + "/" + MemoraGuardian::stamp(now.addDays(-9))).exists());
    EXPECT_FALSE(QDir(backups() + "/" + MemoraGuardian::stamp(now.addDays(-8))).exists());
    EXPECT_TRUE(QDir(backups() + "/" + MemoraGuardian::stamp(now.addDays(-7))).exists());
}

TEST_F(Guardian, SnapshotsOfAnEmptyStoreNeverPushOutOnesThatRemember)
{
    for (int d = 2; d <= 8; ++d)
        makeSnapshot(now.addDays(-d));
    makeSnapshot(now.addDays(-20), /*withHistory=*/false);
    ledger().quickCheck(); // an empty store
    // Seven snapshots with a visit and an empty one make eight; the new empty one makes nine, and
    // one removal brings the count back to eight. The limit of seven therefore does not apply to
    // the total here.
    EXPECT_TRUE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now).snapshotted);
    // The seven that remember stay; only the old empty one goes.
    EXPECT_EQ(snapshotCount(), 8);
    EXPECT_FALSE(QDir(backups() + "/" + MemoraGuardian::stamp(now.addDays(-20))).exists());
    EXPECT_TRUE(QDir(backups() + "/" + MemoraGuardian::stamp(now.addDays(-8))).exists());
}

TEST_F(Guardian, DamagedStoreIsSetAsideAndTheNewestSnapshotRestored)
{
    const QDateTime taken = now.addDays(-2);
    makeSnapshot(taken);
    damageStore(/*withWal=*/true);
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.restoredFromBackup);
    EXPECT_EQ(*outcome.restoredFromBackup, taken);
    // The banner gives the day in the system's time zone while the test's times are in UTC, so the
    // expected day is computed and not written out.
    const QString day = DateText::format(taken, "MMM d", QTimeZone::systemTimeZone()).toUpper();
    EXPECT_EQ(MemoraGuardian::banner(outcome), "CARD HISTORY WAS DAMAGED — RESTORED FROM THE " + day + " BACKUP");
    EXPECT_TRUE(QFile::exists(setAside()));
    EXPECT_TRUE(ledger().isHealthy());
    // The uuid proves that the row came from the snapshot, and that the same ledger object reads
    // the restored file after the swap.
    EXPECT_EQ(FileLedgerTestAccess::eachString(ledger(), "SELECT uuid FROM card_sessions"),
              (std::vector<std::optional<QString>>{"V-" + MemoraGuardian::stamp(taken)}));
    EXPECT_GE(ledger().documentGeneration(), 1);
}

TEST_F(Guardian, CompanionFilesGoAsideWithTheStoreAndComeBackWhenTheRestoreFails)
{
    makeSnapshot(now.addDays(-2));
    damageStore(/*withWal=*/true);
    MemoraGuardian::Outcome outcome;
    // Called directly, so no ledger opens the store between the restore and the checks on its
    // companion files.
    MemoraGuardian::restoreNewestBackup(now, dir.path(), backups(), outcome);
    EXPECT_TRUE(outcome.restoredFromBackup);
    EXPECT_TRUE(QFile::exists(setAside()));
    EXPECT_TRUE(QFile::exists(setAside("-wal")));
    // damageStore makes no -shm file, so there is none to set aside.
    EXPECT_FALSE(QFile::exists(setAside("-shm")));
    EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));

    // Again, with the restore blocked by a left-over temporary.
    damageStore(/*withWal=*/true);
    QFile stale(dir.path() + "/ledger.sqlite.restoring");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // A different time gives different names for the files set aside, so those kept from the first
    // restore cannot be mistaken for this one's.
    const QDateTime later = now.addSecs(5);
    MemoraGuardian::Outcome failed;
    MemoraGuardian::restoreNewestBackup(later, dir.path(), backups(), failed);
    EXPECT_TRUE(failed.restoreFailed);
    EXPECT_TRUE(QFile::exists(dbPath()));
    EXPECT_TRUE(QFile::exists(dbPath() + "-wal"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/damaged-" + MemoraGuardian::stamp(later) + "-ledger.sqlite-wal"));
}

TEST_F(Guardian, OlderSnapshotStandsInForAnIncompleteOrDamagedNewestOne)
{
    // Three candidates: day 2 holds a damaged store, day 3 holds none, and day 4 is usable. The
    // search has to pass over the first two and not give up at the newest.
    const QDateTime good = now.addDays(-4);
    makeSnapshot(good);
    QDir().mkpath(backups() + "/" + MemoraGuardian::stamp(now.addDays(-3))); // no ledger.sqlite
    const QString broken = makeSnapshot(now.addDays(-2));
    QFile b(broken + "/ledger.sqlite");
    ASSERT_TRUE(b.open(QIODevice::WriteOnly | QIODevice::Truncate));
    b.write(QByteArray(4096, 'z'));
    b.close();
    damageStore(false);
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.restoredFromBackup);
    EXPECT_EQ(*outcome.restoredFromBackup, good);
    EXPECT_FALSE(outcome.damagedButNoBackup);
}

TEST_F(Guardian, DamagedStoreWithoutSnapshotStartsFresh)
{
    damageStore(false);
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    EXPECT_TRUE(outcome.damagedButNoBackup);
    EXPECT_EQ(MemoraGuardian::banner(outcome), "CARD HISTORY WAS DAMAGED — DAMAGED FILE KEPT, STARTING FRESH");
    EXPECT_TRUE(QFile::exists(setAside()));
    EXPECT_TRUE(ledger().isHealthy());
    EXPECT_TRUE(outcome.snapshotted); // the fresh store's first snapshot
}

TEST_F(Guardian, FailedRestorePutsTheDamagedFilesBack)
{
    makeSnapshot(now.addDays(-2));
    damageStore(/*withWal=*/true);
    QFile stale(dir.path() + "/ledger.sqlite.restoring");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
    stale.close();
    // Read before the launch, so that the file found afterwards can be shown to be the same
    // damaged one and not a new empty store.
    const QByteArray damagedBytes = [&] { QFile f(dbPath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.restoreFailed);
    // A store that is still damaged must not be copied, or the copy would become the newest
    // snapshot.
    EXPECT_FALSE(outcome.snapshotted);
    EXPECT_EQ(MemoraGuardian::banner(outcome),
              "CARD HISTORY WAS DAMAGED — DAMAGED FILE KEPT · THE BACKUP COULDN'T BE RESTORED · CHECK THE MAC'S FREE SPACE, THEN RELAUNCH");
    // The failed attempt also clears the left-over temporary that blocked it, which is what lets
    // the second launch below succeed.
    EXPECT_FALSE(QFile::exists(dir.path() + "/ledger.sqlite.restoring"));
    EXPECT_FALSE(QFile::exists(setAside()));
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damagedBytes);
    bool journalled = false;
    for (const QString& line : journalLines())
        journalled = journalled || line.startsWith("MEMORA guardian · backup restore failed: ");
    EXPECT_TRUE(journalled);

    // The next launch restores.
    const auto again = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now.addSecs(60));
    EXPECT_TRUE(again.restoredFromBackup);
}

TEST_F(Guardian, UnansweredIntegritySetsNothingAside)
{
    // The parent folder does not exist, so SQLite can neither open nor create the file. A check
    // without an answer is not taken as damage: the outcome stays at its defaults and no snapshot
    // is made.
    FileLedger unopenable(dir.path() + "/missing/ledger.sqlite");
    const auto outcome = MemoraGuardian::checkAtLaunch(unopenable, dir.path(), now);
    EXPECT_EQ(outcome, MemoraGuardian::Outcome{});
    EXPECT_EQ(snapshotCount(), 0);
}

TEST(GuardianBanner, CouldNotSetAsideWins)
{
    // Both flags are set at once to show which message wins. Saying that the damaged file was kept
    // and a new one started would be untrue when it could not be moved.
    MemoraGuardian::Outcome o;
    o.couldNotSetAside = true;
    o.damagedButNoBackup = true;
    EXPECT_EQ(MemoraGuardian::banner(o),
              "CARD HISTORY IS DAMAGED — COULDN'T SET IT ASIDE · CHECK THE MAC'S FREE SPACE, THEN RELAUNCH");
}
