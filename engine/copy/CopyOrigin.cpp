/*
 * Decides a copy's origin from its result first and the job's landedBefore record last, which
 * counts only for a verified copy that was already present.
 */
#include "copy/CopyOrigin.h"

namespace tolvane {

CopyOrigin copyOrigin(const CopyJob& job, const EngineFileResult& result)
{
    if (result.status != FileStatus::verified)
        return CopyOrigin::unverified;
    if (!result.alreadyPresent)
        return CopyOrigin::written;
    const auto landed = job.landedBefore.find(result.fileID);
    // No entry for the file, or below for this destination, means an earlier run's copy.
    if (landed == job.landedBefore.end())
        return CopyOrigin::leftByEarlierRun;
    const auto by = landed->second.find(result.destinationID);
    if (by == landed->second.end())
        return CopyOrigin::leftByEarlierRun;
    switch (by->second) {
    case LandedBefore::byThisRunsRewrap: return CopyOrigin::landedByRewrap;
    case LandedBefore::byStoppedRun: return CopyOrigin::landedByStoppedRun;
    }
    return CopyOrigin::leftByEarlierRun;
}

} // namespace tolvane
