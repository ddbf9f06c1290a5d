/*
 * Moves ledger records between the local SQLite tables and MemoraSyncItem, in both directions. On
 * the way out, outboxBatch names queued records and outboxItem builds the full item for one of
 * them; reading does not take a row off the queue, deleteOutbox does. On the way in, applySyncItem
 * checks an item, looks for it in the tables and lets storeSyncItem write it, all in one
 * transaction. A second table lists record names to be tried again. The methods take lock_ and
 * then open the ledger before touching a table, except storeSyncItem, which relies on its caller
 * for both.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"

#include <algorithm>

namespace tolvane {

namespace {
// Separates the size from the hash in the uuid of a print, as in 1024·9f3c. Building it from the
// code point makes it independent of the encoding of the source file.
const QString middleDot = QString(QChar(0x00B7));
}

// ---- Sync outbox -------------------------------------------------------------

std::vector<FileLedger::OutboxEntry> FileLedger::outboxBatch(qint64 limit)
{
    // An empty result means either that nothing is queued or that the ledger did not open. The
    // batch starts with the oldest rows, and rowid settles the order among rows with the same
    // queued value.
    std::vector<OutboxEntry> out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    // The kinds are filtered in the statement, before the limit: rows of a
    // kind this build does not know (a newer build's, say) would otherwise
    // take every place of the batch and stop the sync for good.
    query(QStringLiteral("SELECT kind, uuid FROM local_sync_outbox\n"
                         "WHERE kind IN ('run','visit','sighting','check','patrol','print') AND uuid IS NOT NULL\n"
                         "ORDER BY queued ASC, rowid ASC LIMIT ?"),
          {Bind::i(limit)}, [&](const SqlStatement& st) {
              // The word list in the statement, kindFromWord and the switch in outboxItem have to
              // agree. A kind missing from the list is never picked up here, and a listed word
              // that kindFromWord rejects is skipped although it used up a place of the batch.
              const auto kind = MemoraSyncItem::kindFromWord(st.text(0));
              if (kind && !st.isNull(1))
                  out.push_back({*kind, st.text(1)});
          });
    return out;
}

// Kind and uuid together select the row, so an entry with the same uuid under another kind stays
// queued.
void FileLedger::deleteOutbox(MemoraSyncItem::Kind kind, const QString& uuid)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("DELETE FROM local_sync_outbox WHERE kind = ? AND uuid = ?"),
        {Bind::t(MemoraSyncItem::word(kind)), Bind::t(uuid)});
}

// OR IGNORE leaves a name that is already listed as it is, so adding it again neither fails nor
// costs it its place in the queue.
void FileLedger::addRetry(const QString& recordName)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("INSERT OR IGNORE INTO local_sync_retry(record_name, at) VALUES(?,?)"),
        {Bind::t(recordName), Bind::i(ledgerSeconds(QDateTime::currentDateTimeUtc()))});
}

// A name that is not listed matches no row, so calling this twice does no harm.
void FileLedger::removeRetry(const QString& recordName)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("DELETE FROM local_sync_retry WHERE record_name = ?"), {Bind::t(recordName)});
}

// Sends a name to the back of the retry queue. The SELECT feeds the INSERT, so a name that is no
// longer listed yields no row and is not brought back. MAX keeps the time from moving backwards
// when the clock has been set back: with at = 500 and a clock at 450 the row keeps 500, with a
// clock at 620 it gets 620.
void FileLedger::retryLater(const QString& recordName)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    // Made again rather than changed: a new row also goes behind those of
    // the same second.
    run(QStringLiteral("INSERT OR REPLACE INTO local_sync_retry(record_name, at) "
                       "SELECT record_name, MAX(at, ?) FROM local_sync_retry WHERE record_name = ?"),
        {Bind::i(ledgerSeconds(QDateTime::currentDateTimeUtc())), Bind::t(recordName)});
}

qint64 FileLedger::retryCount()
{
    // Stays 0 when the ledger does not open, so a 0 alone does not prove that the list is empty.
    qint64 count = 0;
    std::lock_guard guard(lock_);
    if (!open())
        return count;
    query(QStringLiteral("SELECT COUNT(*) FROM local_sync_retry"), {}, [&](const SqlStatement& st) { count = st.integer(0); });
    return count;
}

// Reads in the order that addRetry and retryLater set up: longest waiting first, then by rowid
// within one second. The rows stay listed until removeRetry. SQLite takes a negative limit as no
// limit at all.
std::vector<QString> FileLedger::retryBatch(qint64 limit)
{
    std::vector<QString> out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT record_name FROM local_sync_retry ORDER BY at ASC, rowid ASC LIMIT ?"), {Bind::i(limit)},
          [&](const SqlStatement& st) { out.push_back(st.text(0)); });
    return out;
}

// Builds the item from the tables as they are now, not as they were when it was queued. Returns
// nullopt when the main row is gone, when the uuid of a print cannot be parsed, or when the ledger
// does not open. The lock is held across all queries of one item, so other users of lock_ cannot
// change the rows between the main query and the child query.
std::optional<MemoraSyncItem> FileLedger::outboxItem(MemoraSyncItem::Kind kind, const QString& uuid)
{
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    MemoraSyncItem item;
    item.format = 2;
    item.kind = kind;
    item.uuid = uuid;
    // Serves both the main and the child query of a kind, since each looks up by the uuid of the
    // item. Only the print case binds something else.
    const std::vector<Bind> key{Bind::t(uuid)};
    switch (kind) {
    case MemoraSyncItem::Kind::run: {
        // Filled only when the session row exists, which tells a missing run from a run whose
        // columns are empty.
        std::optional<MemoraSyncItem::RunFact> fact;
        // The LEFT JOIN keeps a session whose card has no row in cards; its label and kind then
        // come out as empty strings instead of the whole run being lost.
        query(QStringLiteral("SELECT s.card_uuid, IFNULL(c.label,''), IFNULL(c.kind,''), s.started, s.ended, IFNULL(s.verdict,''),\n"
                             "       s.files, s.bytes, IFNULL(s.app_build,''), IFNULL(s.machine,'')\n"
                             "FROM sessions s LEFT JOIN cards c ON c.card_uuid = s.card_uuid WHERE s.uuid = ?"),
              key, [&](const SqlStatement& st) {
                  MemoraSyncItem::RunFact r;
                  r.cardUUID = st.text(0);
                  r.label = st.text(1);
                  r.cardKind = st.text(2);
                  r.started = st.integer(3);
                  r.ended = st.integer(4);
                  r.verdict = st.text(5);
                  r.files = st.integer(6);
                  r.bytes = st.integer(7);
                  r.appBuild = st.text(8);
                  r.machine = st.text(9);
                  fact = r;
              });
        if (!fact)
            return std::nullopt;
        // storeSyncItem inserts the files in the order they have here, so the rowid order carries
        // over to the receiving ledger. The columns without IFNULL that are read as optionals keep
        // NULL apart from an empty string or 0.
        query(QStringLiteral("SELECT uuid, rel_path, size, IFNULL(xxhash64,''), hash_algorithm, hash_version, IFNULL(status,''),\n"
                             "       IFNULL(already,0), IFNULL(dest_names,''), quick_print\n"
                             "FROM files WHERE session_uuid = ? ORDER BY rowid ASC"),
              key, [&](const SqlStatement& st) {
                  fact->rows.push_back({st.text(0), st.text(1), st.integer(2), st.text(3), st.optionalText(4),
                                        st.optionalInteger(5), st.text(6), st.integer(7) == 1, st.text(8),
                                        st.optionalText(9)});
              });
        // Parts of the register that are empty stay unset in the item, so "nothing recorded"
        // travels as an absent value. storeSyncItem turns absent parts back into empty ones before
        // it calls storeRegister.
        MemoraRegister reg = loadRegister(uuid);
        if (!reg.jobID.isEmpty())
            fact->jobID = reg.jobID;
        if (!reg.settingsJSON.isEmpty())
            fact->settings = reg.settingsJSON;
        if (!reg.deliveries.empty())
            fact->deliveries = std::move(reg.deliveries);
        if (!reg.devices.empty())
            fact->devices = std::move(reg.devices);
        if (!reg.fileTimes.empty())
            fact->fileTimes = std::move(reg.fileTimes);
        item.run = std::move(fact);
        return item;
    }
    case MemoraSyncItem::Kind::visit: {
        // As with runs, the LEFT JOIN lets a visit through whose card is not in card_registry. A
        // NULL dests becomes '[]', an empty JSON list, rather than an empty string.
        query(QStringLiteral("SELECT v.card_key, IFNULL(r.label,''), IFNULL(r.kind,''), IFNULL(v.job_id,''), v.date, v.files, v.bytes,\n"
                             "       v.complete, v.client, v.project, IFNULL(v.dests,'[]'), v.drives, v.machine\n"
                             "FROM card_sessions v LEFT JOIN card_registry r ON r.card_key = v.card_key WHERE v.uuid = ?"),
              key, [&](const SqlStatement& st) {
                  item.visit = MemoraSyncItem::VisitFact{st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4),
                                                         st.integer(5), st.integer(6), st.integer(7) == 1,
                                                         st.optionalText(8), st.optionalText(9), st.text(10),
                                                         st.optionalText(11), st.optionalText(12)};
              });
        return item.visit ? std::optional(item) : std::nullopt;
    }
    case MemoraSyncItem::Kind::sighting: {
        query(QStringLiteral("SELECT at, kind, key, IFNULL(label,''), mbs, IFNULL(machine,'') FROM sightings WHERE uuid = ?"), key,
              [&](const SqlStatement& st) {
                  item.sighting = MemoraSyncItem::SightingFact{st.integer(0), st.text(1), st.text(2), st.text(3),
                                                               st.integer(4), st.text(5)};
              });
        return item.sighting ? std::optional(item) : std::nullopt;
    }
    case MemoraSyncItem::Kind::check: {
        // The trailing {} leaves the clips empty; the second query fills them, and only once the
        // screening itself has been found. decoded stays optional, so NULL is not reported as 0.
        query(QStringLiteral("SELECT session_uuid, at, IFNULL(checked,0), IFNULL(skipped,0), decoded, IFNULL(faults,0) FROM screenings WHERE uuid = ?"),
              key, [&](const SqlStatement& st) {
                  item.check = MemoraSyncItem::CheckFact{st.text(0), st.integer(1), st.integer(2), st.integer(3),
                                                         st.optionalInteger(4), st.integer(5), {}};
              });
        if (!item.check)
            return std::nullopt;
        query(QStringLiteral("SELECT name, IFNULL(is_fault,0), IFNULL(note,'') FROM clip_checks WHERE screening_uuid = ? ORDER BY rowid ASC"),
              key, [&](const SqlStatement& st) {
                  item.check->clips.push_back({st.text(0), st.integer(1) == 1, st.text(2)});
              });
        return item;
    }
    case MemoraSyncItem::Kind::patrol: {
        query(QStringLiteral("SELECT volume_uuid, IFNULL(drive_name,''), at, IFNULL(known,0), IFNULL(machine,'') FROM patrols WHERE uuid = ?"),
              key, [&](const SqlStatement& st) {
                  item.patrol = MemoraSyncItem::PatrolFact{st.text(0), st.text(1), st.integer(2), st.integer(3), {},
                                                           st.text(4)};
              });
        if (!item.patrol)
            return std::nullopt;
        // PatrolCheck carries its own volume, which is copied from the patrol because this
        // statement does not select it.
        query(QStringLiteral("SELECT at, rel_path, IFNULL(size,0), IFNULL(expected,''), result FROM patrol_checks WHERE patrol_uuid = ? ORDER BY rowid ASC"),
              key, [&](const SqlStatement& st) {
                  PatrolCheck c;
                  c.at = ledgerDate(st.integer(0));
                  c.volumeUUID = item.patrol->volumeUUID;
                  c.relPath = st.text(1);
                  c.size = st.integer(2);
                  c.expected = st.text(3);
                  // A result word that resultFromWord does not know becomes unreadable, so the
                  // check is still sent and does not pass for a good one.
                  c.result = PatrolCheck::resultFromWord(st.text(4)).value_or(PatrolCheck::Result::unreadable);
                  item.patrol->checks.push_back(std::move(c));
              });
        return item;
    }
    case MemoraSyncItem::Kind::print: {
        // The uuid of a print is its key, size·hash. With 1024·9f3c the dot is at index 4, giving
        // size 1024 and hash 9f3c. An uuid with no dot, with nothing before it or with nothing
        // after it is refused, and so is a size that is not a number.
        const int dot = uuid.indexOf(middleDot);
        if (dot <= 0 || dot + 1 >= uuid.size())
            return std::nullopt;
        bool parsed = false;
        const qint64 size = uuid.left(dot).toLongLong(&parsed);
        const QString hash = uuid.mid(dot + 1);
        if (!parsed)
            return std::nullopt;
        // Only a proven print leaves this machine. One that has not been proven gives nullopt,
        // just like one that does not exist.
        query(QStringLiteral("SELECT quick_print FROM content_prints WHERE size = ? AND xxhash64 = ? AND proven = 1"),
              {Bind::i(size), Bind::t(hash)},
              [&](const SqlStatement& st) { item.print = MemoraSyncItem::PrintFact{size, hash, st.text(0)}; });
        return item.print ? std::optional(item) : std::nullopt;
    }
    }
    return std::nullopt;
}

// ---- Applying incoming items -----------------------------------------------

bool FileLedger::storeSyncItem(const MemoraSyncItem& item)
{
    using Kind = MemoraSyncItem::Kind;
    // Runs inside the transaction of applySyncItem, which has already made sure that the payload
    // for this kind is present; the dereferences below depend on that. Returning false may leave
    // some rows written, and the caller has to roll them back.
    switch (item.kind) {
    case Kind::run: {
        const auto& r = *item.run;
        // A known card keeps its label and kind and only has its time span widened: stored 100 to
        // 200 and incoming 50 to 150 gives 50 to 200. The inner IFNULL is needed because MIN and
        // MAX with several arguments return NULL in SQLite as soon as one of them is NULL.
        bool ok = run(QStringLiteral("INSERT INTO cards(card_uuid,label,kind,first_seen,last_seen) VALUES(?,?,?,?,?)\n"
                                     "ON CONFLICT(card_uuid) DO UPDATE SET first_seen = MIN(IFNULL(first_seen, excluded.first_seen), excluded.first_seen),\n"
                                     "                                     last_seen = MAX(IFNULL(last_seen, excluded.last_seen), excluded.last_seen)"),
                      {Bind::t(r.cardUUID), Bind::t(r.label), Bind::t(r.cardKind), Bind::i(r.started), Bind::i(r.ended)});
        // The origin 'sync' marks the session as received rather than recorded here.
        ok = run(QStringLiteral("INSERT INTO sessions(uuid,card_uuid,started,ended,verdict,files,bytes,app_build,machine,origin,job_id,settings)\n"
                                "VALUES(?,?,?,?,?,?,?,?,?,'sync',?,?)"),
                 {Bind::t(item.uuid), Bind::t(r.cardUUID), Bind::i(r.started), Bind::i(r.ended), Bind::t(r.verdict),
                  Bind::i(r.files), Bind::i(r.bytes), Bind::t(r.appBuild), Bind::t(r.machine), Bind::t(r.jobID),
                  Bind::t(r.settings)})
             && ok;
        if (!ok)
            return false;
        // Has to be read before storeRegister and the file rows, since a later insert on this
        // connection would replace it. Inserts made by triggers do not disturb it, because SQLite
        // restores the value when a trigger ends.
        const qint64 sessionID = db_.lastInsertRowid();
        MemoraRegister reg{r.jobID.value_or(QString()), r.settings.value_or(QString()),
                           r.deliveries.value_or(std::vector<MemoraDelivery>{}),
                           r.devices.value_or(std::vector<MemoraDevice>{}),
                           r.fileTimes.value_or(std::vector<MemoraFileTime>{})};
        if (!storeRegister(reg, item.uuid))
            return false;
        // Each file is tied to its run twice: by the uuid, which is the same on every machine, and
        // by the rowid, which is valid only in this ledger and therefore cannot come from the
        // item.
        for (const auto& f : r.rows) {
            if (!run(QStringLiteral("INSERT INTO files(uuid,session_uuid,session_id,card_uuid,rel_path,size,xxhash64,hash_algorithm,hash_version,status,already,dest_names,quick_print)\n"
                                    "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                     {Bind::t(f.uuid), Bind::t(item.uuid), Bind::i(sessionID), Bind::t(r.cardUUID), Bind::t(f.relPath),
                      Bind::i(f.size), Bind::t(f.hash), Bind::t(f.hashAlgorithm), Bind::i(f.hashVersion),
                      Bind::t(f.status), Bind::i(f.already ? 1 : 0), Bind::t(f.destNames), Bind::t(f.quickPrint)}))
                return false;
        }
        return true;
    }
    case Kind::visit: {
        const auto& v = *item.visit;
        // A card that is already registered keeps its own label and kind; those of the visit are
        // used only for a card that is new here.
        bool ok = run(QStringLiteral("INSERT OR IGNORE INTO card_registry(card_key,label,kind) VALUES(?,?,?)"),
                      {Bind::t(v.cardKey), Bind::t(v.label), Bind::t(v.cardKind)});
        ok = run(QStringLiteral("INSERT INTO card_sessions(uuid,card_key,job_id,date,files,bytes,complete,client,project,dests,drives,machine)\n"
                                "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
                 {Bind::t(item.uuid), Bind::t(v.cardKey), Bind::t(v.jobID), Bind::i(v.date), Bind::i(v.files),
                  Bind::i(v.bytes), Bind::i(v.complete ? 1 : 0), Bind::t(v.client), Bind::t(v.project), Bind::t(v.dests),
                  Bind::t(v.drives), Bind::t(v.machine)})
             && ok;
        return ok;
    }
    case Kind::sighting: {
        const auto& s = *item.sighting;
        return run(QStringLiteral("INSERT INTO sightings(uuid,at,kind,key,label,mbs,machine) VALUES(?,?,?,?,?,?,?)"),
                   {Bind::t(item.uuid), Bind::i(s.at), Bind::t(s.kind), Bind::t(s.key), Bind::t(s.label), Bind::i(s.mbs),
                    Bind::t(s.machine)});
    }
    case Kind::check: {
        const auto& c = *item.check;
        bool ok = run(QStringLiteral("INSERT INTO screenings(uuid,session_uuid,at,checked,skipped,decoded,faults) VALUES(?,?,?,?,?,?,?)"),
                      {Bind::t(item.uuid), Bind::t(c.sessionUUID), Bind::i(c.at), Bind::i(c.checked), Bind::i(c.skipped),
                       Bind::i(c.decoded), Bind::i(c.faults)});
        // Stops at the first clip that fails, as the caller will undo the whole screening anyway.
        for (const auto& clip : c.clips) {
            if (!ok)
                break;
            ok = run(QStringLiteral("INSERT INTO clip_checks(screening_uuid,name,is_fault,note) VALUES(?,?,?,?)"),
                     {Bind::t(item.uuid), Bind::t(clip.name), Bind::i(clip.isFault ? 1 : 0), Bind::t(clip.note)});
        }
        return ok;
    }
    case Kind::patrol: {
        const auto& p = *item.patrol;
        bool ok = run(QStringLiteral("INSERT INTO patrols(uuid,volume_uuid,drive_name,at,known,machine) VALUES(?,?,?,?,?,?)"),
                      {Bind::t(item.uuid), Bind::t(p.volumeUUID), Bind::t(p.driveName), Bind::i(p.at), Bind::i(p.known),
                       Bind::t(p.machine)});
        for (const PatrolCheck& c : p.checks) {
            if (!ok)
                break;
            // The volume is taken from the patrol and not from the check, so all checks of a
            // patrol agree with their parent row.
            ok = run(QStringLiteral("INSERT INTO patrol_checks(patrol_uuid,volume_uuid,at,rel_path,size,expected,result) VALUES(?,?,?,?,?,?,?)"),
                     {Bind::t(item.uuid), Bind::t(p.volumeUUID), Bind::i(ledgerSeconds(c.at)), Bind::t(c.relPath),
                      Bind::i(c.size), Bind::t(c.expected), Bind::t(PatrolCheck::word(c.result))});
        }
        return ok;
    }
    case Kind::print: {
        const auto& p = *item.print;
        // An unproven local print is overwritten and becomes proven, while a proven one is left
        // alone by the WHERE clause. The hash is stored in lower case, the same form applySyncItem
        // searches for; the two must stay alike or a known print would not be found.
        return run(QStringLiteral("INSERT INTO content_prints(size,xxhash64,quick_print,learned_from,at,proven) VALUES(?,?,?,?,?,1)\n"
                                  "ON CONFLICT(size,xxhash64) DO UPDATE SET quick_print = excluded.quick_print, proven = 1, learned_from = excluded.learned_from\n"
                                  "WHERE IFNULL(content_prints.proven,0) != 1"),
                   {Bind::i(p.size), Bind::t(p.hash.toLower()), Bind::t(p.quickPrint), Bind::t(QStringLiteral("sync")),
                    Bind::i(ledgerSeconds(QDateTime::currentDateTimeUtc()))});
    }
    }
    return false;
}

// Applies one incoming item completely or not at all. BEGIN IMMEDIATE takes the write lock at
// once, so no other connection can add the same record between the test for it and the insert.
// Both added and alreadyKnown mean that the record is in the ledger.
FileLedger::SyncApply FileLedger::applySyncItem(const MemoraSyncItem& item)
{
    using Kind = MemoraSyncItem::Kind;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return SyncApply::failed;

    // Requires the payload that belongs to the kind and a non-empty key to its parent or subject.
    // A run item without a run payload, for example, ends here and never reaches the dereferences
    // in storeSyncItem.
    bool carries = false;
    switch (item.kind) {
    case Kind::run: carries = item.run && !item.run->cardUUID.isEmpty(); break;
    case Kind::visit: carries = item.visit && !item.visit->cardKey.isEmpty(); break;
    case Kind::sighting: carries = item.sighting && !item.sighting->key.isEmpty(); break;
    case Kind::check: carries = item.check && !item.check->sessionUUID.isEmpty(); break;
    case Kind::patrol: carries = item.patrol && !item.patrol->volumeUUID.isEmpty(); break;
    case Kind::print:
        carries = item.print && !item.print->hash.isEmpty() && !item.print->quickPrint.isEmpty() && item.print->size > 0;
        break;
    }
    // Nothing has been written yet, but the transaction is open and must be ended, or the next
    // BEGIN on this connection would fail.
    if (!carries) {
        exec(QStringLiteral("ROLLBACK"));
        return SyncApply::failed;
    }

    QString test;
    std::vector<Bind> binds{Bind::t(item.uuid)};
    switch (item.kind) {
    case Kind::run: test = QStringLiteral("SELECT 1 FROM sessions WHERE uuid = ?"); break;
    case Kind::visit: test = QStringLiteral("SELECT 1 FROM card_sessions WHERE uuid = ?"); break;
    case Kind::sighting: test = QStringLiteral("SELECT 1 FROM sightings WHERE uuid = ?"); break;
    case Kind::check: test = QStringLiteral("SELECT 1 FROM screenings WHERE uuid = ?"); break;
    case Kind::patrol: test = QStringLiteral("SELECT 1 FROM patrols WHERE uuid = ?"); break;
    case Kind::print:
        // Prints are recognised by content instead of uuid. An unproven row does not count as
        // known, so the item goes on to storeSyncItem, which upgrades that row.
        test = QStringLiteral("SELECT 1 FROM content_prints WHERE size = ? AND xxhash64 = ? AND proven = 1");
        binds = {Bind::i(item.print->size), Bind::t(item.print->hash.toLower())};
        break;
    }
    bool known = false;
    query(test, binds, [&](const SqlStatement&) { known = true; });

    // A known item is not written again, which makes it harmless to receive the same item twice.
    const bool stored = known || storeSyncItem(item);
    // The store's own triggers queued the new rows for sending; an item that
    // came from another machine is not sent back.
    const bool unqueued = run(QStringLiteral("DELETE FROM local_sync_outbox WHERE kind = ? AND uuid = ?"),
                              {Bind::t(MemoraSyncItem::word(item.kind)), Bind::t(item.uuid)});
    // COMMIT is tried only when both steps succeeded. If it fails itself, control falls through to
    // the rollback, which also brings back the outbox row deleted above.
    if (stored && unqueued && exec(QStringLiteral("COMMIT")))
        return known ? SyncApply::alreadyKnown : SyncApply::added;
    rollBack(QStringLiteral("LEDGER · a %1 from another computer NOT stored — rolled back, will be offered again")
                 .arg(MemoraSyncItem::word(item.kind)));
    return SyncApply::failed;
}

// ---- Content fingerprint and offered queries ----------------------------------

FileLedger::ContentDigest FileLedger::contentDigest()
{
    // The digest depends on the rows and not on the order they were stored in, so two ledgers with
    // the same selected content get the same count and hash. Content prints take no part in it. A
    // ledger that does not open gives an empty hash string, whereas an open ledger without rows
    // still gives 16 digits.
    std::lock_guard guard(lock_);
    if (!open())
        return {0, QString()};
    // Each line starts with a word for its table, so equal values from different tables stay
    // apart. In SQLite || gives NULL if either side is NULL, hence the IFNULLs; a row that is NULL
    // all the same counts as an empty line. Changing any text or column here changes the digest of
    // the same data.
    static const char* const statements[] = {
        "SELECT 'run|'||uuid||'|'||card_uuid||'|'||IFNULL(ended,'')||'|'||IFNULL(verdict,'')||'|'||IFNULL(files,'') FROM sessions WHERE uuid IS NOT NULL",
        "SELECT 'file|'||uuid||'|'||IFNULL(session_uuid,'')||'|'||rel_path||'|'||size||'|'||IFNULL(xxhash64,'')||'|'||IFNULL(status,'') FROM files WHERE uuid IS NOT NULL",
        "SELECT 'visit|'||uuid||'|'||card_key||'|'||IFNULL(date,'')||'|'||IFNULL(dests,'') FROM card_sessions",
        "SELECT 'sighting|'||uuid||'|'||key||'|'||at||'|'||IFNULL(mbs,'') FROM sightings",
        "SELECT 'patrol|'||uuid||'|'||volume_uuid||'|'||at||'|'||IFNULL(known,'') FROM patrols",
        "SELECT 'check|'||uuid||'|'||session_uuid||'|'||at||'|'||IFNULL(faults,'') FROM screenings",
        "SELECT 'delivery|'||session_uuid||'|'||rel_path||'|'||IFNULL(dest_volume_uuid,'')||'|'||IFNULL(delivered_path,'')||'|'||IFNULL(xxhash64,'') FROM deliveries",
        "SELECT 'device|'||session_uuid||'|'||IFNULL(role,'')||'|'||IFNULL(volume_uuid,'')||'|'||IFNULL(hardware_serial,'')||'|'||IFNULL(format_date,'') FROM run_devices",
        "SELECT 'time|'||session_uuid||'|'||rel_path||'|'||IFNULL(capture_at,'') FROM file_facts",
    };
    std::vector<QString> lines;
    for (const char* statement : statements)
        eachString(QString::fromUtf8(statement), [&](const std::optional<QString>& v) { lines.push_back(v.value_or(QString())); });
    // Order by Unicode scalar values: UTF-8 byte order gives exactly that.
    std::vector<QByteArray> bytes;
    bytes.reserve(lines.size());
    for (const QString& l : lines)
        bytes.push_back(l.toUtf8());
    // Comparing QStrings would go by UTF-16 units and differ beyond the basic plane: U+1F600
    // starts with D83D there and sorts before U+FF01, but its UTF-8 form starts with F0 and sorts
    // after EF.
    std::sort(bytes.begin(), bytes.end());
    // This is 64-bit FNV-1a: each byte is XORed in first and the product then wraps modulo 2^64,
    // which unsigned arithmetic guarantees.
    quint64 hash = 0xcbf29ce484222325ULL;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (k > 0) {
            // The line break is hashed between lines only, so the lines "ab", "c" and "a", "bc"
            // give different input.
            hash ^= quint64('\n');
            hash *= 0x100000001b3ULL;
        }
        for (const char c : bytes[k]) {
            // Without the cast to quint8 a signed char such as 0xC3 would be sign-extended and
            // change the upper 56 bits too.
            hash ^= quint64(quint8(c));
            hash *= 0x100000001b3ULL;
        }
    }
    // Padded with zeros to 16 digits, so a hash of 0xab reads 00000000000000ab.
    return {qint64(lines.size()), QStringLiteral("%1").arg(hash, 16, 16, QLatin1Char('0'))};
}

// Looks through all sessions of the card, so a path delivered in several runs or to several places
// gives one entry for each delivery, earliest stored first. Deliveries with any status other than
// 'verified' are left out.
std::vector<MemoraDelivery> FileLedger::verifiedDeliveries(const QString& cardUUID, const QString& relPath)
{
    std::vector<MemoraDelivery> out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT d.rel_path, d.dest_volume_uuid, IFNULL(d.dest_name,''), IFNULL(d.delivered_path,''), IFNULL(d.size,0), IFNULL(d.xxhash64,''), IFNULL(d.status,'')\n"
                         "FROM deliveries d JOIN sessions s ON s.uuid = d.session_uuid\n"
                         "WHERE s.card_uuid = ? AND d.rel_path = ? AND d.status = 'verified' ORDER BY d.rowid ASC"),
          {Bind::t(cardUUID), Bind::t(relPath)}, [&](const SqlStatement& st) {
              out.push_back({st.text(0), st.optionalText(1), st.text(2), st.text(3), st.integer(4), st.text(5), st.text(6)});
          });
    return out;
}

} // namespace tolvane
