/*
 * Checks how the ledger file is created, migrated, opened, closed, copied and judged for damage.
 * The ledger opens its file on the first operation, and that opening also brings the schema up to
 * the newest version. A test therefore prepares the file first, then calls quickCheck to set off
 * the opening, and only then looks at the result through a raw connection. Journal and error lines
 * are part of the expected outcome: a normal climb writes none, while a busy or rolled-back one
 * names itself and is tried again at the next opening.
 */
#include "LedgerTestSupport.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

using namespace tolvane;
using namespace tolvane::LedgerTest;

namespace {

// Each entry is the object's type and its name. The list is compared for equality, so a new table,
// index or trigger has to be added here too, and a missing one is noticed as well. The groups are
// for reading only; the order does not count.
const QStringList expectedObjects = {
    // tables
    "table card_registry", "table card_sessions", "table cards", "table clip_checks", "table content_prints",
    "table deliveries", "table file_facts", "table file_media", "table files", "table learn_walks",
    "table local_open_run_files", "table local_open_runs", "table local_sync_outbox", "table local_sync_retry",
    "table patrol_checks", "table patrols", "table reliability_entries", "table run_devices", "table run_records",
    "table screenings", "table sessions", "table sightings",
    // indexes
    "index idx_card_sessions_key", "index idx_clip_checks_screening", "index idx_content_prints",
    "index idx_deliveries_drive", "index idx_deliveries_session", "index idx_file_facts_session",
    "index idx_file_media_camera", "index idx_file_media_capture", "index idx_file_media_content",
    "index idx_file_media_duration", "index idx_file_media_job", "index idx_file_media_shape",
    "index idx_files_card_hash", "index idx_files_card_path", "index idx_files_size", "index idx_files_uuid",
    "index idx_open_run_files_card", "index idx_patrol_checks_volume", "index idx_patrols_volume",
    "index idx_run_devices_session", "index idx_run_devices_volume", "index idx_screenings_session",
    "index idx_sessions_uuid", "index idx_sightings_key",
    // triggers
    "trigger sync_queue_check", "trigger sync_queue_patrol", "trigger sync_queue_print", "trigger sync_queue_run",
    "trigger sync_queue_sighting", "trigger sync_queue_visit",
};

QStringList objectsOf(const QString& path)
{
    QStringList out;
    // Only lines without a colon have the plain form used in the list above. Sorting then removes
    // any effect of the order of creation.
    for (const QString& line : schemaOf(path))
        if (!line.contains(QLatin1Char(':')))
            out << line;
    out.sort();
    return out;
}

} // namespace

TEST_F(LedgerFixture, FreshFileReachesTheNewestSchemaInOneOpening)
{
    // This first call creates the file and its schema, so it has to come before the raw connection
    // reads anything.
    EXPECT_EQ(ledger().quickCheck().kind, FileLedger::Integrity::Kind::ok);
    SqlDatabase db = openRaw(dbPath());
    EXPECT_EQ(intOf(db, "PRAGMA user_version"), 11);
    QStringList expected = expectedObjects;
    expected.sort();
    EXPECT_EQ(objectsOf(dbPath()), expected);
    // Even a new file gets the marker of the heal step, so card_registry is never quite empty
    // after an opening.
    EXPECT_EQ(columnOf(db, "SELECT card_key FROM card_registry"), QStringList{"tp:test60-healed"});
    // WAL mode is kept in the file itself, which is why another connection can see it.
    EXPECT_EQ(textOf(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM pragma_table_info('file_media')"), 38);
    EXPECT_TRUE(journalLines().isEmpty());
    EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();
}

TEST_F(LedgerFixture, ReopeningANewestFileChangesNothing)
{
    ledger().quickCheck();
    const QStringList before = schemaOf(dbPath());
    reopen();
    ledger().quickCheck();
    EXPECT_EQ(schemaOf(dbPath()), before);
    SqlDatabase db = openRaw(dbPath());
    // Still one row: the second opening does not add the marker again, and it puts nothing in the
    // outbox.
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM card_registry"), 1);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox"), 0);
    EXPECT_TRUE(errorLines().isEmpty()) << errorLines().join('\n').toStdString();
}

// Every older version climbs to 11 and ends with exactly the schema of a new
// file, keeping its rows.
class MigrationFromVersion : public LedgerFixture, public ::testing::WithParamInterface<int> {};

TEST_P(MigrationFromVersion, ClimbsToTheNewestSchemaAndKeepsItsRows)
{
    const int version = GetParam();
    const QString fresh = dir.path() + "/fresh.sqlite";
    {
        // The inner scope closes this ledger before its file is used as the model for the
        // comparison.
        FileLedger freshLedger(fresh);
        freshLedger.quickCheck();
    }
    // The old file must be in place before the first use of ledger(), which would otherwise create
    // a new one at this path.
    makeFixture(dbPath(), version);
    if (version == 10) {
        // A file that already has some of the newest media columns gains only the rest.
        SqlDatabase db = openRaw(dbPath());
        // SQLite refuses to add a column that exists, so the climb from 10 to 11 has to look at
        // the table before it alters it.
        execRaw(db, "ALTER TABLE file_media ADD COLUMN bit_depth INTEGER");
        execRaw(db, "ALTER TABLE file_media ADD COLUMN color_primaries TEXT");
    }
    EXPECT_EQ(ledger().quickCheck().kind, FileLedger::Integrity::Kind::ok);
    EXPECT_TRUE(journalLines().isEmpty()) << journalLines().join('\n').toStdString();
    SqlDatabase db = openRaw(dbPath());
    EXPECT_EQ(intOf(db, "PRAGMA user_version"), 11);
    // Comparing with a file made from nothing shows that the long way through the steps and the
    // direct one end alike.
    EXPECT_EQ(schemaOf(dbPath()), schemaOf(fresh));

    // Rows survive, each with its own UUID, files tied to their session.
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM sessions"), 2);
    // There are two rows, so two distinct non-NULL values mean that none is missing and none is
    // shared.
    EXPECT_EQ(intOf(db, "SELECT COUNT(DISTINCT uuid) FROM sessions WHERE uuid IS NOT NULL"), 2);
    EXPECT_EQ(intOf(db, "SELECT COUNT(DISTINCT uuid) FROM files WHERE uuid IS NOT NULL"), 2);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM files f JOIN sessions s ON s.id = f.session_id WHERE f.session_uuid = s.uuid"), 2);
    // Without the fallbacks a NULL in either column would turn the whole text into NULL. The two
    // files show that the hash label is not given to every row: the first gets xxh64 and 1, the
    // second keeps NULL in both.
    EXPECT_EQ(textOf(db, "SELECT IFNULL(hash_algorithm,'<null>') || '/' || IFNULL(hash_version,'<null>') FROM files WHERE rel_path='A/1.MOV'"), "xxh64/1");
    EXPECT_EQ(textOf(db, "SELECT IFNULL(hash_algorithm,'<null>') || '/' || IFNULL(hash_version,'<null>') FROM files WHERE rel_path='A/2.MOV'"), "<null>/<null>");
    // Older fixtures have no row to keep in this table; the same goes for file_media before
    // version 10.
    if (version >= 9) {
        EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM content_prints"), 1);
    }
    if (version >= 10) {
        EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM file_media"), 1);
    }

    // The outbox back-fill queues what existed before the outbox did, at the
    // row's own time.
    if (version < 4) {
        // The rowid gives the order of insertion. Runs are queued first, then visits, then
        // sightings, so the sighting from 170 stands behind the run from 400.
        EXPECT_EQ(columnOf(db, "SELECT kind || ' ' || queued FROM local_sync_outbox ORDER BY rowid"),
                  (QStringList{"run 200", "run 400", "visit 150", "visit 160", "sighting 170"}));
        EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox o JOIN sessions s ON s.uuid = o.uuid WHERE o.kind='run'"), 2);
    } else {
        // The fixture's own triggers queued its visits and sightings; the
        // migration adds nothing.
        EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox WHERE kind='run'"), 0);
        // Two visits and one sighting, and still no run: from version 4 on, the back-fill must not
        // run again.
        EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox"), 3);
    }
}

// When the schema version rises, the version before it belongs in this list, and the expected
// number 11 in the tests above changes with it.
INSTANTIATE_TEST_SUITE_P(EachOlderVersion, MigrationFromVersion, ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

TEST_F(LedgerFixture, HealRemovesTest60CardsInAnyLetterCaseOnce)
{
    // With the marker already present the heal step would be skipped, so this fixture leaves it
    // out.
    makeFixture(dbPath(), 0, /*withHealMarker=*/false);
    ledger().quickCheck();
    SqlDatabase db = openRaw(dbPath());
    // The match has to begin at the start of the key and cover the full TEST60. So cam:TEST6, one
    // character short, stays, and so does x-cam:TEST60, where other text comes first.
    EXPECT_EQ(columnOf(db, "SELECT card_key FROM card_registry ORDER BY card_key"),
              (QStringList{"cam:TEST6", "tp:test60-healed", "x-cam:TEST60"}));
    // A healed card loses its visits together with its registry row.
    EXPECT_EQ(columnOf(db, "SELECT card_key FROM card_sessions"), QStringList{"cam:TEST6"});

    // With the marker in place, a TEST60 card recorded later stays.
    execRaw(db, "INSERT INTO card_registry VALUES('cam:TEST60-new','n','cam')");
    // A new opening is needed, since that is when the heal step would act.
    reopen();
    ledger().quickCheck();
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM card_registry WHERE card_key='cam:TEST60-new'"), 1);
}

TEST_F(LedgerFixture, PrintTriggerQueuesOnlyWhenAPrintBecomesProven)
{
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(),
        "INSERT INTO content_prints(size,xxhash64,quick_print) VALUES(42,'00000000000000ff','qp1:0000000000000001')"));
    // The value -1 is not proven, so neither the insert nor this update may queue anything.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE content_prints SET proven = -1"));
    SqlDatabase db = openRaw(dbPath());
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox"), 0);
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE content_prints SET proven = 1"));
    // Going from 1 to 1 is no change, and the single entry below shows that it was not queued
    // twice.
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "UPDATE content_prints SET proven = 1"));
    // The outbox names a print by its size and hash with a middle dot between them, here 42 and
    // the hash.
    EXPECT_EQ(columnOf(db, "SELECT kind || ' ' || uuid FROM local_sync_outbox"),
              QStringList{QString::fromUtf8("print 42·00000000000000ff")});
}

TEST_F(LedgerFixture, BusyFileJournalsTheBusyLineAndTheNextOpeningCompletes)
{
    makeFixture(dbPath(), 3);
    {
        SqlDatabase holder = openRaw(dbPath());
        // This takes the write lock at once. The ledger can still read the file but cannot start
        // its migration.
        execRaw(holder, "BEGIN IMMEDIATE");
        ledger().quickCheck(); // waits out the busy time-out once
        execRaw(holder, "ROLLBACK");
    }
    EXPECT_TRUE(journalLines().contains(QString::fromUtf8("LEDGER · sync-outbox migration: busy — will retry next open")))
        << journalLines().join('\n').toStdString();
    {
        SqlDatabase db = openRaw(dbPath());
        // The version must not move when a step could not be done, since it decides where the next
        // opening resumes.
        EXPECT_EQ(intOf(db, "PRAGMA user_version"), 3);
    }
    // Closing is enough to get another try, because the next operation opens the file again and
    // climbs from 3.
    ledger().close();
    ledger().quickCheck();
    SqlDatabase db = openRaw(dbPath());
    EXPECT_EQ(intOf(db, "PRAGMA user_version"), 11);
}

TEST_F(LedgerFixture, MigrationWhoseCommitFailsRollsBackAndLeavesNoOpenTransaction)
{
    makeFixture(dbPath(), 3);
    {
        // An outbox left by a damaged build with a deferred constraint that the
        // back-fill breaks: the statements pass, the commit fails.
        SqlDatabase db = openRaw(dbPath());
        execRaw(db, "CREATE TABLE local_sync_outbox (kind TEXT NOT NULL, uuid TEXT NOT NULL, queued INTEGER, "
                    "PRIMARY KEY(kind, uuid), FOREIGN KEY(uuid) REFERENCES cards(card_uuid) DEFERRABLE INITIALLY DEFERRED)");
    }
    ledger().quickCheck();
    EXPECT_TRUE(journalLines().contains(QString::fromUtf8("LEDGER · sync-outbox migration rolled back — will retry next open")))
        << journalLines().join('\n').toStdString();
    // After a commit fails on a deferred constraint, SQLite keeps the transaction open, so it
    // needs an explicit rollback. The BEGIN below would fail if that had been left out.
    EXPECT_FALSE(FileLedgerTestAccess::inTransaction(ledger()));
    EXPECT_TRUE(FileLedgerTestAccess::exec(ledger(), "BEGIN IMMEDIATE"));
    EXPECT_TRUE(FileLedgerTestAccess::exec(ledger(), "ROLLBACK"));
    SqlDatabase db = openRaw(dbPath());
    EXPECT_EQ(intOf(db, "PRAGMA user_version"), 3);
    EXPECT_EQ(intOf(db, "SELECT COUNT(*) FROM local_sync_outbox"), 0);
}

TEST_F(LedgerFixture, RandomBytesAreDamaged)
{
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The fixed seed gives the same bytes in each run, so the outcome cannot change by chance.
    QRandomGenerator gen(8);
    QByteArray bytes(8192, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(gen.bounded(256));
    f.write(bytes);
    f.close();
    const auto verdict = ledger().quickCheck();
    EXPECT_EQ(verdict.kind, FileLedger::Integrity::Kind::damaged);
    EXPECT_EQ(verdict.text, SqlDatabase::errorText(SQLITE_NOTADB));
    EXPECT_FALSE(ledger().isHealthy());
}

TEST_F(LedgerFixture, UnopenableFileIsUnanswered)
{
    // SQLite can create a missing file but not a missing folder. No content was read, so the
    // verdict is unanswered and not damaged.
    FileLedger l(dir.path() + "/no/such/folder/ledger.sqlite");
    const auto verdict = l.quickCheck();
    EXPECT_EQ(verdict.kind, FileLedger::Integrity::Kind::unanswered);
    EXPECT_EQ(verdict.text, "the file could not be opened");
    EXPECT_TRUE(errorLines().contains("ledger: open failed at " + dir.path() + "/no/such/folder/ledger.sqlite"));
}

TEST_F(LedgerFixture, RunRefusesAStatementThatYieldsARowAndLogsOnlyFortyCharacters)
{
    // The run helper is for statements without a result, so a returned row counts as failure. The
    // logged text ends after 40 characters of the statement, here within the word "that".
    EXPECT_FALSE(FileLedgerTestAccess::run(ledger(), "SELECT 1 AS a_rather_long_column_name_that_goes_on", {}));
    EXPECT_TRUE(errorLines().contains(QString::fromUtf8("ledger: step failed — SELECT 1 AS a_rather_long_column_name_th")))
        << errorLines().join('\n').toStdString();
    EXPECT_FALSE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO no_such_table_with_a_long_name VALUES(1)"));
    const QString last = errorLines().last();
    // Only the end of the line is compared: the dash and the first 40 characters of the statement.
    EXPECT_TRUE(last.endsWith(QString::fromUtf8(" — INSERT INTO no_such_table_with_a_long_na"))) << last.toStdString();
}

TEST_F(LedgerFixture, SnapshotToAPathWithAnApostrophe)
{
    ASSERT_TRUE(FileLedgerTestAccess::exec(ledger(), "INSERT INTO cards(card_uuid,label) VALUES('C','it''s')"));
    // An apostrophe would end a quoted SQL string early if the path were placed in a statement
    // unescaped.
    const QString target = dir.path() + "/o'clock copy.sqlite";
    QFile stale(target);
    // The target already exists with other content, and the snapshot has to replace it.
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();
    ASSERT_TRUE(ledger().snapshot(target));
    SqlDatabase db = openRaw(target);
    EXPECT_EQ(textOf(db, "SELECT label FROM cards"), "it's");
    EXPECT_FALSE(ledger().snapshot(dir.path() + "/missing folder/x.sqlite"));
}

TEST_F(LedgerFixture, WithStoreClosedCountsOneGenerationAndTheNextOperationReopens)
{
    // Opens the store first, so that there is something to close and the generation is read from a
    // settled state.
    ledger().quickCheck();
    const qint64 before = ledger().documentGeneration();
    // The body runs under the store lock, so it may only touch the file.
    const int answer = ledger().withStoreClosed([&] { return QFile::exists(dbPath()) ? 7 : 0; });
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(ledger().documentGeneration(), before + 1);
    EXPECT_FALSE(FileLedgerTestAccess::isOpen(ledger()));
    // No explicit opening is needed; the question itself brings the store back.
    EXPECT_TRUE(ledger().isHealthy());
    EXPECT_TRUE(FileLedgerTestAccess::isOpen(ledger()));
    ledger().close();
    // A plain close does not count as a new generation, unlike withStoreClosed.
    EXPECT_EQ(ledger().documentGeneration(), before + 1);
}
