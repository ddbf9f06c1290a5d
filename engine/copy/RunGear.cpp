#include "copy/RunGear.h"

#include "copy/LocalCopyEngine.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "copy/RunTally.h"

#include <algorithm>

namespace tolvane {

RunGear::RunGear(RunContext& ctx, RunDrives& drives, RunTally& tally)
    : ctx_(ctx),
      drives_(drives),
      tally_(tally)
{}

void RunGear::setUpFanout()
{
    // One pool of blocks for every pass of the run, so a card of small
    // files does not allocate its blocks per file. A run with large files
    // gets a deeper pool: while the previous copy flushes, reads of the
    // card stall for tens of milliseconds at a time, and only blocks read
    // ahead keep the writers busy through them. A file of a block or less
    // never has more than one block in flight.
    const bool largeFiles = std::any_of(ctx_.job.files.begin(), ctx_.job.files.end(),
                                        [](const PlannedFile& f) { return f.sizeBytes > 2 * engineBlockSize; });
    const int blocks = largeFiles ? FanoutWriter::deepPoolBlocks : FanoutWriter::shallowPoolBlocks;
    for (int i = 0; i < blocks; ++i) {
        fanoutBlocks.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
        fanoutPool.push_back(fanoutBlocks.back().get());
    }
    fanout = std::make_unique<FanoutWriter>(ctx_.fs, engineBlockSize, blocks, &fanoutPool);
    fanout->watchWith(drives_.watch, [this] { return ctx_.stopRequested(); }, ctx_.engine->sharedFileSystem());
}

void RunGear::setUpFlushPool()
{
    // A drive flush waits for the drive's own cache: a card of stills
    // gathers 256 copies a drive for each (fewer when the process may
    // hold fewer files open). A gathered flush keeps one thread, so a few
    // threads serve three drives; each more is one more thread ready to
    // run beside the lanes and the read-backs, and on a card of stills
    // every role already waits longer for a processor than it runs.
    flushPool = std::make_shared<FlushPool>(ctx_.fs, 6, 768, 256);
    flushPool->watchWith(drives_.watch, ctx_.engine->sharedFileSystem());
}

CopyPassContext RunGear::passContext(std::function<void(double)> progress, bool mayLeave)
{
    std::function<bool(const QUuid&)> laggingNow;
    if (mayLeave)
        laggingNow = [watch = drives_.watch](const QUuid& dest) { return watch->lagging(dest); };
    return CopyPassContext{
        ctx_.fs,
        drives_.driveIdentities,
        ctx_.job.deliveryHash,
        ctx_.concurrentFanout,
        [this] { return ctx_.stopRequested(); },
        *directBuffer,
        &fanoutPool,
        tally_.bytesLanded,
        tally_.bytesDone,
        tally_.lastReported,
        ctx_.progressStep,
        tally_.totalBytes,
        std::move(progress),
        drives_.fullFlushUnsupported,
        &tally_.createdFolders,
        flushPool.get(),
        fanout.get(),
        std::move(laggingNow),
    };
}

} // namespace tolvane
