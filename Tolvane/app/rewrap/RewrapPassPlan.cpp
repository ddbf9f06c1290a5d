/*
 * Names a take's movie after its first planned part and gathers a rewrapped take's lineage from
 * the plan and the staging maps.
 */
#include "app/rewrap/RewrapPassPlan.h"

#include "foundation/PathText.h"

namespace tolvane::app::RewrapPaths {

QString resolved(const QString& path)
{
    return PathText::resolvingSymlinks(path);
}

QString movieStem(const PlannedFile& firstPart)
{
    // The folder goes first, then the extension: "A/CLIP01.MXF" gives "CLIP01".
    return PathText::deletingExtension(PathText::lastComponent(firstPart.savedAs));
}

QString movieName(const PlannedFile& firstPart)
{
    return movieStem(firstPart) + QStringLiteral(".mov");
}

} // namespace tolvane::app::RewrapPaths

namespace tolvane::app {

RewrapLineage takeLineage(const LogicalClip& take,
                          const std::function<std::optional<PlannedFile>(const QString& cardPath)>& plannedFor,
                          const std::map<QString, QUuid>& stagedPartIDs, const std::map<QUuid, QString>& stagedHashes,
                          const QString& outputHash, const QString& check)
{
    RewrapLineage lineage;
    for (const QString& part : take.parts) {
        const std::optional<PlannedFile> p = plannedFor ? plannedFor(part) : std::nullopt;
        lineage.originals.push_back(p ? p->original : PathText::lastComponent(part));
        QString hash;
        // The hash takes two steps, from resolved card path to staging file id, then from id to
        // hash. A miss at either step leaves it empty, and it is pushed all the same, so that the
        // three lists stay level with take.parts.
        if (const auto staged = stagedPartIDs.find(RewrapPaths::resolved(part)); staged != stagedPartIDs.end()) {
            if (const auto h = stagedHashes.find(staged->second); h != stagedHashes.end())
                hash = h->second;
        }
        lineage.originalHashes.push_back(hash);
        lineage.originalSizes.push_back(p ? p->sizeBytes : 0);
    }
    lineage.outputHash = outputHash;
    lineage.check = check.isEmpty() ? QStringLiteral("checked") : check;
    return lineage;
}

} // namespace tolvane::app
