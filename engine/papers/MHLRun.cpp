#include "papers/MHLRun.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"

namespace tolvane::MHLWriter {

std::vector<Entry> runEntries(const CopyJob& job, const JobResult& result, const EngineDestination& destination,
                              const QString& folder)
{
    const auto results = indexResultsByKey(result.files);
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
        const QString landed = r.landedName.isEmpty()
                                   ? out->second
                                   : PathText::appending(PathText::deletingLastComponent(out->second), r.landedName);
        if (!landed.startsWith(prefix) || landed.size() == prefix.size()) {
            TPLog::runError(QStringLiteral("mhl entry left out at %1: %2 lies outside the list's folder")
                                .arg(folder, landed));
            continue;
        }
        entries.push_back(Entry{landed.mid(prefix.size()), file.sizeBytes, r.hash, r.deliveryHex, job.deliveryHash,
                                file.sourceURL.value_or(QString())});
    }
    return entries;
}

std::optional<QString> runFolder(const std::vector<ManifestWriter::Plan>& plans, const EngineDestination& destination)
{
    for (const ManifestWriter::Plan& plan : plans) {
        if (plan.destinationID == destination.id)
            return plan.root;
    }
    return destination.volumeURL;
}

QStringList writeForRun(const CopyJob& job, const JobResult& result, const std::vector<ManifestWriter::Plan>& plans,
                        const QString& reportName, const QDateTime& started)
{
    QStringList written;
    if (!job.mhlManifest && !job.ascManifest)
        return written;
    for (const EngineDestination& destination : job.destinations) {
        if (!destination.volumeURL)
            continue;
        const auto folder = runFolder(plans, destination);
        if (!folder)
            continue;
        const std::vector<Entry> entries = runEntries(job, result, destination, *folder);
        const QDateTime finished = QDateTime::currentDateTimeUtc();
        if (job.mhlManifest)
            if (const auto path = write(*folder, entries, reportName, started.isValid() ? started : finished, finished))
                written.append(*path);
        if (job.ascManifest)
            if (const auto path = writeASC(*folder, entries, PathText::lastComponent(*folder), finished))
                written.append(*path);
    }
    return written;
}

} // namespace tolvane::MHLWriter
