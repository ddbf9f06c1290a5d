/*
 * Builds the manifest plans of a job: for each destination it gathers the planned files, settles
 * the papers folder, then fills one plan with the heading, a line per file and a file name.
 * makePlans calls the other two functions and leaves all wording to ManifestWriter. Nothing is
 * written here; the plan only looks at the folder to choose its name. A plan holds its own
 * strings, while the file list points into the job.
 */
#include "papers/ManifestPlans.h"

#include "foundation/PathText.h"

namespace tolvane::ManifestWriter {

std::optional<QString> papersRoot(const CopyJob& job, const EngineDestination& destination)
{
    // A folder chosen in the job wins outright, even when outputs lie outside it; such files are
    // then listed by their last path component alone.
    if (const auto chosen = job.papersRoot.find(destination.id); chosen != job.papersRoot.end())
        return chosen->second;
    QStringList outputs;
    for (const PlannedFile& file : job.files) {
        if (const auto out = file.outputs.find(destination.id); out != file.outputs.end())
            outputs.append(out->second);
    }
    return commonFolder(outputs);
}

std::vector<std::pair<const PlannedFile*, const QString*>> filesFor(const CopyJob& job,
                                                                    const EngineDestination& destination)
{
    // The pointers reach into job.files and each file's outputs map, so the job must outlive the
    // list and stay unchanged while it is used.
    std::vector<std::pair<const PlannedFile*, const QString*>> files;
    files.reserve(job.files.size());
    for (const PlannedFile& file : job.files) {
        if (const auto out = file.outputs.find(destination.id); out != file.outputs.end())
            files.emplace_back(&file, &out->second);
    }
    return files;
}

std::vector<Plan> makePlans(const CopyJob& job, const QString& sourceName, const QString& cardKind,
                            const QString& client, const QString& project, bool fromCard, const QDateTime& goTime,
                            const Naming& naming)
{
    // A stamp the job already carries is taken word for word, so a resumed run keeps its first
    // start time.
    const QString started = job.startedStamp.isEmpty() ? localStamp(goTime) : job.startedStamp;
    std::vector<Plan> plans;
    for (const EngineDestination& destination : job.destinations) {
        const auto files = filesFor(job, destination);
        if (files.empty())
            continue;
        const auto root = papersRoot(job, destination);
        if (!root)
            continue;
        qint64 total = 0;
        for (const auto& [file, path] : files)
            total += file->sizeBytes;
        Plan plan;
        plan.destinationID = destination.id;
        plan.root = *root;
        plan.drive = SeatedDrive(destination.volumeURL.value_or(QString()), destination.seated);
        plan.head = composeHead(sourceName, cardKind, client, project, fromCard, qint64(files.size()), total, started,
                                destination.name, naming);
        plan.lines.reserve(files.size());
        for (const auto& [file, path] : files) {
            // The delivered path read in place: a card's manifests made a
            // string per file on every drive only to copy it into the line.
            const qsizetype start = deliveredStart(*path, *root);
            // With root "/V/Day1" and path "/V/Day1/Clips/a.mov" start is 8 and the line shows
            // "Clips/a.mov". A path outside the root gives -1 and takes the slower branch.
            plan.lines.push_back(Plan::Line{
                file->id, start >= 0 ? fileLine(file->original, QStringView(*path).sliced(start), file->sizeBytes)
                                     : fileLine(file->original, deliveredPath(*path, *root), file->sizeBytes)});
        }
        // The pairs are passed as a function because they are needed only when the first name is
        // already taken.
        plan.filename = chooseName(*root, sourceName, [&] {
            QSet<QString> pairs;
            pairs.reserve(qsizetype(files.size()));
            for (const auto& [file, path] : files)
                pairs.insert(file->original + QStringLiteral(" → ") + deliveredPath(*path, *root));
            return pairs;
        });
        plans.push_back(std::move(plan));
    }
    return plans;
}

} // namespace tolvane::ManifestWriter
