/*
 * Keeps three kinds of ledger rows: cards with their visits, the run now open on a medium, and the
 * files an unfinished run has already checkpointed. A visit is written as a registry row plus a
 * session row in one transaction, and the readers join the two again by card key. Open runs and
 * checkpoints are written when a run starts or progresses and deleted through the matching clear
 * methods. The public entry points take lock_ and then call open(); cardSessions and
 * hasRegisteredCard do neither, so they rely on a caller that has done both.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

namespace tolvane {

// ---- Card registry and card visits ---------------------------------------

bool FileLedger::storeCardVisit(const QString& cardKey, const QString& label, const QString& kind,
                                const CardSessionRow& row, bool once)
{
    // The lock is held until COMMIT or ROLLBACK, because a statement from another thread on the
    // same connection would otherwise become part of this transaction.
    std::lock_guard guard(lock_);
    // IMMEDIATE takes SQLite's write lock at the start. The presence check below and the insert
    // after it then see the same data, with no other writer in between.
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    if (once) {
        bool present = false;
        // The date is compared in its stored form, so two visits of one job whose dates convert to
        // the same ledgerSeconds value count as the same visit.
        query(QStringLiteral("SELECT 1 FROM card_sessions WHERE card_key = ? AND job_id = ? AND date = ?"),
              {Bind::t(cardKey), Bind::t(row.jobID), Bind::i(ledgerSeconds(row.date))},
              [&](const SqlStatement&) { present = true; });
        if (present) {
            // An already stored visit counts as success. Nothing was written, so the rollback only
            // releases the write lock; label and kind of the card are not refreshed on this path.
            exec(QStringLiteral("ROLLBACK"));
            return true;
        }
    }
    // A card seen before keeps its row and takes the newest label and kind; one seen for the first
    // time gets a new row.
    bool ok = run(QStringLiteral("INSERT INTO card_registry(card_key,label,kind) VALUES(?,?,?)\n"
                                 "ON CONFLICT(card_key) DO UPDATE SET label=excluded.label, kind=excluded.kind"),
                  {Bind::t(cardKey), Bind::t(label), Bind::t(kind)});
    // The insert stands before "&& ok", so it runs even when the registry write failed; the
    // failure is still carried into ok and blocks the COMMIT.
    ok = run(QStringLiteral("INSERT INTO card_sessions(uuid,card_key,job_id,date,files,bytes,complete,client,project,dests,drives,machine)\n"
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?)"),
             {Bind::t(newUuidText()), Bind::t(cardKey), Bind::t(row.jobID), Bind::i(ledgerSeconds(row.date)),
              Bind::i(row.files), Bind::i(row.bytes), Bind::i(row.complete ? 1 : 0), Bind::t(row.client),
              Bind::t(row.project), Bind::t(row.destsJSON), Bind::t(row.drivesJSON), Bind::t(row.machine)})
         && ok;
    if (ok && exec(QStringLiteral("COMMIT")))
        return true;
    // SQLite ends a transaction by itself on some errors, such as a full disk, and a ROLLBACK
    // would then fail for want of an open one.
    if (db_.inTransaction())
        exec(QStringLiteral("ROLLBACK"));
    TPLog::journal(QStringLiteral("CARD INDEX row NOT stored — rolled back"));
    return false;
}

bool FileLedger::recordCardVisit(const QString& cardKey, const QString& label, const QString& kind,
                                 const CardSessionRow& row)
{
    return storeCardVisit(cardKey, label, kind, row, false);
}

// Repeating the call with the same card, job and date adds no second visit and still returns true,
// so a caller may retry it. recordCardVisit adds a row each time.
bool FileLedger::recordCardVisitOnce(const QString& cardKey, const QString& label, const QString& kind,
                                     const CardSessionRow& row)
{
    return storeCardVisit(cardKey, label, kind, row, true);
}

// Rows come back in rowid order, normally the order they were stored in, not by date. The
// condition is pasted into the SQL text, so it must stay a constant with "?" marks, one for each
// entry in binds.
std::vector<FileLedger::CardSessionRow> FileLedger::cardSessions(const QString& condition, const std::vector<Bind>& binds)
{
    std::vector<CardSessionRow> rows;
    // condition is a constant of this file ("card_key = ?"); values are bound.
    query(QStringLiteral("SELECT job_id, date, files, bytes, complete, client, project, dests, drives, machine\n"
                         "FROM card_sessions WHERE ") + condition + QStringLiteral(" ORDER BY rowid ASC"),
          binds, [&](const SqlStatement& st) {
              CardSessionRow r;
              r.jobID = st.text(0);
              r.date = ledgerDate(st.integer(1));
              r.files = st.integer(2);
              r.bytes = st.integer(3);
              r.complete = st.integer(4) == 1;
              r.client = st.optionalText(5);
              r.project = st.optionalText(6);
              // A NULL list of destinations reads as an empty JSON array, so destsJSON can be
              // parsed; drivesJSON stays unset instead.
              r.destsJSON = st.isNull(7) ? QStringLiteral("[]") : st.text(7);
              r.drivesJSON = st.optionalText(8);
              r.machine = st.optionalText(9);
              rows.push_back(std::move(r));
          });
    return rows;
}

bool FileLedger::hasRegisteredCard(const QString& cardKey)
{
    qint64 count = 0;
    query(QStringLiteral("SELECT COUNT(*) FROM card_registry WHERE card_key = ?"), {Bind::t(cardKey)},
          [&](const SqlStatement& st) { count = st.integer(0); });
    return count > 0;
}

// Returns nullopt when the card is in neither table. A card with visits but no registry row still
// gets a record, with empty label and kind.
std::optional<FileLedger::CardRecord> FileLedger::cardVisits(const QString& cardKey)
{
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    std::optional<CardRecord> registered;
    query(QStringLiteral("SELECT label, kind FROM card_registry WHERE card_key = ?"), {Bind::t(cardKey)},
          [&](const SqlStatement& st) { registered = CardRecord{st.text(0), st.text(1), {}}; });
    std::vector<CardSessionRow> visits = cardSessions(QStringLiteral("card_key = ?"), {Bind::t(cardKey)});
    if (registered) {
        // With no visits the registry row is the only evidence of the card, so it is looked up
        // once more; if it cannot be found now, the card counts as unknown.
        if (visits.empty() && !hasRegisteredCard(cardKey))
            return std::nullopt;
        registered->visits = std::move(visits);
        return registered;
    }
    if (!visits.empty())
        return CardRecord{QString(), QString(), std::move(visits)};
    return std::nullopt;
}

// Starts from the registry, so visits whose key has no registry row are left out here, although
// cardVisits would return them.
std::map<QString, FileLedger::CardRecord> FileLedger::allCardVisits()
{
    std::lock_guard guard(lock_);
    std::map<QString, CardRecord> out;
    if (!open())
        return out;
    // The cards are collected first and their visits read afterwards, so that no query runs inside
    // the callback of another.
    std::vector<std::pair<QString, CardRecord>> cards;
    query(QStringLiteral("SELECT card_key, label, kind FROM card_registry"), {}, [&](const SqlStatement& st) {
        cards.emplace_back(st.text(0), CardRecord{st.text(1), st.text(2), {}});
    });
    for (auto& [key, card] : cards) {
        card.visits = cardSessions(QStringLiteral("card_key = ?"), {Bind::t(key)});
        out.emplace(key, std::move(card));
    }
    return out;
}

// ---- Open runs and the running checkpoint ---------------------------------

void FileLedger::recordOpenRun(const QString& jobID, const QString& mediaKey, const QString& label,
                               const QString& destsJSON, qint64 files)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    // Earlier runs of the same medium are dropped whatever their job, so the new run takes their
    // place. The REPLACE below covers a conflict on the new row itself.
    run(QStringLiteral("DELETE FROM local_open_runs WHERE media_key = ?"), {Bind::t(mediaKey)});
    run(QStringLiteral("INSERT OR REPLACE INTO local_open_runs(job_id,media_key,label,started,dests,files)\nVALUES(?,?,?,?,?,?)"),
        {Bind::t(jobID), Bind::t(mediaKey), Bind::t(label), Bind::i(ledgerSeconds(QDateTime::currentDateTimeUtc())),
         Bind::t(destsJSON), Bind::i(files)});
}

// Removes the job's row and, when a media key is given, also what other jobs left open on that
// medium.
void FileLedger::clearOpenRun(const QString& jobID, const std::optional<QString>& mediaKey)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("DELETE FROM local_open_runs WHERE job_id = ?"), {Bind::t(jobID)});
    if (mediaKey)
        run(QStringLiteral("DELETE FROM local_open_runs WHERE media_key = ?"), {Bind::t(*mediaKey)});
}

std::optional<FileLedger::OpenRun> FileLedger::latestOpenRun(const QString& mediaKey)
{
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    std::optional<OpenRun> found;
    query(QStringLiteral("SELECT job_id, label, started, dests, files FROM local_open_runs\n"
                         "WHERE media_key = ? ORDER BY started DESC LIMIT 1"),
          {Bind::t(mediaKey)}, [&](const SqlStatement& st) {
              found = OpenRun{st.text(0), st.text(1), ledgerDate(st.integer(2)),
                              st.isNull(3) ? QStringLiteral("[]") : st.text(3), st.integer(4)};
          });
    return found;
}

void FileLedger::storeRunningCheckpoint(const QString& jobID, const QString& cardUUID,
                                        const std::vector<CheckpointEntry>& entries)
{
    // Rows without a job or card could not be found again by clearRunningCheckpoint, and an empty
    // list needs no transaction.
    if (jobID.isEmpty() || cardUUID.isEmpty() || entries.empty())
        return;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return;
    bool ok = true;
    // Entries are added to what earlier checkpoints of the job stored. One failed insert ends the
    // loop, and the whole batch is rolled back, never part of it.
    for (const CheckpointEntry& e : entries) {
        ok = run(QStringLiteral("INSERT INTO local_open_run_files(job_id,card_uuid,rel_path,size,hash) VALUES(?,?,?,?,?)"),
                 {Bind::t(jobID), Bind::t(cardUUID), Bind::t(e.relPath), Bind::i(e.size), Bind::t(e.hash)});
        if (!ok)
            break;
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return;
    rollBack(QStringLiteral("LEDGER · running checkpoint NOT stored (%1 files) — the drive's manifest still has them")
                 .arg(entries.size()));
}

void FileLedger::clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardUUID)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("DELETE FROM local_open_run_files WHERE job_id = ?"), {Bind::t(jobID)});
    // An empty card UUID is treated like an absent one. With a real one, rows that other jobs left
    // for the same card go too.
    if (cardUUID && !cardUUID->isEmpty())
        run(QStringLiteral("DELETE FROM local_open_run_files WHERE card_uuid = ?"), {Bind::t(*cardUUID)});
}

} // namespace tolvane
