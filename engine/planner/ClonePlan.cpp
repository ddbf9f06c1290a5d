/*
 * Collects the folders of a source tree by walking it, then passes them with the relative paths of
 * the surveyed files to SourceScan::emptyFolders, whose list is the result.
 */
#include "planner/OffloadPlanner.h"

#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "planner/SourceWalk.h"
#include "scan/SourceScan.h"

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
        // A path with no relative form below the root is not listed, but the visit still returns
        // true.
        if (!rel)
            return true;
        if (isSystemFile(*rel, mirrorMode))
            return false;
        // The probe must come before the append: the files of an unreadable folder are missing
        // from the entries, so it would otherwise pass for an empty one.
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
    return SourceScan::emptyFolders(folders, fileRels);
}

} // namespace tolvane::OffloadPlanner
