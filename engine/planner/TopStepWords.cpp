/*
 * Puts a map of renamed top-level names, old to new, into words: one upper-case line for the deck
 * and one sentence per rename for the paper. Both build on the same sentence, so a single rename
 * reads alike in the two places.
 */
#include "planner/TopStepWords.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "planner/OffloadPlanner.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tolvane::TopStepWords {

namespace {

const QString sentenceHead = QStringLiteral("a different “");
const QString sentenceMiddle = QStringLiteral("” is already there · this copy lands as “");
const QString sentenceEnd = QStringLiteral("”");
const QString paperTail = QStringLiteral("; nothing inside it was renamed");
const QString deckMiddle = QStringLiteral(" ALREADY THERE ARE DIFFERENT · ");

QString sentence(const QString& from, const QString& to)
{
    return sentenceHead + from + sentenceMiddle + to + sentenceEnd;
}

bool hasExtension(const QString& name)
{
    return !PathText::extension(name).isEmpty();
}

} // namespace

std::optional<QString> deckLine(const std::map<QString, QString>& renames)
{
    if (renames.empty())
        return std::nullopt;
    if (renames.size() == 1) {
        const auto& [from, to] = *renames.begin();
        return TextRules::upper(sentence(from, to));
    }
    // Judged by the old names alone, without a look at the disk: one name with an extension turns
    // the whole count into ITEMS.
    const bool anyExtension =
        std::any_of(renames.begin(), renames.end(), [](const auto& rename) { return hasExtension(rename.first); });
    // The "… 2" wording needs each new name to equal its step 2 name; a single one that landed on
    // 3 switches the line to the general wording.
    const bool allTwo = std::all_of(renames.begin(), renames.end(), [](const auto& rename) {
        return rename.second == OffloadPlanner::topStepName(rename.first, 2, hasExtension(rename.first));
    });
    return QString::number(renames.size()) + u' ' + (anyExtension ? QStringLiteral("ITEMS") : QStringLiteral("FOLDERS"))
        + deckMiddle
        + (allTwo ? QStringLiteral("EACH LANDS AS “… 2”") : QStringLiteral("EACH LANDS UNDER A NEW NUMBER"));
}

QStringList paperLines(const std::map<QString, QString>& renames)
{
    // The map runs in code unit order, "A10" before "A2", and cannot be reordered, so its pairs
    // are copied out for sorting.
    std::vector<std::pair<QString, QString>> ordered(renames.begin(), renames.end());
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return TextRules::finderLess(a.first, b.first); });
    QStringList lines;
    for (const auto& [from, to] : ordered)
        lines.append(sentence(from, to) + paperTail);
    return lines;
}

} // namespace tolvane::TopStepWords
