#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"

namespace tolvane {

// Who put a verified copy where the run found it. The engine either writes
// a copy and reads it back, or finds the very file at its final place and
// reads that. A rewrapped movie this run's own rewrap put on a drive before
// the job ran (published on COPY 1, landed on the other drives, or carried
// across from a copy there when a stopped run is taken up), or one the
// stopped run it takes up left there, is found there too, but it is this
// run's copy: only a file an earlier, separate run left is "already here".
// Every paper asks this one rule.
enum class CopyOrigin {
    unverified,         // no verified copy
    written,            // the job wrote it and read it back
    landedByRewrap,     // this run's rewrap put it there; the job read it back
    landedByStoppedRun, // the stopped run this one takes up put it there; read back
    leftByEarlierRun    // found there as an earlier run left it; the job read it back
};

CopyOrigin copyOrigin(const CopyJob& job, const EngineFileResult& result);

// A verified copy that an earlier run left where this run found it.
inline bool leftByEarlierRun(const CopyJob& job, const EngineFileResult& result)
{
    return copyOrigin(job, result) == CopyOrigin::leftByEarlierRun;
}

// A verified copy this run put on its drive (its copy, its rewrap, or the
// stopped run it takes up).
inline bool deliveredByThisRun(const CopyJob& job, const EngineFileResult& result)
{
    const CopyOrigin origin = copyOrigin(job, result);
    return origin != CopyOrigin::unverified && origin != CopyOrigin::leftByEarlierRun;
}

} // namespace tolvane
