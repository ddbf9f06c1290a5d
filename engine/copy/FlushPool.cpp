#include "copy/FlushPool.h"

#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"

#include <sys/resource.h>

namespace tolvane {

namespace {

// Copies whose write-back one job starts.
constexpr size_t writeBackGroup = 8;

// Every copy in flight holds a descriptor: leave most of the process's
// allowance to everything else.
int descriptorsToSpare(int wanted)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    return int(std::min<rlim_t>(rlim_t(wanted), std::max<rlim_t>(16, limit.rlim_cur / 4)));
}

} // namespace

FlushPool::FlushPool(FileSystem& fs, int threads, int maxInFlight, int batch, std::chrono::milliseconds gatherFor)
    : fs_(fs),
      maxInFlight_(descriptorsToSpare(std::max(1, maxInFlight))),
      batch_(size_t(std::max(1, batch))),
      gatherFor_(gatherFor)
{
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this, i] {
            setCurrentThreadName(QStringLiteral("flush.") + QString::number(i));
            loop();
        });
    }
}

FlushPool::~FlushPool()
{
    drain();
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::shared_future<FileFlush::Outcome> FlushPool::flushAndClose(int fd)
{
    auto copy = std::make_shared<Copy>();
    copy->fd = fd;
    std::shared_future<FileFlush::Outcome> future = copy->promise.get_future().share();
    // Which drive, and whether it can be flushed whole; asked before taking
    // the lock, as both are calls into the kernel.
    std::optional<quint64> drive;
    if (fs_.flushesWholeDrive(fd)) {
        if (auto id = fs_.identityOf(fd))
            drive = id->mountId != 0 ? id->mountId : id->device;
    }
    {
        std::unique_lock guard(lock_);
        while (inFlight_ >= maxInFlight_) {
            // Copies gathering for a drive flush hold room: flush them now.
            dispatchAllLocked();
            wake_.notify_all();
            room_.wait(guard);
        }
        ++inFlight_;
        // One thread woken per job: waking them all, or one for every copy
        // of a card of stills, costs more than the work.
        if (!drive) {
            jobs_.push_back({Job::Kind::single, {copy}});
            wake_.notify_one();
        } else {
            Drive& d = drives_[*drive];
            if (d.gathering.empty()) {
                d.since = Clock::now();
                // A thread waiting for nothing in particular must now wake
                // when this gathering is due.
                wake_.notify_one();
            }
            d.gathering.push_back(copy);
            d.unstarted.push_back(copy);
            if (d.unstarted.size() >= writeBackGroup) {
                jobs_.push_back({Job::Kind::startWriteBack, {}});
                jobs_.back().copies.swap(d.unstarted);
                wake_.notify_one();
            }
            if (d.gathering.size() >= batch_) {
                dispatchLocked(d);
                wake_.notify_one();
            }
        }
    }
    return future;
}

void FlushPool::dispatchLocked(Drive& d)
{
    if (d.gathering.empty())
        return;
    Job job{Job::Kind::batch, {}};
    job.copies.swap(d.gathering);
    d.unstarted.clear(); // the batch starts their write-back itself
    jobs_.push_back(std::move(job));
}

void FlushPool::dispatchAllLocked()
{
    for (auto& [key, d] : drives_)
        dispatchLocked(d);
}

std::optional<FlushPool::Clock::time_point> FlushPool::dispatchDueLocked()
{
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [key, d] : drives_) {
        if (d.gathering.empty())
            continue;
        const auto due = d.since + gatherFor_;
        if (due <= now)
            dispatchLocked(d);
        else if (!next || due < *next)
            next = due;
    }
    return next;
}

void FlushPool::drain()
{
    std::unique_lock guard(lock_);
    dispatchAllLocked();
    wake_.notify_all();
    room_.wait(guard, [&] { return inFlight_ == 0; });
}

void FlushPool::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock guard(lock_);
            for (;;) {
                const auto next = dispatchDueLocked();
                if (!jobs_.empty() || stopping_)
                    break;
                if (next)
                    wake_.wait_until(guard, *next);
                else
                    wake_.wait(guard);
            }
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        switch (job.kind) {
        case Job::Kind::single:
            runSingle(job.copies.front());
            break;
        case Job::Kind::startWriteBack:
            runStartWriteBack(job.copies);
            break;
        case Job::Kind::batch:
            runBatch(job.copies);
            break;
        }
    }
}

void FlushPool::settle(const CopyPtr& copy, FileFlush::Outcome out)
{
    // Nothing of the copy stays in the page cache: its read-back must come
    // from the drive.
    if (out.ok)
        fs_.dropCache(copy->fd);
    if (fs_.close(copy->fd) != 0)
        out.ok = false;
    copy->promise.set_value(out);
    {
        std::lock_guard guard(lock_);
        --inFlight_;
    }
    room_.notify_all();
}

void FlushPool::runSingle(const CopyPtr& copy)
{
    settle(copy, FileFlush::flushDescriptor(fs_, copy->fd));
}

void FlushPool::runStartWriteBack(const std::vector<CopyPtr>& copies)
{
    for (const CopyPtr& copy : copies) {
        // The batch that covers the copy may already be past it, and may
        // even have closed its descriptor: then there is nothing to start.
        {
            std::lock_guard guard(lock_);
            if (copy->writeBack != Copy::WriteBack::waiting)
                continue;
            copy->writeBack = Copy::WriteBack::starting;
        }
        fs_.startWriteBack(copy->fd);
        {
            std::lock_guard guard(lock_);
            copy->writeBack = Copy::WriteBack::settled;
        }
        writeBackDone_.notify_all();
    }
}

void FlushPool::runBatch(const std::vector<CopyPtr>& copies)
{
    // 1. The write-back of every copy not yet started, all of it under way
    // before the first wait.
    runStartWriteBack(copies);
    // 2. Each copy's own write-back, waited for: its errors are the copy's alone.
    std::vector<int> errors(copies.size(), 0);
    for (size_t i = 0; i < copies.size(); ++i) {
        {
            std::unique_lock guard(lock_);
            writeBackDone_.wait(guard, [&] { return copies[i]->writeBack != Copy::WriteBack::starting; });
            copies[i]->writeBack = Copy::WriteBack::settled;
        }
        errors[i] = fs_.awaitWriteBack(copies[i]->fd);
    }
    // 3. One flush of the drive once all of it is written: it covers every
    // copy of the batch, their sizes and blocks included.
    const int flushed = fs_.flushDrive(copies.front()->fd);
    for (size_t i = 0; i < copies.size(); ++i)
        settle(copies[i], FileFlush::Outcome{errors[i] == 0 && flushed == 0, true});
}

} // namespace tolvane
