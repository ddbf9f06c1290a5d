/*
 * Drives the ledger and its launch check on real files in the fixture's directory, then inspects
 * what is left on disk, mostly through separate connections. Failures are staged with triggers
 * that refuse or spoil a write, a second connection holding the write lock, overwritten bytes, and
 * files arranged as an interrupted restore would leave them. Launch times are passed in, so a test
 * can play an earlier launch and rebuild the stamped paths of snapshots and set-aside files.
 */
#include "LedgerTestSupport.h"

#include "history/MemoraGuardian.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace tolvane;
using namespace tolvane::LedgerTest;

// Ways the card history could lose a recorded run: a snapshot that misses
// what still sits in the write-ahead log, a run stored in part, a failure
// that answers as success.
namespace {

class HistoryAudit : public LedgerFixture {
protected:
    QDateTime now = QDateTime(QDate(2025, 6, 14), QTime(12, 0, 0), Qt::UTC);

    static FileLedger::RunSummary summary(const QString& label)
    {
        FileLedger::RunSummary s;
        s.label = label;
        s.kind = QStringLiteral("sd");
        s.ended = QDateTime(QDate(2025, 6, 13), QTime(9, 0, 0), Qt::UTC);
        s.verdict = QStringLiteral("COPY VERIFIED");
        s.build = QStringLiteral("1");
        s.machine = QStringLiteral("M");
        return s;
    }

    static std::vector<FileLedger::FileRow> files(const QStringList& names)
    {
        std::vector<FileLedger::FileRow> out;
        // Rows differ only in their name, which is what the refusing trigger further down selects
        // on.
        for (const QString& n : names)
            out.push_back({n, 10, QStringLiteral("00000000000000aa"), QStringLiteral("verified"), false, QStringLiteral("A"), std::nullopt});
        return out;
    }

    qint64 count(const QString& sql)
    {
        // A fresh connection sees only committed data, so a count cannot be satisfied by rows
        // still pending in the ledger's own transaction.
        SqlDatabase db = openRaw(dbPath());
        return intOf(db, sql);
    }
};

} // namespace

TEST_F(HistoryAudit, SnapshotHoldsRunsThatAreStillOnlyInTheWriteAheadLog)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov", "b.mov"}), MemoraRegister{}));
    // The run has not been checkpointed into the main file yet.
    ASSERT_GT(QFileInfo(dbPath() + "-wal").size(), 0);

    // The ledger stays open on purpose: closing the last connection would normally move the log
    // into the main file, and a plain copy of that file would then pass too.
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.snapshotted);
    const QString copy = dir.path() + "/backups/" + MemoraGuardian::stamp(now) + "/ledger.sqlite";
    SqlDatabase db = openRaw(copy);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM files"), 2);
}

TEST_F(HistoryAudit, HealthyStoreWithAnOpenWriterIsNeverReplaced)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov"}), MemoraRegister{}));
    // A second connection in the middle of its own write: the store is busy,
    // not damaged.
    SqlDatabase other = openRaw(dbPath());
    // IMMEDIATE takes the write lock at once, and the transaction stays open across the launch
    // check, so the check meets a store it cannot write to.
    execRaw(other, "BEGIN IMMEDIATE");
    execRaw(other, "INSERT INTO sightings(uuid,at,kind,key,label,mbs,machine) VALUES('S','1','sd','k','l',1,'M')");

    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    EXPECT_FALSE(outcome.restoredFromBackup);
    EXPECT_FALSE(outcome.damagedButNoBackup);
    EXPECT_FALSE(QFile::exists(dir.path() + "/damaged-" + MemoraGuardian::stamp(now) + "-ledger.sqlite"));
    // The lock is released only after the check has been judged; the count then confirms that the
    // recorded run is still in the store.
    execRaw(other, "COMMIT");
    other.close();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
}

TEST_F(HistoryAudit, RestoreSetsTheDamagedFileAsideWithEveryRunSinceTheSnapshot)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov"}), MemoraRegister{}));
    // Passing a time two days back plays an earlier launch. Its snapshot holds CARD-1 only, so
    // after the restore the CARD-2 run can be found only in the file set aside.
    ASSERT_TRUE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now.addDays(-2)).snapshotted);
    ASSERT_TRUE(ledger().recordSession("CARD-2", summary("A002"), files({"b.mov"}), MemoraRegister{}));
    // Closing brings the logged pages into the main file, so the bytes read next hold both runs
    // and no log can hide the damage.
    ledger().close();
    const QByteArray before = [&] { QFile f(dbPath()); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // Damage a page past the header; the rows of both runs are in the file.
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The write below covers bytes 4096 to 8191; a file larger than 8192 bytes guarantees that
        // it replaces content and leaves a tail to compare.
        ASSERT_GT(f.size(), 8192);
        f.seek(4096);
        f.write(QByteArray(4096, '\xff'));
    }
    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.restoredFromBackup);
    const QString aside = dir.path() + "/damaged-" + MemoraGuardian::stamp(now) + "-ledger.sqlite";
    ASSERT_TRUE(QFile::exists(aside));
    QFile kept(aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // Equal size and an equal tail show that the damaged file itself was kept, not a shortened or
    // rebuilt one.
    EXPECT_EQ(kept.size(), before.size());
    EXPECT_EQ(kept.readAll().mid(8192), before.mid(8192)); // untouched past the damage
}

TEST_F(HistoryAudit, RunWhoseFileRowFailsIsNotStoredAtAllAndSaysSo)
{
    // ABORT undoes only the failing insert and leaves the transaction open, so removing the
    // session, the card and a.mov depends on the ledger rolling back.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TRIGGER audit_refuse BEFORE INSERT ON files WHEN NEW.rel_path = 'bad.mov'\n"
        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov", "bad.mov", "c.mov"}), MemoraRegister{}));
    // A transaction left open here would make a later BEGIN on the same connection fail.
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM cards"), 0);
    // The next run stores normally.
    EXPECT_TRUE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov"}), MemoraRegister{}));
    // The trigger is still in place but matches only bad.mov, so this run's single row goes in.
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 1);
}

TEST_F(HistoryAudit, RunWhoseCommitFailsIsReportedAsNotStored)
{
    // A deferred reference checked only at COMMIT makes the commit itself fail.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TABLE audit_ref(x TEXT REFERENCES cards(card_uuid) DEFERRABLE INITIALLY DEFERRED)"));
    // Each session insert adds a reference to a card that does not exist. The inserts themselves
    // succeed, and the broken reference counts only when COMMIT checks it.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "CREATE TRIGGER audit_dangling AFTER INSERT ON sessions BEGIN INSERT INTO audit_ref VALUES('NO-SUCH-CARD'); END"));
    EXPECT_FALSE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov"}), MemoraRegister{}));
    // SQLite keeps the transaction open when a deferred reference fails the commit, so an explicit
    // rollback is needed even after COMMIT was tried.
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 0);
}

TEST_F(HistoryAudit, RestoreCutShortAfterTheSetAsideIsFinishedAtTheNextLaunch)
{
    ASSERT_TRUE(ledger().recordSession("CARD-1", summary("A001"), files({"a.mov"}), MemoraRegister{}));
    ASSERT_TRUE(MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now.addDays(-2)).snapshotted);
    ledger().close();
    // The last launch set the damaged file aside and was stopped while it
    // copied the snapshot back: no store, half a temporary.
    const QDateTime earlier = now.addSecs(-3600);
    ASSERT_TRUE(QFile::rename(dbPath(), dir.path() + "/damaged-" + MemoraGuardian::stamp(earlier) + "-ledger.sqlite"));
    // A log left here would belong to the file just moved away, not to the snapshot that is to
    // take its place.
    QFile::remove(dbPath() + "-wal");
    QFile::remove(dbPath() + "-shm");
    {
        QFile snap(dir.path() + "/backups/" + MemoraGuardian::stamp(now.addDays(-2)) + "/ledger.sqlite");
        ASSERT_TRUE(snap.open(QIODevice::ReadOnly));
        QFile part(dbPath() + ".restoring");
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        // Only the first 1000 bytes are written, so a restore that simply renamed this leftover
        // into place would yield a broken store.
        part.write(snap.read(1000));
    }

    const auto outcome = MemoraGuardian::checkAtLaunch(ledger(), dir.path(), now);
    ASSERT_TRUE(outcome.restoredFromBackup);
    // The outcome carries the time of the snapshot used, not the time of this launch.
    EXPECT_EQ(*outcome.restoredFromBackup, now.addDays(-2));
    EXPECT_FALSE(QFile::exists(dbPath() + ".restoring"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
    // The file set aside by the stopped launch must outlive the finished restore, as it may hold
    // runs newer than the snapshot.
    EXPECT_TRUE(QFile::exists(dir.path() + "/damaged-" + MemoraGuardian::stamp(earlier) + "-ledger.sqlite"));
}

TEST_F(HistoryAudit, OldRunFileUnderAnotherNameNeverReplacesTheStoredRecord)
{
    // Both bodies name the same job and start; only clipCheck differs, so an import that overwrote
    // the record would lose that result.
    const QByteArray stored = R"({"jobID":"J1","started":"2025-06-01T10:00:00Z","verdict":"COPY VERIFIED","clipCheck":"done"})";
    const QByteArray old = R"({"jobID":"J1","started":"2025-06-01T10:00:00Z","verdict":"COPY VERIFIED"})";
    ASSERT_TRUE(ledger().putBody("run_records", "J1", QDateTime(QDate(2025, 6, 1), QTime(10, 0), Qt::UTC), stored));
    ASSERT_TRUE(QDir(dir.path()).mkpath("runs"));
    QFile copy(dir.path() + "/runs/J1 copy.json"); // a duplicate the file manager made
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(old);
    // Closing flushes the bytes to disk before the import reads the file.
    copy.close();

    ledger().importLegacyFiles(dir.path() + "/runs", dir.path() + "/none.jsonl");
    // The whole body is compared byte for byte, and a missing record would fail as well.
    EXPECT_EQ(ledger().body("run_records", "J1"), std::optional<QByteArray>(stored));
}
