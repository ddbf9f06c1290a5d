/*
 * Answers for the parts of a run whether to stop, and passes on their events and the engine's
 * options. Both stop tests compare the run's generation with the two marks in the engine's cancel
 * state, and an engine that is gone counts as a stop.
 */
#include "copy/RunContext.h"

#include "copy/LocalCopyEngine.h"

#include <algorithm>

namespace tolvane {

RunContext::RunContext(std::shared_ptr<LocalCopyEngine> runEngine, std::shared_ptr<EventChannel<CopyEvent>> events,
                       CopyJob runJob, qint64 runGeneration)
    : engine(std::move(runEngine)),
      weakEngine(engine),
      channel(std::move(events)),
      job(std::move(runJob)),
      generation(runGeneration),
      fs(engine->fileSystem()),
      names(fs),
      folderPresence(fs)
{
    progressStep = std::max<qint64>(1, engine->options().progressStep);
    handoffBytes = engine->options().pipelineHandoffBytes;
}

bool RunContext::stopRequested() const
{
    auto live = weakEngine.lock();
    if (!live)
        return true;
    const auto s = live->cancelState();
    // A mark covers its own generation and those before it: with cancelledThrough at 5, runs 4 and
    // 5 stop and run 6 goes on.
    return s.cancelledThrough >= generation || s.softThrough >= generation;
}

bool RunContext::mustAbandon() const
{
    auto live = weakEngine.lock();
    if (!live)
        return true;
    const auto s = live->cancelState();
    return s.cancelledThrough >= generation || (job.doubleCheck && s.softThrough >= generation);
}

void RunContext::send(CopyEvent event)
{
    channel->push(std::move(event));
}

const CopyEngineOptions& RunContext::options() const
{
    return engine->options();
}

} // namespace tolvane
