/*
 * Stores the results of two kinds of checks and answers questions about them: clip screenings tied
 * to a session, and patrol passes over the files of a volume. Both writers put one parent row and
 * its detail rows into a single transaction, linked by a fresh UUID, so a pass is stored whole or
 * not at all. Screenings are found again through the session's card, patrol results through the
 * volume UUID. The patrol readers work from the detail rows, where a path may appear once for each
 * pass, and reduce them to one answer for each path.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

namespace tolvane {

// ---- Clip-check screenings -------------------------------------------------

bool FileLedger::storeScreening(const QString& jobID, const QDateTime& date, qint64 checked, qint64 skipped,
                                std::optional<qint64> decoded, qint64 faults,
                                const std::vector<MemoraSyncItem::ClipCheck>& clips)
{
    if (jobID.isEmpty())
        return false;
    std::lock_guard guard(lock_);
    if (!open())
        return false;
    // The screening is attached to the job's session with the highest rowid, in case the job has
    // several. Without a session it could not be reached by screenings(), which joins through that
    // table.
    QString sessionUUID;
    query(QStringLiteral("SELECT uuid FROM sessions WHERE job_id = ? ORDER BY rowid DESC LIMIT 1"), {Bind::t(jobID)},
          [&](const SqlStatement& st) { sessionUUID = st.text(0); });
    // The session test comes first, so a job without one returns before a transaction is opened
    // and leaves nothing to roll back.
    if (sessionUUID.isEmpty() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const QString uuid = newUuidText();
    bool ok = run(QStringLiteral("INSERT INTO screenings(uuid,session_uuid,at,checked,skipped,decoded,faults) VALUES(?,?,?,?,?,?,?)"),
                  {Bind::t(uuid), Bind::t(sessionUUID), Bind::i(ledgerSeconds(date)), Bind::i(checked), Bind::i(skipped),
                   Bind::i(decoded), Bind::i(faults)});
    // The clips carry the UUID of the screening row just written. After the first failed insert
    // the rest are skipped, since the rollback would discard them anyway.
    for (const auto& clip : clips) {
        if (!ok)
            break;
        ok = run(QStringLiteral("INSERT INTO clip_checks(screening_uuid,name,is_fault,note) VALUES(?,?,?,?)"),
                 {Bind::t(uuid), Bind::t(clip.name), Bind::i(clip.isFault ? 1 : 0), Bind::t(clip.note)});
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return true;
    rollBack(QStringLiteral("LEDGER · Scanwise verdicts NOT stored — rolled back"));
    return false;
}

// Returns the screenings of every session of the card, newest first. A card with none, an empty
// UUID and a ledger that does not open all give an empty list.
std::vector<MemoraSyncItem::CheckFact> FileLedger::screenings(const QString& cardUUID)
{
    std::vector<MemoraSyncItem::CheckFact> out;
    if (cardUUID.isEmpty())
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    // ids[k] is the screening UUID of out[k]. Both are filled in the same callback, and neither
    // may be sorted or filtered alone, or clips would land under the wrong screening.
    std::vector<QString> ids;
    query(QStringLiteral("SELECT sc.uuid, sc.session_uuid, sc.at, IFNULL(sc.checked,0), IFNULL(sc.skipped,0), sc.decoded, IFNULL(sc.faults,0)\n"
                         "FROM screenings sc JOIN sessions s ON s.uuid = sc.session_uuid WHERE s.card_uuid = ? ORDER BY sc.at DESC"),
          {Bind::t(cardUUID)}, [&](const SqlStatement& st) {
              ids.push_back(st.text(0));
              // decoded stays optional, so "not recorded" differs from zero, while the other
              // counts turn NULL into 0.
              out.push_back({st.text(1), st.integer(2), st.integer(3), st.integer(4), st.optionalInteger(5),
                             st.integer(6), {}});
          });
    for (std::size_t k = 0; k < ids.size(); ++k) {
        query(QStringLiteral("SELECT name, IFNULL(is_fault,0), IFNULL(note,'') FROM clip_checks WHERE screening_uuid = ? ORDER BY rowid ASC"),
              {Bind::t(ids[k])}, [&](const SqlStatement& st) {
                  out[k].clips.push_back({st.text(0), st.integer(1) == 1, st.text(2)});
              });
    }
    return out;
}

// ---- Patrol records ---------------------------------------------------------

bool FileLedger::recordPatrol(const QString& volumeUUID, const QString& driveName, const QDateTime& at, qint64 known,
                              const std::vector<PatrolCheck>& checks, const QString& machine)
{
    // A pass that checked nothing is refused, so it does not count in the passes or the last date
    // that patrolSummary reports.
    if (volumeUUID.isEmpty() || checks.empty())
        return false;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    const QString uuid = newUuidText();
    bool ok = run(QStringLiteral("INSERT INTO patrols(uuid,volume_uuid,drive_name,at,known,machine) VALUES(?,?,?,?,?,?)"),
                  {Bind::t(uuid), Bind::t(volumeUUID), Bind::t(driveName), Bind::i(ledgerSeconds(at)), Bind::i(known),
                   Bind::t(machine)});
    // Each check keeps its own time, c.at, which can differ from the time of the pass;
    // patrolLastChecked reads the former and patrolSummary the latter.
    for (const PatrolCheck& c : checks) {
        if (!ok)
            break;
        // Stored under the pass's drive, whatever the check itself carries.
        ok = run(QStringLiteral("INSERT INTO patrol_checks(patrol_uuid,volume_uuid,at,rel_path,size,expected,result) VALUES(?,?,?,?,?,?,?)"),
                 {Bind::t(uuid), Bind::t(volumeUUID), Bind::i(ledgerSeconds(c.at)), Bind::t(c.relPath), Bind::i(c.size),
                  Bind::t(c.expected), Bind::t(PatrolCheck::word(c.result))});
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return true;
    rollBack(QStringLiteral("LEDGER · patrol pass NOT stored — rolled back"));
    return false;
}

// Gives the latest check time for each path whatever its result, so a file that failed its check
// also counts as checked. Paths never checked are absent from the map.
std::map<QString, QDateTime> FileLedger::patrolLastChecked(const QString& volumeUUID)
{
    std::map<QString, QDateTime> out;
    if (volumeUUID.isEmpty())
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT rel_path, MAX(at) FROM patrol_checks WHERE volume_uuid = ? GROUP BY rel_path"),
          {Bind::t(volumeUUID)}, [&](const SqlStatement& st) { out[st.text(0)] = ledgerDate(st.integer(1)); });
    return out;
}

std::optional<FileLedger::PatrolSummary> FileLedger::patrolSummary(const QString& volumeUUID)
{
    if (volumeUUID.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    PatrolSummary s;
    // COUNT(*) without GROUP BY yields a row even for a volume with no patrols, so the row alone
    // proves nothing; the test of s.passes below tells the two cases apart.
    bool row = false;
    if (!query(QStringLiteral("SELECT COUNT(*), MAX(at), (SELECT known FROM patrols p2 WHERE p2.volume_uuid = p1.volume_uuid ORDER BY at DESC LIMIT 1) FROM patrols p1 WHERE volume_uuid = ?"),
               {Bind::t(volumeUUID)}, [&](const SqlStatement& st) {
                   row = true;
                   s.passes = st.integer(0);
                   // MAX(at) is NULL when there are no passes, so lastAt is set only from a
                   // positive time.
                   if (st.integer(1) >= 1)
                       s.lastAt = ledgerDate(st.integer(1));
                   // The number of known files comes from the newest pass, not from a sum over
                   // passes.
                   s.known = st.integer(2);
               }))
        return std::nullopt;
    if (!row || s.passes < 1)
        return std::nullopt;
    // Only the row with the highest rowid speaks for a path. If a.mov was stored as 'ok' and later
    // with another result, it counts once in checkedDistinct and once in changed; a further 'ok'
    // row takes it out of changed again.
    query(QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN result != 'ok' THEN 1 ELSE 0 END) FROM (\n"
                         "    SELECT rel_path, result FROM patrol_checks c WHERE volume_uuid = ?\n"
                         "      AND rowid = (SELECT MAX(rowid) FROM patrol_checks c2 WHERE c2.volume_uuid = c.volume_uuid AND c2.rel_path = c.rel_path))"),
          {Bind::t(volumeUUID)}, [&](const SqlStatement& st) {
              s.checkedDistinct = st.integer(0);
              s.changed = st.integer(1);
          });
    return s;
}

// Lists the paths whose latest stored check is not 'ok', by the same rowid rule as patrolSummary,
// so a file that passed again later is no longer listed. The order is by path.
std::vector<QString> FileLedger::patrolProblems(const QString& volumeUUID)
{
    std::vector<QString> out;
    if (volumeUUID.isEmpty())
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT rel_path FROM patrol_checks c WHERE volume_uuid = ? AND result != 'ok'\n"
                         "  AND rowid = (SELECT MAX(rowid) FROM patrol_checks c2 WHERE c2.volume_uuid = c.volume_uuid AND c2.rel_path = c.rel_path)\n"
                         "ORDER BY rel_path"),
          {Bind::t(volumeUUID)}, [&](const SqlStatement& st) { out.push_back(st.text(0)); });
    return out;
}

} // namespace tolvane
