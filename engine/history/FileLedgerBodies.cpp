/*
 * Stores and reads the packed bodies of two tables that share one layout, so the same methods
 * serve both. A table name passes allowedTable() before the lock is taken or the file opened, and
 * only then joins the SQL text. putBody() packs and replaces by job; body() and allBodies() unpack
 * on the way out. Empty answers also cover a store that could not be opened.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"
#include "history/LedgerBodyCodec.h"

#include <sqlite3.h>

namespace tolvane {

namespace {

// SQLite cannot bind a table name as a parameter, so this exact, case-sensitive match is what
// permits joining it to a statement. Any method here that builds SQL from table must call it
// first.
bool allowedTable(const QString& table)
{
    return table == QLatin1String("run_records") || table == QLatin1String("reliability_entries");
}

} // namespace

bool FileLedger::putBody(const QString& table, const QString& jobID, const QDateTime& started, const QByteArray& body)
{
    if (!allowedTable(table) || jobID.isEmpty() || body.isEmpty())
        return false;
    std::lock_guard guard(lock_);
    if (!open())
        return false;
    const QByteArray stored = LedgerBodyCodec::pack(body);
    // The table name is one of the two allowed above, never outside text.
    SqlStatement st = db_.prepare(QStringLiteral("INSERT OR REPLACE INTO ") + table
                                  + QStringLiteral("(job_id, started, body) VALUES(?,?,?)"));
    if (!st.isValid())
        return false;
    // Parameters count from 1: the list fills 1 and 2, the blob goes to 3. If a bind fails, the
    // statement is not stepped and nothing is written.
    const bool bound = st.bind({Bind::t(jobID), Bind::i(ledgerSeconds(started))}) && st.bindBlob(3, stored);
    const bool done = bound && st.step() == SQLITE_DONE;
    if (!done)
        TPLog::journal(QStringLiteral("LEDGER · %1 NOT stored for %2").arg(table, jobID));
    ++documentGeneration_;
    return done;
}

std::optional<QByteArray> FileLedger::body(const QString& table, const QString& jobID)
{
    if (!allowedTable(table) || jobID.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    std::optional<QByteArray> out;
    query(QStringLiteral("SELECT body FROM ") + table + QStringLiteral(" WHERE job_id = ?"), {Bind::t(jobID)},
          [&](const SqlStatement& st) {
              if (!st.isNull(0))
                  out = LedgerBodyCodec::unpack(st.blob(0));
          });
    return out;
}

std::vector<QByteArray> FileLedger::allBodies(const QString& table)
{
    std::vector<QByteArray> out;
    if (!allowedTable(table))
        return out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    // Start times are whole seconds, so runs begun at 200 ms and 900 ms of one second tie, and
    // rowid settles their order. An invalid start was stored as 0 and sorts before later dates.
    query(QStringLiteral("SELECT body FROM ") + table + QStringLiteral(" ORDER BY started ASC, rowid ASC"), {},
          [&](const SqlStatement& st) {
              if (!st.isNull(0))
                  out.push_back(LedgerBodyCodec::unpack(st.blob(0)));
          });
    return out;
}

bool FileLedger::hasBody(const QString& table, const QString& jobID)
{
    if (!allowedTable(table))
        return false;
    std::lock_guard guard(lock_);
    if (!open())
        return false;
    // Stays false when the query fails too, so false does not prove absence. A row with a NULL
    // body counts as found here, though body() answers absent for it.
    bool found = false;
    query(QStringLiteral("SELECT 1 FROM ") + table + QStringLiteral(" WHERE job_id = ?"), {Bind::t(jobID)},
          [&](const SqlStatement&) { found = true; });
    return found;
}

qint64 FileLedger::bodyCount(const QString& table)
{
    if (!allowedTable(table))
        return 0;
    std::lock_guard guard(lock_);
    if (!open())
        return 0;
    qint64 count = 0;
    query(QStringLiteral("SELECT COUNT(*) FROM ") + table, {}, [&](const SqlStatement& st) { count = st.integer(0); });
    return count;
}

} // namespace tolvane
