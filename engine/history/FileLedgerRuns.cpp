/*
 * Writes runs into the ledger and answers questions about a card from them. recordSession stores
 * the card, the session, its file rows and its register in one transaction, tied together by a new
 * session uuid, and loadRegister reads the register back by that uuid. Quick prints that arrive
 * later are filled into the stored file rows by attachPrints, which two entry points call with
 * different session queries. Card lookups return no answer or 0 when the card uuid is empty or
 * open() fails.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <QSet>

#include <sqlite3.h>

namespace tolvane {

namespace {
// Stands between path and size in compound keys. Without a separator, path a1 with size 2 and path
// a with size 12 would both read a12.
const QString middleDot = QString(QChar(0x00B7));
}

// ---- Register rows ----------------------------------------------------------

bool FileLedger::storeRegister(const MemoraRegister& reg, const QString& sessionUUID)
{
    // Runs inside the transaction of recordSession and neither locks nor commits by itself. The
    // first failed insert returns false, and the caller then rolls back the rows already written
    // here along with the session.
    for (const MemoraDelivery& d : reg.deliveries) {
        if (!run(QStringLiteral("INSERT INTO deliveries(session_uuid,rel_path,dest_volume_uuid,dest_name,delivered_path,size,xxhash64,status)\n"
                                "VALUES(?,?,?,?,?,?,?,?)"),
                 {Bind::t(sessionUUID), Bind::t(d.relPath), Bind::t(d.destVolumeUUID), Bind::t(d.destName),
                  Bind::t(d.deliveredPath), Bind::i(d.size), Bind::t(d.hash), Bind::t(d.status)}))
            return false;
    }
    for (const MemoraDevice& d : reg.devices) {
        if (!run(QStringLiteral("INSERT INTO run_devices(session_uuid,role,volume_uuid,label,hardware_serial,model,vendor,connection,capacity,filesystem,format_date)\n"
                                "VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
                 {Bind::t(sessionUUID), Bind::t(d.role), Bind::t(d.volumeUUID), Bind::t(d.label),
                  Bind::t(d.hardwareSerial), Bind::t(d.model), Bind::t(d.vendor), Bind::t(d.connection),
                  Bind::i(d.capacityBytes), Bind::t(d.filesystem),
                  d.formatDate ? Bind::i(ledgerSeconds(*d.formatDate)) : Bind::null()}))
            return false;
    }
    for (const MemoraFileTime& t : reg.fileTimes) {
        if (!run(QStringLiteral("INSERT INTO file_facts(session_uuid,rel_path,capture_at,capture_tz,capture_source) VALUES(?,?,?,?,?)"),
                 {Bind::t(sessionUUID), Bind::t(t.relPath), Bind::i(ledgerSeconds(t.captureAt)), Bind::t(t.captureTZ),
                  Bind::t(t.captureSource)}))
            return false;
    }
    return true;
}

// Takes no lock and does not call open(), so both are up to the caller. A session uuid with no
// rows gives an empty register, not an error.
MemoraRegister FileLedger::loadRegister(const QString& sessionUUID)
{
    MemoraRegister reg;
    const std::vector<Bind> key{Bind::t(sessionUUID)};
    query(QStringLiteral("SELECT IFNULL(job_id,''), IFNULL(settings,'') FROM sessions WHERE uuid = ?"), key,
          [&](const SqlStatement& st) {
              reg.jobID = st.text(0);
              reg.settingsJSON = st.text(1);
          });
    // Ordering by rowid returns the rows in the order storeRegister inserted them. The callbacks
    // read columns by position, so a change to a SELECT list must be matched in its callback.
    query(QStringLiteral("SELECT rel_path, dest_volume_uuid, IFNULL(dest_name,''), IFNULL(delivered_path,''), IFNULL(size,0), IFNULL(xxhash64,''), IFNULL(status,'')\n"
                         "FROM deliveries WHERE session_uuid = ? ORDER BY rowid ASC"),
          key, [&](const SqlStatement& st) {
              reg.deliveries.push_back({st.text(0), st.optionalText(1), st.text(2), st.text(3), st.integer(4),
                                        st.text(5), st.text(6)});
          });
    query(QStringLiteral("SELECT IFNULL(role,''), volume_uuid, IFNULL(label,''), hardware_serial, model, vendor, connection, capacity, filesystem, format_date\n"
                         "FROM run_devices WHERE session_uuid = ? ORDER BY rowid ASC"),
          key, [&](const SqlStatement& st) {
              MemoraDevice d;
              d.role = st.text(0);
              d.volumeUUID = st.optionalText(1);
              d.label = st.text(2);
              d.hardwareSerial = st.optionalText(3);
              d.model = st.optionalText(4);
              d.vendor = st.optionalText(5);
              d.connection = st.optionalText(6);
              d.capacityBytes = st.optionalInteger(7);
              d.filesystem = st.optionalText(8);
              if (!st.isNull(9))
                  d.formatDate = ledgerDate(st.integer(9));
              reg.devices.push_back(std::move(d));
          });
    query(QStringLiteral("SELECT rel_path, capture_at, capture_tz, IFNULL(capture_source,'') FROM file_facts WHERE session_uuid = ? ORDER BY rowid ASC"),
          key, [&](const SqlStatement& st) {
              reg.fileTimes.push_back({st.text(0), ledgerDate(st.integer(1)), st.optionalText(2), st.text(3)});
          });
    return reg;
}

// ---- Run recording ----------------------------------------------------------

bool FileLedger::recordSession(const QString& cardUUID, const RunSummary& summary, const std::vector<FileRow>& files,
                               const MemoraRegister& reg)
{
    // An empty card uuid is refused before the lock is taken. After that, true means the COMMIT
    // went through; on a failure the whole run is rolled back, so no session is left with only
    // part of its files.
    if (cardUUID.isEmpty())
        return false;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;

    const qint64 ended = ledgerSeconds(summary.ended);
    const qint64 started = summary.started ? ledgerSeconds(*summary.started) : ended;
    qint64 bytes = 0;
    for (const FileRow& f : files)
        bytes += f.size;

    // first_seen is absent from the update, so a card seen before keeps its first date, while
    // label, kind and last_seen follow the run recorded last.
    bool ok = run(QStringLiteral("INSERT INTO cards(card_uuid,label,kind,first_seen,last_seen) VALUES(?,?,?,?,?)\n"
                                 "ON CONFLICT(card_uuid) DO UPDATE SET label=excluded.label, kind=excluded.kind,\n"
                                 "                                     last_seen=excluded.last_seen"),
                  {Bind::t(cardUUID), Bind::t(summary.label), Bind::t(summary.kind), Bind::i(ended), Bind::i(ended)});
    const QString sessionUUID = newUuidText();
    auto textOrNull = [](const QString& v) { return v.isEmpty() ? Bind::null() : Bind::t(v); };
    // run stands left of && ok, so this insert is tried even after the card insert failed, and
    // that earlier failure still counts.
    ok = run(QStringLiteral("INSERT INTO sessions(uuid,card_uuid,started,ended,verdict,files,bytes,app_build,machine,job_id,settings)\n"
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?)"),
             {Bind::t(sessionUUID), Bind::t(cardUUID), Bind::i(started), Bind::i(ended), Bind::t(summary.verdict),
              Bind::i(qint64(files.size())), Bind::i(bytes), Bind::t(summary.build), Bind::t(summary.machine),
              textOrNull(reg.jobID), textOrNull(reg.settingsJSON)})
         && ok;
    // Must be read before the file inserts below, which replace it. The sync trigger on sessions
    // inserts a row too, but SQLite restores the value when a trigger ends, so this is still the
    // id of the session.
    const qint64 sessionID = db_.lastInsertRowid();

    if (ok) {
        for (const FileRow& f : files) {
            // The hash label is written only beside a hash. A file without one keeps both label
            // columns NULL, the same state migrateFingerprintLabel leaves.
            const bool hashed = !f.hash.isEmpty();
            ok = run(QStringLiteral("INSERT INTO files(uuid,session_uuid,session_id,card_uuid,rel_path,size,xxhash64,hash_algorithm,hash_version,status,already,dest_names,quick_print)\n"
                                    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                     {Bind::t(newUuidText()), Bind::t(sessionUUID), Bind::i(sessionID), Bind::t(cardUUID),
                      Bind::t(f.relPath), Bind::i(f.size), Bind::t(f.hash),
                      hashed ? Bind::t(QStringLiteral("xxh64")) : Bind::null(), hashed ? Bind::i(1) : Bind::null(),
                      Bind::t(f.status), Bind::i(f.alreadyPresent ? 1 : 0), Bind::t(f.destNames), Bind::t(f.quickPrint)});
            if (!ok)
                break;
        }
    }
    if (ok)
        ok = storeRegister(reg, sessionUUID);
    if (ok && exec(QStringLiteral("COMMIT")))
        return true;
    rollBack(QStringLiteral("LEDGER · session NOT stored for %1 — rolled back, recall will not know this run").arg(summary.label));
    return false;
}

// Fills the prints into the rows of every session that sessionsQuery returns. The query must give
// the session uuid in its first column, and sessionBinds must match its placeholders. The result
// counts updated rows, not files: one file found in two sessions adds 2.
qint64 FileLedger::attachPrints(const QString& sessionsQuery, const std::vector<Bind>& sessionBinds,
                                const QString& cardUUID, const std::vector<FileRow>& files, const QString& journalStart)
{
    std::vector<const FileRow*> kept;
    for (const FileRow& f : files)
        if (f.quickPrint && !f.quickPrint->isEmpty())
            kept.push_back(&f);
    if (cardUUID.isEmpty() || kept.empty())
        return 0;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return 0;
    std::vector<QString> sessions;
    query(sessionsQuery, sessionBinds, [&](const SqlStatement& st) {
        if (!st.isNull(0))
            sessions.push_back(st.text(0));
    });
    qint64 count = 0;
    bool ok = true;
    for (const FileRow* f : kept) {
        for (const QString& session : sessions) {
            // Path and size must both match, and a row that already has a print is left alone, so
            // a second call with the same files returns 0.
            ok = run(QStringLiteral("UPDATE files SET quick_print = ? WHERE card_uuid = ? AND rel_path = ? AND size = ? AND quick_print IS NULL\n"
                                    "  AND session_uuid = ?"),
                     {Bind::t(*f->quickPrint), Bind::t(cardUUID), Bind::t(f->relPath), Bind::i(f->size), Bind::t(session)});
            if (!ok)
                break;
            count += db_.changes();
        }
        // The break above leaves only the inner loop. This one stops the outer loop too, before
        // the next update could set ok back to true.
        if (!ok)
            break;
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return count;
    rollBack(journalStart + QStringLiteral("(%1) — the session stands; a seated drive teaches them later").arg(kept.size()));
    return 0;
}

qint64 FileLedger::attachQuickPrints(const QString& jobID, const QString& cardUUID, const std::vector<FileRow>& files)
{
    if (jobID.isEmpty())
        return 0;
    return attachPrints(QStringLiteral("SELECT uuid FROM sessions WHERE job_id = ? AND card_uuid = ?"),
                        {Bind::t(jobID), Bind::t(cardUUID)}, cardUUID, files,
                        QStringLiteral("LEDGER · quick prints NOT attached "));
}

qint64 FileLedger::attachStoppedRunPrints(const QString& verdict, const QString& cardUUID, const std::vector<FileRow>& files)
{
    if (verdict.isEmpty())
        return 0;
    // A card can have many sessions with the same verdict, so only the one that ended last is
    // taken. For equal end times the higher rowid wins.
    return attachPrints(QStringLiteral("SELECT uuid FROM sessions WHERE card_uuid = ? AND verdict = ? ORDER BY ended DESC, rowid DESC LIMIT 1"),
                        {Bind::t(cardUUID), Bind::t(verdict)}, cardUUID, files,
                        QStringLiteral("LEDGER · stopped run's quick prints NOT attached "));
}

// ---- Recall and totals ------------------------------------------------------

std::optional<LedgerRecall> FileLedger::recall(const QString& cardUUID)
{
    if (cardUUID.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    // The NULL test is needed because NULL != 'sync' is not true in SQL, so sessions with no
    // origin would otherwise drop out.
    const QString filter = QStringLiteral("(origin IS NULL OR origin != 'sync')");
    QString joined = filter;
    joined.replace(QStringLiteral("origin"), QStringLiteral("s.origin"));
    // Files are counted by path and size together: two runs over the same 100 files give 2
    // sessions but 100 distinct files, and a path stored at two sizes counts twice.
    const QString sql =
        QStringLiteral("SELECT COUNT(*), MAX(ended),\n"
                       "       (SELECT COUNT(DISTINCT f.rel_path||'") + middleDot + QStringLiteral("'||f.size) FROM files f JOIN sessions s ON s.uuid = f.session_uuid\n"
                       "         WHERE f.card_uuid=? AND f.status IN ('verified','rewrapped') AND ")
        + joined + QStringLiteral("),\n       (SELECT verdict FROM sessions WHERE card_uuid=? AND ") + filter
        + QStringLiteral(" ORDER BY ended DESC LIMIT 1)\nFROM sessions WHERE card_uuid=? AND ") + filter;
    std::optional<LedgerRecall> answer;
    query(sql, {Bind::t(cardUUID), Bind::t(cardUUID), Bind::t(cardUUID)}, [&](const SqlStatement& st) {
        // COUNT(*) without GROUP BY returns a row even for an unknown card, so zero sessions has
        // to be turned into no answer here.
        if (st.integer(0) < 1) {
            answer.reset();
            return;
        }
        LedgerRecall r;
        r.sessions = st.integer(0);
        const qint64 last = st.integer(1);
        if (last >= 1)
            r.lastSeen = ledgerDate(last);
        r.distinctFiles = st.integer(2);
        r.lastVerdict = st.text(3);
        answer = r;
    });
    return answer;
}

qint64 FileLedger::verifiedFiles(const QString& cardUUID, const std::vector<std::pair<QString, qint64>>& files)
{
    if (cardUUID.isEmpty() || files.empty())
        return 0;
    std::lock_guard guard(lock_);
    if (!open())
        return 0;
    // Paths are compared without regard to case, unlike in recall: DCIM/A.MOV of 10 bytes matches
    // a stored dcim/a.mov of 10 bytes, but not one of 11.
    auto key = [](const QString& path, qint64 size) { return path.toLower() + middleDot + QString::number(size); };
    QSet<QString> known;
    auto collect = [&](const SqlStatement& st) {
        if (!st.isNull(0))
            known.insert(key(st.text(0), st.integer(1)));
    };
    query(QStringLiteral("SELECT f.rel_path, f.size FROM files f JOIN sessions s ON s.uuid = f.session_uuid\n"
                         "WHERE f.card_uuid=? AND f.status IN ('verified','rewrapped') AND (s.origin IS NULL OR s.origin != 'sync')"),
          {Bind::t(cardUUID)}, collect);
    // Rows of local_open_run_files count as well, by path and size alone, with no status or origin
    // test. The set merges any that both queries return.
    query(QStringLiteral("SELECT rel_path, size FROM local_open_run_files WHERE card_uuid=?"), {Bind::t(cardUUID)}, collect);
    qint64 count = 0;
    for (const auto& [path, size] : files)
        if (known.contains(key(path, size)))
            ++count;
    return count;
}

std::optional<std::pair<qint64, QString>> FileLedger::lastVerifiedHash(const QString& cardUUID, const QString& relPath)
{
    const std::optional<LastDelivery> last = lastVerifiedDelivery(cardUUID, relPath);
    if (!last)
        return std::nullopt;
    return std::make_pair(last->size, last->hash);
}

std::optional<FileLedger::LastDelivery> FileLedger::lastVerifiedDelivery(const QString& cardUUID,
                                                                         const QString& relPath)
{
    if (cardUUID.isEmpty() || relPath.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    std::optional<LastDelivery> answer;
    // The row inserted last wins, not the one whose session ended last. The left join keeps file
    // rows that have no session, and the comparison with '' also drops rows with a NULL hash. Rows
    // marked rewrapped and hashes under another label are passed over.
    query(QStringLiteral("SELECT f.size, f.xxhash64, s.verdict FROM files f LEFT JOIN sessions s ON s.uuid = f.session_uuid\n"
                         "WHERE f.card_uuid=? AND f.rel_path=? AND f.status='verified' AND f.xxhash64 != ''\n"
                         "  AND (f.hash_algorithm IS NULL OR f.hash_algorithm=?) AND (f.hash_version IS NULL OR f.hash_version=?)\n"
                         "ORDER BY f.rowid DESC LIMIT 1"),
          {Bind::t(cardUUID), Bind::t(relPath), Bind::t(QStringLiteral("xxh64")), Bind::i(1)},
          [&](const SqlStatement& st) { answer = LastDelivery{st.integer(0), st.text(1), st.text(2)}; });
    return answer;
}

std::optional<FileLedger::RewrapStory> FileLedger::rewrapStory(const QString& cardUUID)
{
    if (cardUUID.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    // A card with no rewrapped file has no story, so a count of zero and a failed query both end
    // in nullopt.
    qint64 originals = 0;
    if (!query(QStringLiteral("SELECT COUNT(DISTINCT rel_path) FROM files WHERE card_uuid=? AND status='rewrapped'"),
               {Bind::t(cardUUID)}, [&](const SqlStatement& st) { originals = st.integer(0); })
        || originals <= 0)
        return std::nullopt;
    // Counts verified .mov files at the top level: CLIP1.MOV counts, SUB/CLIP1.MOV does not. If
    // this query fails, clips stays 0 and the story is still returned.
    qint64 clips = 0;
    query(QStringLiteral("SELECT COUNT(DISTINCT rel_path) FROM files\n"
                         "WHERE card_uuid=? AND status='verified' AND rel_path NOT LIKE '%/%' AND LOWER(rel_path) LIKE '%.mov'"),
          {Bind::t(cardUUID)}, [&](const SqlStatement& st) { clips = st.integer(0); });
    return RewrapStory{originals, clips};
}

FileLedger::Totals FileLedger::totals()
{
    std::lock_guard guard(lock_);
    Totals t;
    if (!open())
        return t;
    // Adds up the counters stored with each session, so a card copied twice under these verdicts
    // adds its files twice. The verdicts must match the stored text exactly. SUM over no rows is
    // NULL, hence the IFNULL.
    query(QStringLiteral("SELECT COUNT(*), IFNULL(SUM(files),0), IFNULL(SUM(bytes),0) FROM sessions WHERE verdict IN (?, ?)"),
          {Bind::t(QStringLiteral("SAFE TO FORMAT")), Bind::t(QStringLiteral("COPY VERIFIED"))},
          [&](const SqlStatement& st) { t = Totals{st.integer(0), st.integer(1), st.integer(2)}; });
    return t;
}

bool FileLedger::recordSighting(const QString& key, qint64 mbs, const QDateTime& date, const QString& kind,
                                const QString& label, const QString& machine)
{
    // An empty key or an mbs of 0 or less is turned away without a journal line; a failed insert
    // below does get one.
    if (key.isEmpty() || mbs <= 0)
        return false;
    std::lock_guard guard(lock_);
    if (!open())
        return false;
    const bool ok = run(QStringLiteral("INSERT INTO sightings(uuid,at,kind,key,label,mbs,machine) VALUES(?,?,?,?,?,?,?)"),
                        {Bind::t(newUuidText()), Bind::i(ledgerSeconds(date)), Bind::t(kind), Bind::t(key),
                         Bind::t(label), Bind::i(mbs), Bind::t(machine)});
    if (!ok)
        TPLog::journal(QStringLiteral("LEDGER · sighting NOT stored for %1").arg(label));
    return ok;
}

std::vector<FileLedger::Sighting> FileLedger::sightings(const QString& key)
{
    std::vector<Sighting> out;
    if (key.isEmpty())
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT at, kind, label, mbs FROM sightings WHERE key=? ORDER BY at ASC"), {Bind::t(key)},
          [&](const SqlStatement& st) {
              out.push_back({ledgerDate(st.integer(0)), st.text(1), st.text(2), st.integer(3)});
          });
    return out;
}

} // namespace tolvane
