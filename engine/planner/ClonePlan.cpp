#include "planner/OffloadPlanner.h"

#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "planner/SourceWalk.h"

#include <algorithm>
#include <set>

namespace tolvane::OffloadPlanner {

QStringList clonePlan(const QString& root, const std::vector<SurveyEntry>& entries, bool mirrorMode)
{
    const SourceWalk::RelativeNamer relOf(root);
    QStringList folders;
    SourceWalk::Visitor visitor;
    visitor.folder = [&](const SourceWalk::Item& item) {
        const auto rel = relOf.relBelow(item.path);
        if (!rel)
            return true;
        if (isSystemFile(*rel, mirrorMode))
            return false;
        if (SourceWalk::probeFolder(item.path) != 0) {
            TPLog::journal(QStringLiteral("CLONE · unreadable folder — not recreated, its files never entered the plan · ")
                           + *rel);
            return false;
        }
        folders.append(*rel);
        return true;
    };
    // What the walk itself cannot read is passed over in silence: the survey
    // has already spoken about it.
    SourceWalk::walk(root, visitor);

    QStringList fileRels;
    fileRels.reserve(qsizetype(entries.size()));
    for (const SurveyEntry& entry : entries)
        fileRels.append(entry.rel);
    return emptyFolders(folders, fileRels);
}

QStringList emptyFolders(const QStringList& folders, const QStringList& fileRels)
{
    QSet<QString> ancestors;
    for (const QString& rel : fileRels) {
        const QStringList parts = rel.split(u'/', Qt::SkipEmptyParts);
        for (qsizetype k = parts.size() - 1; k >= 1; --k)
            ancestors.insert(parts.mid(0, k).join(u'/'));
    }
    std::set<QString> candidates;
    for (const QString& folder : folders) {
        if (!ancestors.contains(folder))
            candidates.insert(folder);
    }
    std::vector<QString> kept;
    for (const QString& candidate : candidates) {
        const QString below = candidate + u'/';
        const bool hasDeeper = std::any_of(candidates.begin(), candidates.end(),
                                           [&](const QString& other) { return other.startsWith(below); });
        if (!hasDeeper)
            kept.push_back(candidate);
    }
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) {
        return TextRules::nfc(a).toUcs4() < TextRules::nfc(b).toUcs4();
    });
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return QStringList(kept.begin(), kept.end());
}

} // namespace tolvane::OffloadPlanner
