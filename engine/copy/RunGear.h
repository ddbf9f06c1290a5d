#pragma once

#include "copy/CopyPass.h"
#include "copy/DeviceIO.h"
#include "copy/FanoutWriter.h"
#include "copy/FlushPool.h"

#include <functional>
#include <memory>
#include <vector>

namespace tolvane {

class RunContext;
class RunDrives;
class RunTally;

// The run's writing gear, shared by the copies made from the card first and
// those made again after a read-back that did not match: the direct buffer,
// one fan-out writer with its pool of blocks for every pass, and the flush
// pool that flushes copies behind the copy (shared with the small-copy lanes).
class RunGear {
public:
    RunGear(RunContext& ctx, RunDrives& drives, RunTally& tally);
    RunGear(const RunGear&) = delete;
    RunGear& operator=(const RunGear&) = delete;

    void setUpFanout();
    void setUpFlushPool();
    // A copy pass over this gear, counted in the run's progress. With
    // `mayLeave`, the pass leaves a drive that lags behind the others.
    CopyPassContext passContext(std::function<void(double)> progress, bool mayLeave = true);

    std::unique_ptr<AlignedBuffer> directBuffer;
    std::vector<std::unique_ptr<AlignedBuffer>> fanoutBlocks;
    std::vector<AlignedBuffer*> fanoutPool;
    std::unique_ptr<FanoutWriter> fanout; // one writer, its threads and blocks, for every pass of the run
    std::shared_ptr<FlushPool> flushPool; // shared with the small-copy lanes

private:
    RunContext& ctx_;
    RunDrives& drives_;
    RunTally& tally_;
};

} // namespace tolvane
