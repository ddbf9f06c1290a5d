/*
 * Looks up files the ledger already holds by their byte size, as candidates for recognising
 * footage again. The sizes are cleaned and deduplicated, then queried in chunks, and each usable
 * row goes into a map under its size. A candidate must bring a quick print or an accepted full
 * hash, since size alone proves no match.
 */
#include "history/FileLedger.h"

#include "foundation/HashKind.h"

#include <QStringList>

#include <algorithm>

namespace tolvane {

namespace {

// Statements stay well below SQLite's limit on bound parameters.
constexpr std::size_t sizesPerStatement = 400;

} // namespace

std::map<qint64, std::vector<FootageRecall::Known>> FileLedger::footageCandidates(const std::vector<qint64>& sizes)
{
    std::map<qint64, std::vector<FootageRecall::Known>> out;
    std::vector<qint64> wanted;
    // Duplicates must go before chunking: the same size in two chunks would return its files
    // twice. Zero and negative sizes are dropped.
    std::set<qint64> seen;
    for (qint64 size : sizes)
        if (size > 0 && seen.insert(size).second)
            wanted.push_back(size);
    if (wanted.empty())
        return out;

    std::lock_guard guard(lock_);
    if (!open())
        return out;
    // The file's own quick print wins; one from content_prints, matched on size and hash, is used
    // only when it is marked proven. The left joins keep files whose session or card row is
    // missing, with empty label and zero end time.
    const QString head = QStringLiteral(
        "SELECT f.size, f.rel_path, IFNULL(f.xxhash64,''), f.hash_algorithm,\n"
        "       COALESCE(f.quick_print, CASE WHEN cp.proven = 1 THEN cp.quick_print END), f.card_uuid,\n"
        "       IFNULL(c.label,''), IFNULL(f.session_uuid,''), IFNULL(s.ended,0), IFNULL(f.dest_names,''), f.hash_version\n"
        "FROM files f LEFT JOIN sessions s ON s.uuid = f.session_uuid LEFT JOIN cards c ON c.card_uuid = f.card_uuid\n"
        "             LEFT JOIN content_prints cp ON cp.size = f.size AND cp.xxhash64 = lower(f.xxhash64)\n"
        "WHERE f.status IN ('verified','rewrapped') AND f.size IN (");
    // With 1000 sizes the chunks start at 0, 400 and 800 and hold 400, 400 and 200 marks.
    for (std::size_t start = 0; start < wanted.size(); start += sizesPerStatement) {
        const std::size_t end = std::min(wanted.size(), start + sizesPerStatement);
        QStringList marks;
        std::vector<Bind> binds;
        for (std::size_t k = start; k < end; ++k) {
            marks << QStringLiteral("?");
            binds.push_back(Bind::i(wanted[k]));
        }
        // Only "?" marks join the statement text; the sizes are bound. A chunk
        // that cannot be prepared is logged by query() and the rest go on.
        query(head + marks.join(QLatin1Char(',')) + QLatin1Char(')'), binds, [&](const SqlStatement& st) {
            QString hash = st.text(2);
            // A hash whose algorithm or version SpineHash does not accept is blanked, not
            // compared. The row survives if it still has a quick print.
            if (!hash.isEmpty() && !SpineHash::accepts(st.optionalText(3), st.optionalInteger(10)))
                hash.clear();
            const std::optional<QString> quickPrint = st.optionalText(4);
            if (!quickPrint && hash.isEmpty())
                return;
            FootageRecall::Known known;
            known.cardUUID = st.text(5);
            known.cardLabel = st.text(6);
            known.session = st.text(7);
            known.relPath = st.text(1);
            known.size = st.integer(0);
            // Lower case gives hashes one spelling, whatever case the row was stored in.
            known.hash = hash.toLower();
            known.quickPrint = quickPrint;
            known.ended = ledgerDate(st.integer(8));
            known.destNames = st.text(9);
            out[known.size].push_back(std::move(known));
        });
    }
    return out;
}

} // namespace tolvane
