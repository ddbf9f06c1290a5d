/*
 * Keeps the content prints and the learn walks of the ledger in its database. Files that still
 * lack a quick print are listed as size and hash keys, learned prints are stored without a proven
 * value, and a print can later be given one. The methods that reach the database take lock_ and
 * come back with an empty result or no change when open() fails.
 */
#include "history/FileLedger.h"

#include "foundation/TPLog.h"

namespace tolvane {

// ---- Content prints ---------------------------------------------------------

QString FileLedger::printKey(qint64 size, const QString& hash)
{
    // The hash is lower-cased so that one content has one key whichever case it was written in:
    // size 1024 with hash AB12 gives 1024·ab12. The print trigger in the schema builds the same
    // form in SQL, so the two must change together.
    return QString::number(size) + QChar(0x00B7) + hash.toLower();
}

std::set<QString> FileLedger::unprintedFileKeys()
{
    std::set<QString> keys;
    std::lock_guard guard(lock_);
    if (!open())
        return keys;
    // Only hashes labelled xxh64 version 1, or with no label, qualify. The hash is lowered before
    // the lookup because storeLearnedPrints writes content_prints in lower case.
    query(QStringLiteral(
              "SELECT DISTINCT f.size, lower(f.xxhash64) FROM files f\n"
              "WHERE f.status IN ('verified','rewrapped') AND IFNULL(f.xxhash64,'') != '' AND f.quick_print IS NULL\n"
              "  AND (f.hash_algorithm IS NULL OR f.hash_algorithm = ?) AND (f.hash_version IS NULL OR f.hash_version = ?)\n"
              "  AND NOT EXISTS (SELECT 1 FROM content_prints c WHERE c.size = f.size AND c.xxhash64 = lower(f.xxhash64))"),
          {Bind::t(QStringLiteral("xxh64")), Bind::i(1)},
          [&](const SqlStatement& st) { keys.insert(printKey(st.integer(0), st.text(1))); });
    return keys;
}

// The batch is stored whole or not at all, and the result counts only new prints: three prints of
// which one is already known return 2.
qint64 FileLedger::storeLearnedPrints(const std::vector<LearnedPrint>& prints, const QString& learnedFrom,
                                      const QDateTime& date)
{
    if (prints.empty())
        return 0;
    std::lock_guard guard(lock_);
    if (!open() || !exec(QStringLiteral("BEGIN IMMEDIATE")))
        return 0;
    const qint64 at = ledgerSeconds(date);
    qint64 added = 0;
    bool ok = true;
    for (const LearnedPrint& p : prints) {
        ok = run(QStringLiteral("INSERT OR IGNORE INTO content_prints(size,xxhash64,quick_print,learned_from,at) VALUES(?,?,?,?,?)"),
                 {Bind::i(p.size), Bind::t(p.hash.toLower()), Bind::t(p.quickPrint), Bind::t(learnedFrom), Bind::i(at)});
        if (!ok)
            break;
        // A print already known for that content is left as it was.
        if (db_.changes() > 0)
            ++added;
    }
    if (ok && exec(QStringLiteral("COMMIT")))
        return added;
    rollBack(QStringLiteral("LEDGER · learned prints NOT stored (%1) — rolled back; the next seating teaches them again")
                 .arg(prints.size()));
    return 0;
}

// A new print has proven NULL, which counts as 0 here, and it stays listed until setPrintProven
// gives it another value. A negative limit means no limit to SQLite.
std::vector<FileLedger::UnprovenPrint> FileLedger::unprovenPrints(qint64 limit)
{
    std::vector<UnprovenPrint> out;
    std::lock_guard guard(lock_);
    if (!open())
        return out;
    query(QStringLiteral("SELECT size, xxhash64, quick_print FROM content_prints WHERE IFNULL(proven,0) = 0 ORDER BY size ASC LIMIT ?"),
          {Bind::i(limit)}, [&](const SqlStatement& st) { out.push_back({st.integer(0), st.text(1), st.text(2)}); });
    return out;
}

// Setting 1 fires the trigger that queues the print for sync; another non-zero value only takes it
// off the unproven list. An unknown size and hash pair changes nothing.
void FileLedger::setPrintProven(qint64 size, const QString& hash, qint64 value)
{
    std::lock_guard guard(lock_);
    if (!open())
        return;
    run(QStringLiteral("UPDATE content_prints SET proven = ? WHERE size = ? AND xxhash64 = ?"),
        {Bind::i(value), Bind::i(size), Bind::t(hash.toLower())});
}

// ---- Learn walks ------------------------------------------------------------

std::optional<FileLedger::LearnWalk> FileLedger::lastLearnWalk(const QString& volumeUUID)
{
    if (volumeUUID.isEmpty())
        return std::nullopt;
    std::lock_guard guard(lock_);
    if (!open())
        return std::nullopt;
    std::optional<LearnWalk> walk;
    query(QStringLiteral("SELECT at, IFNULL(left_unproven,0) FROM learn_walks WHERE volume_uuid = ?"), {Bind::t(volumeUUID)},
          [&](const SqlStatement& st) { walk = LearnWalk{ledgerDate(st.integer(0)), st.integer(1)}; });
    return walk;
}

void FileLedger::recordLearnWalk(const QString& volumeUUID, qint64 papers, qint64 learned, qint64 leftUnproven,
                                 const QDateTime& date)
{
    if (volumeUUID.isEmpty())
        return;
    std::lock_guard guard(lock_);
    if (!open())
        return;
    // volume_uuid is the primary key, so a volume keeps one row, and the walk recorded last
    // replaces the earlier one whatever its date.
    run(QStringLiteral("INSERT INTO learn_walks(volume_uuid,at,papers,learned,left_unproven) VALUES(?,?,?,?,?)\n"
                       "ON CONFLICT(volume_uuid) DO UPDATE SET at=excluded.at, papers=excluded.papers, learned=excluded.learned, left_unproven=excluded.left_unproven"),
        {Bind::t(volumeUUID), Bind::i(ledgerSeconds(date)), Bind::i(papers), Bind::i(learned), Bind::i(leftUnproven)});
}

} // namespace tolvane
