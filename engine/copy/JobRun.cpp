#include "copy/JobRun.h"

#include "copy/LocalCopyEngine.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

namespace tolvane {

JobRun::JobRun(std::shared_ptr<LocalCopyEngine> engine, std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job,
               qint64 generation)
    : ctx_(std::move(engine), std::move(channel), std::move(job), generation),
      drives_(ctx_),
      tally_(ctx_),
      gear_(ctx_, drives_, tally_),
      preflight_(ctx_, drives_, tally_),
      copy_(ctx_, gear_, drives_, tally_, pending_, [this](const PlannedFile& file) { handOn(file); }),
      verify_(ctx_, gear_, drives_, tally_, pending_)
{}

JobRun::~JobRun()
{
    // Queues first: their tasks use the buffers and boxes below. The publish
    // batch next: what it still holds is delivered into the run state.
    verify_.stopQueues();
    verify_.dropBatches();
    copy_.stopLanes();
    gear_.flushPool.reset();
    gear_.fanout.reset();
}

bool JobRun::isPermanentFailure(const QString& reason)
{
    return RunWords::isPermanentFailure(reason);
}

void JobRun::refuseAll(EventChannel<CopyEvent>& channel, const CopyJob& job, const QString& reason,
                       bool collectResults)
{
    JobResult result;
    for (const PlannedFile& file : job.files) {
        for (const EngineDestination& dest : job.destinations) {
            auto r = EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, reason, 0);
            if (collectResults)
                result.files.push_back(r);
            channel.push(CopyEvents::FileResult{std::move(r)});
        }
    }
    channel.push(CopyEvents::Finished{std::move(result)});
    channel.finish();
}

void JobRun::handOn(const PlannedFile& file)
{
    verify_.readBehind(file);
    if (ctx_.pipelinedVerify)
        handOff();
}

void JobRun::handOff()
{
    pending_.handOffLanded(
        tally_.bytesLanded, ctx_.handoffBytes, [this](const QUuid& dest) { return verify_.hasQueue(dest); },
        [this](PendingCopy pending) { verify_.verifyOnQueue(std::move(pending)); });
}

void JobRun::catchUp()
{
    drives_.catchingUp = true;
    for (;;) {
        std::set<QUuid> owing = drives_.passedOver;
        for (const auto& [dest, copies] : drives_.setAsideCopies)
            owing.insert(dest);
        for (const auto& [dest, entries] : drives_.setAsideVerifies)
            owing.insert(dest);
        verify_.addParkedDrives(owing);
        if (owing.empty())
            break;
        // A drive is caught up once it is idle (its calls back, the clean-up
        // of what was left on it done), or settled once the run gives up on it.
        std::optional<QUuid> next;
        for (const QUuid& dest : owing) {
            if (drives_.leftBehind(dest) || drives_.watch->idle(dest)) {
                next = dest;
                break;
            }
        }
        if (!next) {
            std::this_thread::sleep_for(DriveWatch::slice);
            continue;
        }
        settleDrive(*next);
    }
    drives_.catchingUp = false;
}

void JobRun::settleDrive(const QUuid& dest)
{
    drives_.passedOver.erase(dest);
    verify_.drainQueues(false);
    verify_.mergePipelined();
    verify_.settleBatchOf(dest);
    verify_.mergePipelined();

    std::vector<SetAsideCopy> copies;
    if (auto it = drives_.setAsideCopies.find(dest); it != drives_.setAsideCopies.end()) {
        copies = std::move(it->second);
        drives_.setAsideCopies.erase(it);
    }
    VerifyList list;
    if (auto it = drives_.setAsideVerifies.find(dest); it != drives_.setAsideVerifies.end()) {
        list = std::move(it->second);
        drives_.setAsideVerifies.erase(it);
    }
    // In the order of the card.
    std::map<const PlannedFile*, size_t> order;
    for (size_t i = 0; i < ctx_.job.files.size(); ++i)
        order[&ctx_.job.files[i]] = i;
    std::stable_sort(copies.begin(), copies.end(),
                     [&](const SetAsideCopy& a, const SetAsideCopy& b) { return order[a.file] < order[b.file]; });
    for (const SetAsideCopy& c : copies) {
        if (ctx_.stopRequested() || drives_.leftBehind(dest)) {
            const QString words = drives_.leftBehind(dest) ? drives_.leftBehindWords(dest) : CopyWords::stopped;
            tally_.record(EngineFileResult::plain(c.file->id, dest, FileStatus::flagged, words, 0));
            continue;
        }
        copy_.copyAgain(c);
    }
    VerifyList more = verify_.takeVerifyList(dest);
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    verify_.verifyRound(std::move(list), false);
    verify_.settleBatchOf(dest);
    verify_.mergePipelined();
    // Settled for good once the run gave up on it.
    if (drives_.leftBehind(dest))
        drives_.passedOver.erase(dest);
}

void JobRun::execute()
{
    // 1–3. The destinations, the refusal test, the folders.
    if (!prepare())
        return;

    // 4–6. What the stages share, set up once for the run.
    setUp();

    // 7. File loop: each file's copies are handed on as the file is done.
    copy_.copyCard();
    verify_.closeReadBehind();

    // 8, 9. The copies verified behind the copy, taken in.
    drain();

    // 10.
    ctx_.send(CopyEvents::Phase{CopyPhase::verifying});

    // 11. Serial verification, then what the drives that lagged behind still
    // need, drive by drive as each answers again.
    verify_.verifyAll();
    catchUp();

    // 13. Folder flush.
    verify_.flushFolders();

    // 14–17.
    finish();
}

bool JobRun::prepare()
{
    // 1. Set-up.
    tally_.countPlanned();
    preflight_.checkDestinations();

    // 2. Refusal test.
    if (preflight_.landsOnOwnSource()) {
        refuseAll(*ctx_.channel, ctx_.job, RunWords::ownSource, true);
        return false;
    }
    copy_.useSourcesAsFound(preflight_.takeSourcesAsFound());

    // 3. Folders, and what runs now over left in the folders to be written.
    preflight_.createJobFolders();
    preflight_.clearLeftovers();
    return true;
}

void JobRun::setUp()
{
    // 4.
    gear_.directBuffer = std::make_unique<AlignedBuffer>(engineBlockSize);
    ctx_.send(CopyEvents::Phase{CopyPhase::analyzing});
    ctx_.send(CopyEvents::Phase{CopyPhase::copying});

    // 5, 6.
    ctx_.pipelinedVerify = ctx_.engine->pipelinedVerifyEnabled(ctx_.job);
    ctx_.concurrentFanout = ctx_.engine->concurrentFanoutEnabled();
    verify_.setUpQueues();
    if (ctx_.concurrentFanout)
        gear_.setUpFanout();

    if (ctx_.engine->options().flushBehind) {
        gear_.setUpFlushPool();
        if (ctx_.concurrentFanout) {
            copy_.setUpLanes();
            verify_.setUpReadBehind();
        }
    }
    verify_.setUpBatches();
}

void JobRun::drain()
{
    // 8. Drain (a queue shared by several destinations is drained once).
    // A drive that lags behind holds up none of it: what it still owes is
    // settled in the catch-up.
    if (gear_.flushPool)
        gear_.flushPool->drain([this](const QUuid& drive) {
            if (drives_.watch->leftBehind(drive))
                return true;
            if (!drives_.watch->lagging(drive))
                return false;
            drives_.passedOver.insert(drive);
            return true;
        });
    verify_.drainQueues(true);
    // What the queues published is reported before their results are merged.
    verify_.settleBatches(true);

    // 9. Merge.
    verify_.mergePipelined();
}

void JobRun::finish()
{
    // 14. Destination totals.
    JobResult result;
    result.destinations = tally_.destinationTotals(drives_);

    // 15. Stopped fill-in; also what a drive given up on still held in a
    // call that never came back.
    tally_.fillInUnanswered(drives_);

    // Without Double Check, the card's sizes and dates once more.
    tally_.lookAtSourcesAgain();

    // 16.
    ctx_.send(CopyEvents::Phase{CopyPhase::done});
    result.files = tally_.results;
    result.sourceUnstable = tally_.sourceUnstable;
    if (ctx_.job.census) {
        result.unreadableSource = ctx_.job.census->unreadable;
        result.clearanceWithheld = ctx_.job.census->rewrapFailed;
    }
    // Nothing more is written: the folders are free for the next run to clear.
    preflight_.releaseClaims();
    ctx_.send(CopyEvents::Finished{std::move(result)});
    ctx_.channel->finish();

    // 17. Buffers, queues and writer threads go with the run.
    verify_.stopQueues();
    copy_.stopLanes();
    gear_.fanout.reset();
}

} // namespace tolvane
