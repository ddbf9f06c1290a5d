/*
 * Builds copy jobs and holds their plan against the census of the source, by file count and by
 * family. Without a census the count passes and no family is reported as split.
 */
#include "copy/CopyJob.h"

#include <algorithm>

namespace tolvane {

CopyJob::CopyJob(std::vector<PlannedFile> files_, std::vector<EngineDestination> destinations_, bool doubleCheck_)
    : files(std::move(files_)), destinations(std::move(destinations_)), doubleCheck(doubleCheck_)
{
}

CopyJob CopyJob::replacingFiles(std::vector<PlannedFile> newFiles) const
{
    // Everything else carries over, including fields added later.
    CopyJob job = *this;
    job.files = std::move(newFiles);
    return job;
}

// Compares counts, not names: 8 planned and 2 excluded files reconcile with 10 seen.
bool CopyJob::censusReconciles() const
{
    if (!census)
        return true;
    return qint64(files.size()) + qint64(census->excluded.size()) == census->filesSeen;
}

std::vector<FamilySplit> CopyJob::familySplits() const
{
    if (!census)
        return {};
    std::map<QString, std::vector<QString>> planned;
    for (const PlannedFile& f : files) {
        // Files without a family are skipped, or they would all be grouped under the empty key.
        if (!f.groupKey.isEmpty())
            planned[f.groupKey].push_back(f.original);
    }
    std::map<QString, std::vector<QString>> left;
    for (const SourceCensus::Excluded& e : census->reportableExclusions()) {
        if (!e.groupKey.isEmpty())
            left[e.groupKey].push_back(e.rel);
    }
    std::vector<FamilySplit> out; // std::map walks keys in ascending code-unit order
    for (auto& [key, missing] : left) {
        // A split needs members on both sides: a family with exclusions only is skipped here, and
        // one wholly planned never enters this loop.
        auto it = planned.find(key);
        if (it == planned.end())
            continue;
        FamilySplit split{key, it->second, missing};
        std::sort(split.delivered.begin(), split.delivered.end());
        std::sort(split.missing.begin(), split.missing.end());
        out.push_back(std::move(split));
    }
    return out;
}

} // namespace tolvane
