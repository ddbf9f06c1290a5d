/*
 * Gives the ledger tests raw SQL access to store files, builds history files at a chosen schema
 * version, and holds the fixture's set-up and clean-up. The raw helpers open their own connection,
 * so a test can prepare or inspect a file without going through the store. Fixture files start
 * from the first tables, gain each version's step in turn, and then get a few rows that fit the
 * columns of that version. The fixture ties the temporary folder, the store object and the
 * collected error lines to the life of one test.
 */
#include "LedgerTestSupport.h"

#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"

#include <QFile>

#include <sqlite3.h>

namespace tolvane {

namespace LedgerTest {

// A failed open is recorded but the object is still returned, so the caller's next statement fails
// as well. The 100 ms timeout makes a locked file show up as an error soon, instead of holding up
// the test.
SqlDatabase openRaw(const QString& path)
{
    SqlDatabase db;
    EXPECT_EQ(db.open(path), SQLITE_OK);
    db.setBusyTimeout(100);
    return db;
}

// A fatal assertion returns from this function only. The caller carries on after a failed
// statement unless it checks for the failure itself.
void execRaw(SqlDatabase& db, const QString& sql)
{
    QString message;
    const int rc = db.exec(sql, &message);
    ASSERT_EQ(rc, SQLITE_OK) << sql.toStdString() << " — " << message.toStdString();
}

// Reads the first column of the first row. -1 stands for a statement that didn't prepare or gave
// no row, so a stored -1 can't be told from it.
qint64 intOf(SqlDatabase& db, const QString& sql)
{
    SqlStatement st = db.prepare(sql);
    EXPECT_TRUE(st.isValid()) << sql.toStdString() << " — " << db.errorMessage().toStdString();
    if (!st.isValid() || st.step() != SQLITE_ROW)
        return -1;
    return st.integer(0);
}

// The markers keep three results apart that would otherwise all look empty: no row, a NULL, and an
// empty string.
QString textOf(SqlDatabase& db, const QString& sql)
{
    SqlStatement st = db.prepare(sql);
    EXPECT_TRUE(st.isValid()) << sql.toStdString();
    if (!st.isValid() || st.step() != SQLITE_ROW)
        return QStringLiteral("<no row>");
    return st.isNull(0) ? QStringLiteral("<null>") : st.text(0);
}

// The loop ends at anything other than a row, so an error while stepping gives a shorter list, not
// a failure.
QStringList columnOf(SqlDatabase& db, const QString& sql)
{
    QStringList out;
    SqlStatement st = db.prepare(sql);
    EXPECT_TRUE(st.isValid()) << sql.toStdString();
    while (st.isValid() && st.step() == SQLITE_ROW)
        out << (st.isNull(0) ? QStringLiteral("<null>") : st.text(0));
    return out;
}

// Gives the sorted object names first, then one line for each table with name, type, not-null flag
// and key position of its columns. The cards table starts "cards: card_uuid TEXT 0 1, label TEXT 0
// 0". Two files with equal lists agree in these points, but the SQL text of indexes and triggers
// is not compared.
QStringList schemaOf(const QString& path)
{
    SqlDatabase db = openRaw(path);
    // The filter drops names SQLite makes itself, such as sqlite_sequence, which comes with the
    // AUTOINCREMENT column of sessions.
    QStringList out = columnOf(db, QStringLiteral(
        "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    const QStringList tables = columnOf(db, QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const QString& t : tables) {
        SqlStatement st = db.prepare(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"));
        st.bind({SqlBind::t(t)});
        QStringList cols;
        while (st.step() == SQLITE_ROW)
            cols << QStringLiteral("%1 %2 %3 %4").arg(st.text(0), st.text(1)).arg(st.integer(2)).arg(st.integer(3));
        out << t + QStringLiteral(": ") + cols.join(QStringLiteral(", "));
    }
    return out;
}

namespace {

// The tables as the first builds made them, before any migration step.
const char* const originalSchema[] = {
    "CREATE TABLE cards (card_uuid TEXT PRIMARY KEY, label TEXT, kind TEXT, first_seen INTEGER, last_seen INTEGER)",
    "CREATE TABLE sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, card_uuid TEXT NOT NULL, started INTEGER, ended INTEGER, verdict TEXT, files INTEGER, bytes INTEGER, app_build TEXT, machine TEXT)",
    "CREATE TABLE files (session_id INTEGER NOT NULL, card_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, size INTEGER NOT NULL, xxhash64 TEXT, status TEXT, already INTEGER, dest_names TEXT)",
    "CREATE INDEX idx_files_card_path ON files(card_uuid, rel_path, size)",
    "CREATE INDEX idx_files_card_hash ON files(card_uuid, xxhash64)",
    "CREATE TABLE card_registry (card_key TEXT PRIMARY KEY, label TEXT, kind TEXT)",
    "CREATE TABLE card_sessions (uuid TEXT PRIMARY KEY, card_key TEXT NOT NULL, job_id TEXT, date INTEGER, files INTEGER, bytes INTEGER, complete INTEGER, client TEXT, project TEXT, dests TEXT, drives TEXT)",
    "CREATE INDEX idx_card_sessions_key ON card_sessions(card_key)",
    "CREATE TABLE sightings (uuid TEXT PRIMARY KEY, at INTEGER NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL, label TEXT, mbs INTEGER, machine TEXT)",
    "CREATE INDEX idx_sightings_key ON sightings(key, at)",
    "CREATE TABLE local_open_run_files (job_id TEXT NOT NULL, card_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, size INTEGER NOT NULL, hash TEXT)",
    "CREATE INDEX idx_open_run_files_card ON local_open_run_files(card_uuid)",
    "CREATE TABLE deliveries (session_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, dest_volume_uuid TEXT, dest_name TEXT, delivered_path TEXT, size INTEGER, xxhash64 TEXT, status TEXT)",
    "CREATE INDEX idx_deliveries_session ON deliveries(session_uuid)",
    "CREATE INDEX idx_deliveries_drive ON deliveries(dest_volume_uuid, delivered_path)",
    "CREATE TABLE run_devices (session_uuid TEXT NOT NULL, role TEXT, volume_uuid TEXT, label TEXT, hardware_serial TEXT, model TEXT, vendor TEXT, connection TEXT, capacity INTEGER, filesystem TEXT, format_date INTEGER)",
    "CREATE INDEX idx_run_devices_session ON run_devices(session_uuid)",
    "CREATE INDEX idx_run_devices_volume ON run_devices(volume_uuid)",
    "CREATE TABLE file_facts (session_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, capture_at INTEGER, capture_tz TEXT, capture_source TEXT)",
    "CREATE INDEX idx_file_facts_session ON file_facts(session_uuid)",
    "CREATE TABLE screenings (uuid TEXT PRIMARY KEY, session_uuid TEXT NOT NULL, at INTEGER NOT NULL, checked INTEGER, skipped INTEGER, decoded INTEGER, faults INTEGER)",
    "CREATE INDEX idx_screenings_session ON screenings(session_uuid)",
    "CREATE TABLE clip_checks (screening_uuid TEXT NOT NULL, name TEXT NOT NULL, is_fault INTEGER, note TEXT)",
    "CREATE INDEX idx_clip_checks_screening ON clip_checks(screening_uuid)",
    "CREATE TRIGGER sync_queue_check AFTER INSERT ON screenings BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('check', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
    "CREATE TABLE run_records (job_id TEXT PRIMARY KEY, started INTEGER, body BLOB NOT NULL)",
    "CREATE TABLE reliability_entries (job_id TEXT PRIMARY KEY, started INTEGER, body BLOB NOT NULL)",
    "CREATE TABLE patrols (uuid TEXT PRIMARY KEY, volume_uuid TEXT NOT NULL, drive_name TEXT, at INTEGER NOT NULL, known INTEGER, machine TEXT)",
    "CREATE INDEX idx_patrols_volume ON patrols(volume_uuid, at)",
    "CREATE TABLE patrol_checks (patrol_uuid TEXT NOT NULL, volume_uuid TEXT NOT NULL, at INTEGER NOT NULL, rel_path TEXT NOT NULL, size INTEGER, expected TEXT, result TEXT NOT NULL)",
    "CREATE INDEX idx_patrol_checks_volume ON patrol_checks(volume_uuid, rel_path, at)",
    "CREATE TRIGGER sync_queue_patrol AFTER INSERT ON patrols BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('patrol', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
    "CREATE TABLE local_sync_retry (record_name TEXT PRIMARY KEY, at INTEGER)",
    "CREATE TABLE local_open_runs (job_id TEXT PRIMARY KEY, media_key TEXT NOT NULL, label TEXT, started INTEGER, dests TEXT, files INTEGER)",
};

// What each version added, as the builds of that version wrote it.
QStringList stepSchema(int version)
{
    // Each case holds its own step alone, so a version 4 file needs steps 2, 3 and 4 in turn.
    // Later steps build on earlier ones: the run trigger of step 4 reads the uuid column that step
    // 2 adds to sessions. Version 1 is the original schema and has no case.
    switch (version) {
    case 2:
        // SQLite lets a unique index hold many NULLs, so rows can go in without a uuid and get one
        // later.
        return {"ALTER TABLE sessions ADD COLUMN uuid TEXT", "ALTER TABLE files ADD COLUMN uuid TEXT",
                "ALTER TABLE files ADD COLUMN session_uuid TEXT",
                "CREATE UNIQUE INDEX idx_sessions_uuid ON sessions(uuid)",
                "CREATE UNIQUE INDEX idx_files_uuid ON files(uuid)"};
    case 3:
        return {"ALTER TABLE files ADD COLUMN hash_algorithm TEXT", "ALTER TABLE files ADD COLUMN hash_version INTEGER"};
    case 4:
        // These three triggers fire on insert, and only for a row that already has its uuid. A
        // uuid set by a later UPDATE queues nothing.
        return {"CREATE TABLE local_sync_outbox (kind TEXT NOT NULL, uuid TEXT NOT NULL, queued INTEGER, PRIMARY KEY(kind, uuid))",
                "CREATE TRIGGER sync_queue_run AFTER INSERT ON sessions WHEN NEW.uuid IS NOT NULL BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('run', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
                "CREATE TRIGGER sync_queue_visit AFTER INSERT ON card_sessions WHEN NEW.uuid IS NOT NULL BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('visit', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
                "CREATE TRIGGER sync_queue_sighting AFTER INSERT ON sightings WHEN NEW.uuid IS NOT NULL BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('sighting', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END"};
    case 5: return {"ALTER TABLE card_sessions ADD COLUMN machine TEXT"};
    case 6: return {"ALTER TABLE sessions ADD COLUMN origin TEXT"};
    case 7: return {"ALTER TABLE sessions ADD COLUMN job_id TEXT", "ALTER TABLE sessions ADD COLUMN settings TEXT"};
    case 8: return {"ALTER TABLE files ADD COLUMN quick_print TEXT", "CREATE INDEX idx_files_size ON files(size)"};
    case 9:
        return {"CREATE TABLE content_prints (size INTEGER NOT NULL, xxhash64 TEXT NOT NULL, quick_print TEXT NOT NULL, learned_from TEXT, at INTEGER)",
                "CREATE UNIQUE INDEX idx_content_prints ON content_prints(size, xxhash64)"};
    case 10:
        return {"ALTER TABLE content_prints ADD COLUMN proven INTEGER",
                "CREATE TABLE learn_walks (volume_uuid TEXT PRIMARY KEY, at INTEGER NOT NULL, papers INTEGER, learned INTEGER, left_unproven INTEGER)",
                "CREATE TABLE file_media (uuid TEXT PRIMARY KEY, job_id TEXT NOT NULL, rel_path TEXT NOT NULL, size INTEGER NOT NULL, xxhash64 TEXT, role TEXT, container TEXT, duration_sec REAL, width INTEGER, height INTEGER, fps REAL, codec TEXT, audio_channels INTEGER, capture_at INTEGER, capture_tz TEXT, capture_source TEXT, camera_model TEXT, camera_serial TEXT, recorded_at INTEGER NOT NULL)",
                "CREATE INDEX idx_file_media_job ON file_media(job_id, rel_path)",
                "CREATE INDEX idx_file_media_content ON file_media(size, xxhash64)",
                "CREATE INDEX idx_file_media_capture ON file_media(capture_at)"};
    default: return {};
    }
}

} // namespace

// Tables, rows and version number are written in one transaction. From version 4 on, the triggers
// also run during the inserts and leave rows in local_sync_outbox: two visits and one sighting.
void makeFixture(const QString& path, int version, bool withHealMarker)
{
    SqlDatabase db = openRaw(path);
    // This must come before BEGIN, as SQLite can't switch to WAL inside a transaction. The mode is
    // kept in the file, so the store finds it in WAL as well.
    execRaw(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    execRaw(db, QStringLiteral("BEGIN"));
    // Two of these triggers, for screenings and patrols, name local_sync_outbox, which only step 4
    // creates. SQLite looks that table up when the trigger fires, so creating them works, and no
    // row is added here to either table.
    for (const char* s : originalSchema)
        execRaw(db, QString::fromUtf8(s));
    // Version 1 runs no step; version 3 runs 2, then 3. The order matters, because later steps
    // alter tables made by earlier ones.
    for (int v = 2; v <= version; ++v)
        for (const QString& s : stepSchema(v))
            execRaw(db, s);

    // One card with a run of two files (one hashed, one not) and a visit.
    const bool uuids = version >= 2;
    execRaw(db, QStringLiteral("INSERT INTO cards VALUES('CARD-1','A001','sd',100,200)"));
    // Columns are named because the steps add more to sessions, and a bare VALUES list would then
    // no longer fit. In the new file the two runs get ids 1 and 2, and both files below point to
    // run 1.
    execRaw(db, QStringLiteral("INSERT INTO sessions(card_uuid,started,ended,verdict,files,bytes,app_build,machine) "
                               "VALUES('CARD-1',100,200,'COPY VERIFIED',2,30,'7','mac')"));
    execRaw(db, QStringLiteral("INSERT INTO sessions(card_uuid,started,ended,verdict,files,bytes,app_build,machine) "
                               "VALUES('CARD-1',300,400,'STOPPED',0,0,'7','mac')"));
    execRaw(db, QStringLiteral("INSERT INTO files(session_id,card_uuid,rel_path,size,xxhash64,status,already,dest_names) "
                               "VALUES(1,'CARD-1','A/1.MOV',10,'0123456789abcdef','verified',0,'X')"));
    execRaw(db, QStringLiteral("INSERT INTO files(session_id,card_uuid,rel_path,size,xxhash64,status,already,dest_names) "
                               "VALUES(1,'CARD-1','A/2.MOV',20,'','flagged',0,'X')"));
    // Gives SESSION-1 and SESSION-2, and FILE-1 and FILE-2, both files belonging to SESSION-1. As
    // the uuids arrive by UPDATE, the run trigger stays silent and neither run is queued.
    if (uuids) {
        execRaw(db, QStringLiteral("UPDATE sessions SET uuid = 'SESSION-' || id"));
        execRaw(db, QStringLiteral("UPDATE files SET uuid = 'FILE-' || rowid, session_uuid = 'SESSION-' || session_id"));
    }
    // Only A/1.MOV has a hash and gets the algorithm; A/2.MOV, with an empty hash, keeps NULL in
    // both columns.
    if (version >= 3)
        execRaw(db, QStringLiteral("UPDATE files SET hash_algorithm='xxh64', hash_version=1 WHERE xxhash64 != ''"));
    // Four keys close to each other: two begin with cam:test60 if case is ignored, cam:TEST6 stops
    // one character short, and x-cam:TEST60 holds the text but doesn't begin with it. They tell a
    // match on the prefix from an exact match or a match anywhere.
    execRaw(db, QStringLiteral("INSERT INTO card_registry VALUES('cam:TEST60-A','t','cam')"));
    execRaw(db, QStringLiteral("INSERT INTO card_registry VALUES('CAM:test60b','t','cam')"));
    execRaw(db, QStringLiteral("INSERT INTO card_registry VALUES('cam:TEST6','t','cam')"));
    execRaw(db, QStringLiteral("INSERT INTO card_registry VALUES('x-cam:TEST60','t','cam')"));
    // Both visits carry the job id J1 but different card keys. cam:test60-Z, the key of the
    // second, has no row in card_registry.
    execRaw(db, QStringLiteral("INSERT INTO card_sessions(uuid,card_key,job_id,date,files,bytes,complete,dests) "
                               "VALUES('VISIT-1','cam:TEST6','J1',150,2,30,1,'[]')"));
    execRaw(db, QStringLiteral("INSERT INTO card_sessions(uuid,card_key,job_id,date,files,bytes,complete,dests) "
                               "VALUES('VISIT-2','cam:test60-Z','J1',160,2,30,1,'[]')"));
    // Seven bare values are enough at any version, since no step adds a column to sightings.
    execRaw(db, QStringLiteral("INSERT INTO sightings VALUES('SIGHT-1',170,'card','cam:TEST6','A001',90,'mac')"));
    if (withHealMarker)
        execRaw(db, QStringLiteral("INSERT INTO card_registry VALUES('tp:test60-healed','','')"));
    // The table exists from version 9. Naming the columns lets the same insert work at version 10,
    // where proven is added and stays NULL.
    if (version >= 9)
        execRaw(db, QStringLiteral("INSERT INTO content_prints(size,xxhash64,quick_print,learned_from,at) VALUES(10,'0123456789abcdef','qp1:00000000000000aa','drive:X',50)"));
    if (version >= 10)
        execRaw(db, QStringLiteral("INSERT INTO file_media(uuid,job_id,rel_path,size,recorded_at) VALUES('M-1','J1','A/1.MOV',10,60)"));
    execRaw(db, QStringLiteral("PRAGMA user_version = %1").arg(version));
    execRaw(db, QStringLiteral("COMMIT"));
}

} // namespace LedgerTest

// If the folder couldn't be made, the fatal assertion ends set-up and gtest skips the test body,
// but TearDown still runs.
void LedgerFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    SupportFolder::setPath(dir.path());
    // Error lines may come from another thread, hence the lock. The observer holds a pointer to
    // this fixture, so it must be taken off before the fixture goes.
    FileLedger::setErrorLogObserver([this](const QString& line) {
        std::lock_guard g(errorsLock);
        errors << line;
    });
}

// The observer goes first, so lines logged while the store closes are not collected. The log is
// drained last, while the temporary folder still exists: dir is removed only when the fixture
// itself is destroyed.
void LedgerFixture::TearDown()
{
    FileLedger::setErrorLogObserver({});
    ledger_.reset();
    TPLog::drain();
}

// The store is made on first use, so a test can put a prepared file at dbPath() before calling
// this.
FileLedger& LedgerFixture::ledger()
{
    if (!ledger_)
        ledger_ = std::make_unique<FileLedger>(dbPath());
    return *ledger_;
}

// The new object is built before the old one is destroyed, so for a moment two exist on the same
// file. References taken from ledger() before this call end here, and a pointer handed to
// Ledger::setStore has to be set again.
void LedgerFixture::reopen()
{
    ledger_ = std::make_unique<FileLedger>(dbPath());
}

// Draining first brings pending lines into the file. Each line loses its first word and the space
// after it, so tests compare only the rest; a line with no space is kept whole. A journal that
// can't be opened reads as empty.
QStringList LedgerFixture::journalLines()
{
    TPLog::drain();
    QFile f(TPLog::journalPath());
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        const int space = text.indexOf(QLatin1Char(' '));
        out << (space >= 0 ? text.mid(space + 1) : text);
    }
    return out;
}

// Returns a copy made under the lock, so the caller can go through it while more lines arrive.
QStringList LedgerFixture::errorLines()
{
    std::lock_guard g(errorsLock);
    return errors;
}

} // namespace tolvane
