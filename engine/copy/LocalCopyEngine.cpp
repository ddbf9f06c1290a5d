#include "copy/LocalCopyEngine.h"

#include "copy/FileSystem.h"
#include "copy/JobRun.h"
#include "foundation/SerialQueue.h"
#include "foundation/UserDefaults.h"

#include <thread>

namespace tolvane {

std::shared_ptr<LocalCopyEngine> LocalCopyEngine::create(CopyEngineOptions options)
{
    return std::shared_ptr<LocalCopyEngine>(new LocalCopyEngine(std::move(options)));
}

LocalCopyEngine::LocalCopyEngine(CopyEngineOptions options)
    : options_(std::move(options)), fs_(options_.fileSystem ? options_.fileSystem : std::make_shared<PosixFileSystem>())
{
}

// Runs hold the engine while they run, so by the time this runs no run is
// left; nothing here ever waits for a thread.
LocalCopyEngine::~LocalCopyEngine() = default;

LocalCopyEngine::CancelState LocalCopyEngine::cancelState() const
{
    return CancelState{generation_.load(), cancelledThrough_.load(), softThrough_.load()};
}

void LocalCopyEngine::cancel()
{
    std::lock_guard lock(cancelLock_);
    cancelledThrough_ = generation_.load();
}

void LocalCopyEngine::softStop()
{
    std::lock_guard lock(cancelLock_);
    softThrough_ = generation_.load();
}

bool LocalCopyEngine::pipelinedVerifyEnabled(const CopyJob& job) const
{
    if (job.doubleCheck)
        return false;
    if (options_.pipelinedVerify)
        return *options_.pipelinedVerify;
    UserDefaults& defaults = options_.defaults ? *options_.defaults : UserDefaults::standard();
    return defaults.boolValue(QStringLiteral("engine.pipelinedVerify")).value_or(true);
}

bool LocalCopyEngine::concurrentFanoutEnabled() const
{
    if (options_.concurrentFanout)
        return *options_.concurrentFanout;
    UserDefaults& defaults = options_.defaults ? *options_.defaults : UserDefaults::standard();
    return defaults.boolValue(QStringLiteral("engine.concurrentFanout")).value_or(true);
}

EventStream<CopyEvent> LocalCopyEngine::run(CopyJob job)
{
    auto channel = std::make_shared<EventChannel<CopyEvent>>();
    // A card of stills sends several events per file and copy; the consumer
    // takes them in groups, a few dozen times a second at most.
    channel->gather(64, std::chrono::milliseconds(20));
    qint64 generation;
    {
        std::lock_guard lock(cancelLock_);
        generation = ++generation_;
    }
    // However the stream ends (the consumer walks away, or the run finishes
    // it), every run up to this one is hard-stopped.
    std::weak_ptr<LocalCopyEngine> weak = weak_from_this();
    channel->setOnTermination([weak, generation] {
        if (auto engine = weak.lock()) {
            std::lock_guard lock(engine->cancelLock_);
            engine->cancelledThrough_ = std::max(engine->cancelledThrough_.load(), generation);
        }
    });
    // The run's thread is never joined: a run stuck in a kernel write must
    // not hold up the application, not even at quit.
    std::thread([self = shared_from_this(), channel, job = std::move(job), generation]() mutable {
        setCurrentThreadName(QStringLiteral("copy.run"));
        self->gateAndRun(std::move(channel), std::move(job), generation);
    }).detach();
    return EventStream<CopyEvent>(channel);
}

bool LocalCopyEngine::takeGate()
{
    std::unique_lock lock(gateLock_);
    const bool free = gateWake_.wait_for(lock, options_.gateTimeout, [&] { return !gateHeld_; });
    if (free)
        gateHeld_ = true;
    return free;
}

void LocalCopyEngine::releaseGate()
{
    {
        std::lock_guard lock(gateLock_);
        gateHeld_ = false;
    }
    gateWake_.notify_one();
}

void LocalCopyEngine::gateAndRun(std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job, qint64 generation)
{
    if (!takeGate()) {
        // The previous run still holds the gate: it keeps it.
        JobRun::refuseAll(*channel, job, RunWords::stuckGate, false);
        return;
    }
    {
        JobRun run(shared_from_this(), channel, std::move(job), generation);
        run.execute();
    }
    channel->finish(); // already finished by the run; kept for a run that ended early
    releaseGate();
}

} // namespace tolvane
