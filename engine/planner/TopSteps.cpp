/*
 * Settles the name under which each top-level item of a drop lands, so that no item is mixed with
 * different files already on a drive. planTopSteps plans the whole job with the items under their
 * own names, then puts one item at a time to topStepClashes and plans again whenever that item
 * takes a new number. The map from dropped name to landing name is the shared state: the planner
 * and the name search both read it, and a changed entry takes effect only once the job is planned
 * anew.
 */
#include "planner/OffloadPlanner.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "naming/RenamerModel.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane::OffloadPlanner {

namespace {

enum class Standing { nothing, file, folder, other };

// Follows symbolic links, so a link to a folder counts as a folder. A stat that fails for whatever
// reason reads as nothing there.
Standing standingAt(const QString& path)
{
    struct stat st {};
    if (::stat(PathText::native(path).constData(), &st) != 0)
        return Standing::nothing;
    if (S_ISDIR(st.st_mode))
        return Standing::folder;
    if (S_ISREG(st.st_mode))
        return Standing::file;
    return Standing::other;
}

// A001/x.mov gives A001; a name without a slash, such as clip.mov, comes back whole.
QString firstComponent(const QString& rel)
{
    const qsizetype slash = rel.indexOf(u'/');
    return slash < 0 ? rel : rel.left(slash);
}

} // namespace

// Number 2 turns clip.mov into clip 2.mov, README into README 2 and a folder A.001 into A.001 2:
// the extension stays last for files only, and only when something stands before it.
QString topStepName(const QString& name, qint64 number, bool isFile)
{
    const QString n = QString::number(number);
    if (isFile) {
        const QString extension = PathText::extension(name);
        const QString rest = PathText::deletingExtension(name);
        if (!extension.isEmpty() && !rest.isEmpty())
            return rest + u' ' + n + u'.' + extension;
    }
    return name + u' ' + n;
}

// The item's own entries are passed over in both loops. The second loop catches a number already
// given to another item of the same drop.
bool topStepNameTaken(const QString& candidate, const QStringList& topNames, const QString& topName,
                      const std::map<QString, QString>& topFolderMap)
{
    const QString key = normalized(candidate);
    for (const QString& name : topNames) {
        if (name != topName && normalized(name) == key)
            return true;
    }
    for (const auto& [from, to] : topFolderMap) {
        if (from != topName && normalized(to) == key)
            return true;
    }
    return false;
}

// Keyed by dropped name, not landing name, so an item's files are found under the same key after
// it is renumbered.
std::map<QString, std::vector<PlannedFile>> filesByTopStep(const std::vector<PlannedFile>& files)
{
    std::map<QString, std::vector<PlannedFile>> byTop;
    for (const PlannedFile& file : files)
        byTop[firstComponent(file.original)].push_back(file);
    return byTop;
}

// Leaves out items that kept their name, so an empty result means nothing was renamed.
std::map<QString, QString> changedTopSteps(const std::map<QString, QString>& topFolderMap)
{
    std::map<QString, QString> changed;
    for (const auto& [from, to] : topFolderMap) {
        if (from != to)
            changed.emplace(from, to);
    }
    return changed;
}

// Looks at the planned outputs first, then at what stands under the landing name on each
// destination. The second look finds what the first cannot: a folder holding foreign files at
// paths this plan does not use.
bool topStepClashes(const CopyJob& job, const QString& topName, const QString& landingName, bool isFile,
                    const std::vector<PlannedFile>& itemFiles)
{
    // Only this item's files go in, so another item's clash does not renumber this one.
    if (meetsOtherFiles(CopyJob(itemFiles, job.destinations, false)))
        return true;
    for (const EngineDestination& destination : job.destinations) {
        const auto root = job.papersRoot.find(destination.id);
        if (root == job.papersRoot.end())
            continue;
        const QString target = PathText::appending(root->second, landingName);
        const Standing standing = standingAt(target);
        if (standing == Standing::nothing)
            continue;
        if (isFile) {
            if (standing == Standing::folder || itemFiles.empty())
                return true;
            if (!matchesSource(target, itemFiles.front().sizeBytes, itemFiles.front().sourceURL))
                return true;
            continue;
        }
        if (standing != Standing::folder)
            return true;
        // The drive's files are named by where this plan puts them below the
        // target, so a name the plan made unique still meets its own copy.
        const QString below = target + u'/';
        ExpectedFiles expected;
        for (const PlannedFile& file : itemFiles) {
            const auto output = file.outputs.find(destination.id);
            QString key;
            if (output != file.outputs.end() && output->second.startsWith(below)) {
                key = output->second.mid(below.size());
            } else {
                // Without an output below the target, the dropped path minus its top name serves
                // as the key: A001/CLIP/x.mov becomes CLIP/x.mov.
                key = file.original.mid(topName.size());
                while (key.startsWith(u'/'))
                    key.remove(0, 1);
            }
            expected.insert(normalized(key), {file.sizeBytes, file.sourceURL});
        }
        if (!folderHoldsOnly(target, expected))
            return true;
    }
    return false;
}

TopStepPlan planTopSteps(const QStringList& topNames, const std::vector<SurveyEntry>& entries,
                         const RenamerModel* folderModel, const std::vector<EngineDestination>& destinations,
                         const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling,
                         bool cardFolders, const QString& sourceName, const QStringList& cloneFolders)
{
    std::map<QString, QString> topFolderMap;
    for (const QString& name : topNames)
        topFolderMap[name] = name;

    const auto plan = [&]() {
        return organize(entries, folderModel, true, destinations, renamer, mode, imageHandling, cardFolders, false,
                        sourceName, QString(), cloneFolders, topFolderMap);
    };
    CopyJob job = plan();
    QSet<QString> originals;
    std::map<QString, std::vector<PlannedFile>> byTop;
    // Has to follow each plan(), or originals and byTop would still describe the previous job.
    const auto recompute = [&]() {
        originals.clear();
        for (const PlannedFile& file : job.files)
            originals.insert(file.original);
        byTop = filesByTopStep(job.files);
    };
    recompute();
    const auto itemFiles = [&](const QString& name) {
        const auto found = byTop.find(name);
        return found == byTop.end() ? std::vector<PlannedFile>{} : found->second;
    };
    const auto landing = [&](const QString& name) {
        const auto found = topFolderMap.find(name);
        return found == topFolderMap.end() ? name : found->second;
    };

    for (const QString& top : topNames) {
        // A dropped file's original is its bare name, while files inside a folder have a longer
        // one.
        const bool isFile = originals.contains(top);
        qint64 attempt = 1;
        while (topStepClashes(job, top, landing(top), isFile, itemFiles(top))) {
            qint64 next = attempt + 1;
            // The search starts above the last number tried, so numbers only climb and the outer
            // loop must end.
            while (next <= attemptLimit - 1
                   && topStepNameTaken(topStepName(top, next, isFile), topNames, top, topFolderMap))
                ++next;
            // With every number below attemptLimit used up, next stops at attemptLimit. That name
            // is still planned, so job and map agree, before the loop is left.
            const bool found = next <= attemptLimit - 1;
            attempt = next;
            topFolderMap[top] = topStepName(top, attempt, isFile);
            job = plan();
            recompute();
            if (!found)
                break;
        }
        // Asked once more because the last name tried may be free, and then nothing was given up.
        if (topStepClashes(job, top, landing(top), isFile, itemFiles(top)))
            TPLog::journal(QStringLiteral("FOLDER CONFLICT · ") + top + QStringLiteral(" · gave up after ")
                           + QString::number(attempt)
                           + QStringLiteral(" attempts — the plan still meets another source's files"));
    }

    std::map<QString, QString> renames = changedTopSteps(topFolderMap);
    for (const auto& [from, to] : renames)
        TPLog::journal(QStringLiteral("CLONE · a different ") + from + QStringLiteral(" is already there — this copy lands as ")
                       + to);
    return {std::move(job), std::move(renames)};
}

} // namespace tolvane::OffloadPlanner
