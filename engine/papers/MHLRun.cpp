/*
 * Turns a finished run into hash lists, destination by destination. fileRunLists() has
 * folderLists() gather the folder, the entries and the list kinds asked for, then either hands
 * them to writeLists() or, for a drive held back, records the whole set as owed. What writeLists()
 * cannot place comes back in the same FolderLists form with only the missing kinds still asked, so
 * it can be passed to writeLists() again later.
 */
#include "papers/MHLRun.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"

namespace tolvane::MHLWriter {

std::vector<Entry> runEntries(const CopyJob& job, const JobResult& result, const EngineDestination& destination,
                              const QString& folder, const QHash<QString, QDateTime>& verifiedAt,
                              const QDateTime& finished)
{
    const auto results = indexResultsByKey(result.files);
    // The closing slash makes the test below match whole folder names: "/V/Day1/" does not take in
    // "/V/Day10/a.mov". Cutting the prefix then leaves a path without a leading slash, "A/a.mov"
    // for "/V/Day1/A/a.mov".
    QString prefix = PathText::standardized(folder);
    if (!prefix.endsWith(QChar(u'/')))
        prefix += QChar(u'/');
    std::vector<Entry> entries;
    for (const PlannedFile& file : job.files) {
        const auto out = file.outputs.find(destination.id);
        if (out == file.outputs.end())
            continue;
        const auto found = results.find(EngineFileResult::key(file.id, destination.id));
        if (found == results.end() || found->second.status != FileStatus::verified || found->second.hash.isEmpty())
            continue;
        const EngineFileResult& r = found->second;
        // A copy that landed under another name keeps its planned folder: "/V/Day1/A/a.mov" landed
        // as "a_2.mov" is listed as "A/a_2.mov".
        const QString landed = r.landedName.isEmpty()
                                   ? out->second
                                   : PathText::appending(PathText::deletingLastComponent(out->second), r.landedName);
        // A path equal to the prefix would leave an empty relative name, so it is refused too. The
        // loss is logged and the remaining files are still listed.
        if (!landed.startsWith(prefix) || landed.size() == prefix.size()) {
            TPLog::runError(QStringLiteral("mhl entry left out at %1: %2 lies outside the list's folder")
                                .arg(folder, landed));
            continue;
        }
        Entry entry{landed.mid(prefix.size()), file.sizeBytes, r.hash, r.deliveryHex, job.deliveryHash,
                    file.sourceURL.value_or(QString())};
        // The file's own time wins over the run's end; with neither, hashedAt keeps its default.
        if (const auto when = verifiedAt.constFind(r.key()); when != verifiedAt.constEnd())
            entry.hashedAt = *when;
        else if (finished.isValid())
            entry.hashedAt = finished;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The first plan for the destination wins. The result is empty only when there is no such plan and
// no volume either.
std::optional<QString> runFolder(const std::vector<ManifestWriter::Plan>& plans, const EngineDestination& destination)
{
    for (const ManifestWriter::Plan& plan : plans) {
        if (plan.destinationID == destination.id)
            return plan.root;
    }
    return destination.volumeURL;
}

ListsAsked listsAsked(const CopyJob& job)
{
    return ListsAsked{job.mhlManifest, job.mhlManifest || job.ascManifest};
}

std::optional<FolderLists> folderLists(const CopyJob& job, const JobResult& result,
                                       const std::vector<ManifestWriter::Plan>& plans,
                                       const EngineDestination& destination, const QDateTime& started,
                                       const QHash<QString, QDateTime>& verifiedAt, const QDateTime& finished)
{
    const ListsAsked asked = listsAsked(job);
    // The volume is required even when a plan supplies the folder, because fileRunLists() seats
    // the drive by it.
    if (!asked.any() || !destination.volumeURL)
        return std::nullopt;
    const auto folder = runFolder(plans, destination);
    if (!folder)
        return std::nullopt;
    // Entries are made relative to the very folder stored beside them; the two belong together and
    // must change together.
    FolderLists lists{*folder, runEntries(job, result, destination, *folder, verifiedAt, finished), asked, started};
    if (lists.entries.empty())
        return std::nullopt;
    return lists;
}

ListsFiled writeLists(const SeatedDrive& drive, const FolderLists& lists, const QString& reportName,
                      const QDateTime& finished)
{
    ListsFiled filed;
    // Starts as everything asked for, and each list that lands clears its own flag. Folder,
    // entries and start time stay, so a later attempt has all it needs.
    FolderLists owed = lists;
    if (lists.asked.v11) {
        if (const auto path = write(drive, lists.folder, lists.entries, reportName,
                                    lists.started.isValid() ? lists.started : finished, finished)) {
            filed.written.append(*path);
            owed.asked.v11 = false;
        }
    }
    // Tried whether or not the v1.1 list landed. If only that one landed, the drive is owed {v11
    // false, asc true}.
    if (lists.asked.asc) {
        if (const auto path = writeASC(drive, lists.folder, lists.entries, PathText::lastComponent(lists.folder), finished)) {
            filed.written.append(*path);
            owed.asked.asc = false;
        }
    }
    if (owed.asked.any())
        filed.owed = std::move(owed);
    return filed;
}

RunLists fileRunLists(const CopyJob& job, const JobResult& result, const std::vector<ManifestWriter::Plan>& plans,
                      const QString& reportName, const QDateTime& started, const QHash<QString, QDateTime>& verifiedAt,
                      const QDateTime& finished, const std::function<bool(const EngineDestination&)>& there)
{
    RunLists run;
    for (const EngineDestination& destination : job.destinations) {
        auto lists = folderLists(job, result, plans, destination, started, verifiedAt, finished);
        if (!lists)
            continue;
        // An empty function lets every drive through. For a drive it turns down, nothing is
        // written and the full set is owed.
        if (there && !there(destination)) {
            run.owed.emplace(destination.id, std::move(*lists));
            continue;
        }
        // The lists get the present moment as their finish time, while the hash dates were already
        // settled by folderLists() from the run's own times. The volume is set here, since
        // folderLists() gives none without it.
        ListsFiled filed = writeLists(SeatedDrive(destination.volumeURL.value_or(QString()), destination.seated), *lists,
                                      reportName, QDateTime::currentDateTimeUtc());
        run.written.append(filed.written);
        if (filed.owed)
            run.owed.emplace(destination.id, std::move(*filed.owed));
    }
    return run;
}

} // namespace tolvane::MHLWriter
