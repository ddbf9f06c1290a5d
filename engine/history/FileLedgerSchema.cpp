#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <sqlite3.h>

namespace tolvane {

namespace {

// Run at every opening, in this order; each finds its object in place after
// the first time.
const char* const baseStatements[] = {
    "CREATE TABLE IF NOT EXISTS cards (\n    card_uuid TEXT PRIMARY KEY, label TEXT, kind TEXT,\n    first_seen INTEGER, last_seen INTEGER)",
    "CREATE TABLE IF NOT EXISTS sessions (\n    id INTEGER PRIMARY KEY AUTOINCREMENT, card_uuid TEXT NOT NULL,\n    started INTEGER, ended INTEGER, verdict TEXT,\n    files INTEGER, bytes INTEGER, app_build TEXT, machine TEXT)",
    "CREATE TABLE IF NOT EXISTS files (\n    session_id INTEGER NOT NULL, card_uuid TEXT NOT NULL,\n    rel_path TEXT NOT NULL, size INTEGER NOT NULL,\n    xxhash64 TEXT, status TEXT, already INTEGER, dest_names TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_files_card_path ON files(card_uuid, rel_path, size)",
    "CREATE INDEX IF NOT EXISTS idx_files_card_hash ON files(card_uuid, xxhash64)",
    "CREATE TABLE IF NOT EXISTS card_registry (\n    card_key TEXT PRIMARY KEY, label TEXT, kind TEXT)",
    "CREATE TABLE IF NOT EXISTS card_sessions (\n    uuid TEXT PRIMARY KEY, card_key TEXT NOT NULL, job_id TEXT,\n    date INTEGER, files INTEGER, bytes INTEGER, complete INTEGER,\n    client TEXT, project TEXT, dests TEXT, drives TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_card_sessions_key ON card_sessions(card_key)",
    "CREATE TABLE IF NOT EXISTS sightings (\n    uuid TEXT PRIMARY KEY, at INTEGER NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,\n    label TEXT, mbs INTEGER, machine TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_sightings_key ON sightings(key, at)",
    "CREATE TABLE IF NOT EXISTS local_open_run_files (\n    job_id TEXT NOT NULL, card_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, size INTEGER NOT NULL, hash TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_open_run_files_card ON local_open_run_files(card_uuid)",
    "CREATE TABLE IF NOT EXISTS deliveries (\n    session_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, dest_volume_uuid TEXT, dest_name TEXT,\n    delivered_path TEXT, size INTEGER, xxhash64 TEXT, status TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_deliveries_session ON deliveries(session_uuid)",
    "CREATE INDEX IF NOT EXISTS idx_deliveries_drive ON deliveries(dest_volume_uuid, delivered_path)",
    "CREATE TABLE IF NOT EXISTS run_devices (\n    session_uuid TEXT NOT NULL, role TEXT, volume_uuid TEXT, label TEXT, hardware_serial TEXT, model TEXT,\n    vendor TEXT, connection TEXT, capacity INTEGER, filesystem TEXT, format_date INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_run_devices_session ON run_devices(session_uuid)",
    "CREATE INDEX IF NOT EXISTS idx_run_devices_volume ON run_devices(volume_uuid)",
    "CREATE TABLE IF NOT EXISTS file_facts (\n    session_uuid TEXT NOT NULL, rel_path TEXT NOT NULL, capture_at INTEGER, capture_tz TEXT, capture_source TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_file_facts_session ON file_facts(session_uuid)",
    "CREATE TABLE IF NOT EXISTS screenings (\n    uuid TEXT PRIMARY KEY, session_uuid TEXT NOT NULL, at INTEGER NOT NULL,\n    checked INTEGER, skipped INTEGER, decoded INTEGER, faults INTEGER)",
    "CREATE INDEX IF NOT EXISTS idx_screenings_session ON screenings(session_uuid)",
    "CREATE TABLE IF NOT EXISTS clip_checks (screening_uuid TEXT NOT NULL, name TEXT NOT NULL, is_fault INTEGER, note TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_clip_checks_screening ON clip_checks(screening_uuid)",
    "CREATE TRIGGER IF NOT EXISTS sync_queue_check AFTER INSERT ON screenings\nBEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('check', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
    "CREATE TABLE IF NOT EXISTS run_records (job_id TEXT PRIMARY KEY, started INTEGER, body BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS reliability_entries (job_id TEXT PRIMARY KEY, started INTEGER, body BLOB NOT NULL)",
    "CREATE TABLE IF NOT EXISTS patrols (\n    uuid TEXT PRIMARY KEY, volume_uuid TEXT NOT NULL, drive_name TEXT, at INTEGER NOT NULL, known INTEGER, machine TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_patrols_volume ON patrols(volume_uuid, at)",
    "CREATE TABLE IF NOT EXISTS patrol_checks (\n    patrol_uuid TEXT NOT NULL, volume_uuid TEXT NOT NULL, at INTEGER NOT NULL, rel_path TEXT NOT NULL,\n    size INTEGER, expected TEXT, result TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_patrol_checks_volume ON patrol_checks(volume_uuid, rel_path, at)",
    "CREATE TRIGGER IF NOT EXISTS sync_queue_patrol AFTER INSERT ON patrols\nBEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('patrol', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
    "CREATE TABLE IF NOT EXISTS local_sync_retry (record_name TEXT PRIMARY KEY, at INTEGER)",
    "CREATE TABLE IF NOT EXISTS local_open_runs (\n    job_id TEXT PRIMARY KEY, media_key TEXT NOT NULL, label TEXT,\n    started INTEGER, dests TEXT, files INTEGER)",
};

// Fires only when proven is set to 1 and queues the print under the form printKey gives: size 1024
// with hash ab12 becomes 1024·ab12. It sits apart from the base statements because content_prints
// exists only after the learned-print step.
const char* const printTrigger =
    "CREATE TRIGGER IF NOT EXISTS sync_queue_print AFTER UPDATE OF proven ON content_prints WHEN NEW.proven = 1\n"
    "BEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('print', CAST(NEW.size AS TEXT) || '·' || NEW.xxhash64, CAST(strftime('%s','now') AS INTEGER)); END";

QString sql(const char* text)
{
    // The print trigger holds a middle dot, which is two bytes in UTF-8 and would turn into two
    // characters if read as Latin-1.
    return QString::fromUtf8(text);
}

} // namespace

void FileLedger::createSchema()
{
    // Some triggers here name local_sync_outbox before the sync-outbox step has created it. SQLite
    // looks up the tables of a trigger body when the trigger fires, not when it is created, so
    // this order works.
    for (const char* statement : baseStatements)
        exec(sql(statement));
    heal();
    // A new database has version 0 and takes each step in turn, ending at 11. One at 7 skips the
    // first lines and starts with quick-print. When a step fails the version stays put and no
    // later step matches it, so the rest wait for the next opening.
    migrate(2, true, 2, QStringLiteral("UUID"), &FileLedger::migrateUUID);
    migrate(2, false, 3, QStringLiteral("fingerprint-label"), &FileLedger::migrateFingerprintLabel);
    migrate(3, false, 4, QStringLiteral("sync-outbox"), &FileLedger::migrateSyncOutbox);
    migrate(4, false, 5, QStringLiteral("visit-machine"), &FileLedger::migrateVisitMachine);
    migrate(5, false, 6, QStringLiteral("origin"), &FileLedger::migrateOrigin);
    migrate(6, false, 7, QStringLiteral("register"), &FileLedger::migrateRegister);
    migrate(7, false, 8, QStringLiteral("quick-print"), &FileLedger::migrateQuickPrint);
    migrate(8, false, 9, QStringLiteral("learned-print"), &FileLedger::migrateLearnedPrint);
    migrate(9, false, 10, QStringLiteral("v10"), &FileLedger::migrateV10);
    // A further step goes below this one and needs version 11, the number set here; a gap in the
    // numbers would break the chain.
    migrate(10, false, 11, QStringLiteral("v11"), &FileLedger::migrateV11);
    exec(sql(printTrigger));
}

// Does its deletes once per database. A row in card_registry marks them as done, independent of
// user_version, so the migration chain is not touched.
void FileLedger::heal()
{
    bool healed = false;
    query(QStringLiteral("SELECT 1 FROM card_registry WHERE card_key='tp:test60-healed'"), {},
          [&](const SqlStatement&) { healed = true; });
    if (healed)
        return;
    // Each runs on its own: the marker goes in even when a delete failed, so
    // a half-done heal is not repeated.
    exec(QStringLiteral("DELETE FROM card_registry WHERE card_key LIKE 'cam:TEST60%'"));
    exec(QStringLiteral("DELETE FROM card_sessions WHERE card_key LIKE 'cam:TEST60%'"));
    // The key starts with tp: and so does not match the delete patterns above.
    exec(QStringLiteral("INSERT OR IGNORE INTO card_registry(card_key, label, kind) VALUES('tp:test60-healed','','')"));
}

// A database that was never given a version reports 0. No value means the query gave no row at
// all, a case migrate treats separately.
std::optional<qint64> FileLedger::userVersion()
{
    std::optional<qint64> version;
    query(QStringLiteral("PRAGMA user_version"), {}, [&](const SqlStatement& st) { version = st.integer(0); });
    return version;
}

// SQLite has no IF NOT EXISTS for ADD COLUMN, so the table is asked first. This lets a step run on
// a database that already has the column. A column added here is NULL in existing rows.
bool FileLedger::addColumnIfMissing(const QString& table, const QString& column, const QString& type)
{
    bool present = false;
    query(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ?"), {Bind::t(table), Bind::t(column)},
          [&](const SqlStatement&) { present = true; });
    if (present)
        return true;
    // Table, column and type are constants of this file, never outside text.
    return exec(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" ADD COLUMN ") + column + QLatin1Char(' ') + type);
}

// Runs body when the stored version calls for it, then stores the number in sets. With
// alsoWhenUnknown, a version below needs is due, and so is an unreadable one; otherwise only an
// exact match is. For needs 2, the first form accepts 0, 1 or unknown, the second only 2.
void FileLedger::migrate(int needs, bool alsoWhenUnknown, int sets, const QString& word, MigrationBody body)
{
    const std::optional<qint64> version = userVersion();
    bool due = false;
    if (!version)
        due = alsoWhenUnknown;
    else if (alsoWhenUnknown)
        due = *version < needs;
    else
        due = *version == needs;
    if (!due)
        return;

    // IMMEDIATE asks for the write lock at the start, so a database busy with another writer shows
    // up here, before any change is made.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        TPLog::journal(QStringLiteral("LEDGER · %1 migration: busy — will retry next open").arg(word));
        return;
    }
    bool ok = (this->*body)();
    if (ok)
        ok = exec(QStringLiteral("PRAGMA user_version = %1").arg(sets));
    // A commit that fails (a deferred constraint, an I/O error) would leave
    // the connection inside the transaction and make every later write fail,
    // so it is rolled back like any other failure of the step.
    if (ok)
        ok = exec(QStringLiteral("COMMIT"));
    if (!ok) {
        // SQLite ends the transaction by itself after some errors, and a ROLLBACK outside a
        // transaction would be an error of its own.
        if (db_.inTransaction())
            exec(QStringLiteral("ROLLBACK"));
        TPLog::journal(QStringLiteral("LEDGER · %1 migration rolled back — will retry next open").arg(word));
    }
}

bool FileLedger::migrateUUID()
{
    bool ok = true;
    // The call stands left of && ok, so later statements still run after a failure, while one
    // false keeps ok false and makes migrate roll everything back.
    ok = addColumnIfMissing(QStringLiteral("sessions"), QStringLiteral("uuid"), QStringLiteral("TEXT")) && ok;
    ok = addColumnIfMissing(QStringLiteral("files"), QStringLiteral("uuid"), QStringLiteral("TEXT")) && ok;
    ok = addColumnIfMissing(QStringLiteral("files"), QStringLiteral("session_uuid"), QStringLiteral("TEXT")) && ok;

    std::vector<qint64> ids;
    // Ids are read in full before the updates, so no row changes while the SELECT is still
    // stepping through the same table.
    query(QStringLiteral("SELECT id FROM sessions WHERE uuid IS NULL"), {},
          [&](const SqlStatement& st) { ids.push_back(st.integer(0)); });
    bool loop = true;
    for (qint64 id : ids) {
        if (!run(QStringLiteral("UPDATE sessions SET uuid = ? WHERE id = ?"), {Bind::t(newUuidText()), Bind::i(id)})) {
            loop = false;
            break;
        }
    }
    ok = loop && ok;

    // Has to follow the loop above, because it copies the uuids given there. A file row whose
    // session_id matches no session keeps NULL.
    ok = exec(QStringLiteral("UPDATE files SET session_uuid = (SELECT uuid FROM sessions WHERE sessions.id = files.session_id) WHERE session_uuid IS NULL")) && ok;

    std::vector<qint64> rowids;
    query(QStringLiteral("SELECT rowid FROM files WHERE uuid IS NULL"), {},
          [&](const SqlStatement& st) { rowids.push_back(st.integer(0)); });
    loop = true;
    for (qint64 rowid : rowids) {
        if (!run(QStringLiteral("UPDATE files SET uuid = ? WHERE rowid = ?"), {Bind::t(newUuidText()), Bind::i(rowid)})) {
            loop = false;
            break;
        }
    }
    ok = loop && ok;

    // Built once the rows have their uuids. Two equal uuids would make this fail and undo the
    // step, while NULLs do not clash in a unique SQLite index.
    ok = exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_sessions_uuid ON sessions(uuid)")) && ok;
    ok = exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_files_uuid ON files(uuid)")) && ok;
    return ok;
}

bool FileLedger::migrateFingerprintLabel()
{
    bool ok = true;
    ok = addColumnIfMissing(QStringLiteral("files"), QStringLiteral("hash_algorithm"), QStringLiteral("TEXT")) && ok;
    ok = addColumnIfMissing(QStringLiteral("files"), QStringLiteral("hash_version"), QStringLiteral("INTEGER")) && ok;
    // Labels the hashes stored before these columns existed. Rows without a hash stay unlabelled.
    ok = run(QStringLiteral("UPDATE files SET hash_algorithm = ?, hash_version = ?\nWHERE hash_algorithm IS NULL AND xxhash64 IS NOT NULL AND xxhash64 != ''"),
             {Bind::t(QStringLiteral("xxh64")), Bind::i(1)}) && ok;
    return ok;
}

bool FileLedger::migrateSyncOutbox()
{
    // The table comes first because the inserts at the end write to it. The triggers cover new
    // rows, and those last three statements queue the rows already there. The key on kind and
    // uuid, with OR IGNORE, holds an item to one entry however often it is queued. The uuid column
    // of sessions comes from the UUID step.
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS local_sync_outbox (\n    kind TEXT NOT NULL, uuid TEXT NOT NULL, queued INTEGER, PRIMARY KEY(kind, uuid))",
        "CREATE TRIGGER IF NOT EXISTS sync_queue_run AFTER INSERT ON sessions WHEN NEW.uuid IS NOT NULL\nBEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('run', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
        "CREATE TRIGGER IF NOT EXISTS sync_queue_visit AFTER INSERT ON card_sessions WHEN NEW.uuid IS NOT NULL\nBEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('visit', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
        "CREATE TRIGGER IF NOT EXISTS sync_queue_sighting AFTER INSERT ON sightings WHEN NEW.uuid IS NOT NULL\nBEGIN INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) VALUES('sighting', NEW.uuid, CAST(strftime('%s','now') AS INTEGER)); END",
        "INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) SELECT 'run', uuid, ended FROM sessions WHERE uuid IS NOT NULL",
        "INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) SELECT 'visit', uuid, date FROM card_sessions WHERE uuid IS NOT NULL",
        "INSERT OR IGNORE INTO local_sync_outbox(kind,uuid,queued) SELECT 'sighting', uuid, at FROM sightings WHERE uuid IS NOT NULL",
    };
    bool ok = true;
    for (const char* statement : statements)
        ok = exec(sql(statement)) && ok;
    return ok;
}

bool FileLedger::migrateVisitMachine()
{
    return addColumnIfMissing(QStringLiteral("card_sessions"), QStringLiteral("machine"), QStringLiteral("TEXT"));
}

bool FileLedger::migrateOrigin()
{
    // Sessions from before this step get NULL, so recall and verifiedFiles must accept NULL as
    // well as values other than 'sync'.
    return addColumnIfMissing(QStringLiteral("sessions"), QStringLiteral("origin"), QStringLiteral("TEXT"));
}

bool FileLedger::migrateRegister()
{
    // recordSession writes both columns, and attachQuickPrints finds its sessions by job_id.
    bool ok = addColumnIfMissing(QStringLiteral("sessions"), QStringLiteral("job_id"), QStringLiteral("TEXT"));
    ok = addColumnIfMissing(QStringLiteral("sessions"), QStringLiteral("settings"), QStringLiteral("TEXT")) && ok;
    return ok;
}

bool FileLedger::migrateQuickPrint()
{
    // NULL means no print yet: attachPrints fills only such rows, and unprintedFileKeys lists only
    // such files.
    return addColumnIfMissing(QStringLiteral("files"), QStringLiteral("quick_print"), QStringLiteral("TEXT"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_files_size ON files(size)"));
}

bool FileLedger::migrateLearnedPrint()
{
    // The unique index is what lets INSERT OR IGNORE in storeLearnedPrints skip a known size and
    // hash. Without it, storing the same print again would add a second row.
    return exec(QStringLiteral("CREATE TABLE IF NOT EXISTS content_prints (\n    size INTEGER NOT NULL, xxhash64 TEXT NOT NULL, quick_print TEXT NOT NULL, learned_from TEXT, at INTEGER)"))
        && exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_content_prints ON content_prints(size, xxhash64)"));
}

bool FileLedger::migrateV10()
{
    // volume_uuid has to stay the primary key of learn_walks, because ON CONFLICT(volume_uuid) in
    // recordLearnWalk needs a unique constraint on it.
    static const char* const statements[] = {
        "CREATE TABLE IF NOT EXISTS learn_walks (\n    volume_uuid TEXT PRIMARY KEY, at INTEGER NOT NULL, papers INTEGER, learned INTEGER, left_unproven INTEGER)",
        "CREATE TABLE IF NOT EXISTS file_media (\n    uuid TEXT PRIMARY KEY, job_id TEXT NOT NULL, rel_path TEXT NOT NULL, size INTEGER NOT NULL, xxhash64 TEXT,\n"
        "    role TEXT, container TEXT, duration_sec REAL, width INTEGER, height INTEGER, fps REAL, codec TEXT,\n"
        "    audio_channels INTEGER, capture_at INTEGER, capture_tz TEXT, capture_source TEXT,\n"
        "    camera_model TEXT, camera_serial TEXT, recorded_at INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS idx_file_media_job ON file_media(job_id, rel_path)",
        "CREATE INDEX IF NOT EXISTS idx_file_media_content ON file_media(size, xxhash64)",
        "CREATE INDEX IF NOT EXISTS idx_file_media_capture ON file_media(capture_at)",
    };
    // Needs content_prints from the learned-print step. Prints stored before get NULL, which
    // unprovenPrints reads as not proven.
    if (!addColumnIfMissing(QStringLiteral("content_prints"), QStringLiteral("proven"), QStringLiteral("INTEGER")))
        return false;
    for (const char* statement : statements)
        if (!exec(sql(statement)))
            return false;
    return true;
}

bool FileLedger::migrateV11()
{
    // Pairs of column name and SQL type for file_media, the table made by the v10 step. Both go
    // into ALTER TABLE as plain text, so the entries must stay constants.
    static const char* const columns[][2] = {
        {"bit_depth", "INTEGER"}, {"color_primaries", "TEXT"}, {"color_transfer", "TEXT"},
        {"color_matrix", "TEXT"}, {"gamma", "TEXT"}, {"timecode_start", "TEXT"},
        {"lens", "TEXT"}, {"lens_serial", "TEXT"}, {"iso", "INTEGER"},
        {"shutter", "TEXT"}, {"f_number", "REAL"}, {"focal_length_mm", "REAL"},
        {"audio_sample_rate", "INTEGER"}, {"audio_bit_depth", "INTEGER"}, {"audio_codec", "TEXT"},
        {"video_bitrate", "INTEGER"}, {"keyframe_interval", "INTEGER"}, {"all_intra", "INTEGER"},
        {"camera_make", "TEXT"},
    };
    for (const auto& column : columns)
        if (!addColumnIfMissing(QStringLiteral("file_media"), sql(column[0]), sql(column[1])))
            return false;
    // These indexes use columns the v10 table already had, not the ones added above.
    return exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_media_shape ON file_media(width, height, fps)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_media_duration ON file_media(duration_sec)"))
        && exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_media_camera ON file_media(camera_model, camera_serial)"));
}

} // namespace tolvane
