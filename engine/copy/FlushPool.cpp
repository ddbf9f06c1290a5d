#include "copy/FlushPool.h"

#include "copy/DriveWatch.h"
#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"

namespace tolvane {

FlushPool::FlushPool(FileSystem& fs, int threads, int maxInFlight)
    : s_(std::make_shared<Shared>(fs, std::max(1, maxInFlight)))
{
    for (int i = 0; i < std::max(1, threads); ++i)
        startThread(s_, i);
}

FlushPool::~FlushPool()
{
    drain();
    {
        std::lock_guard guard(s_->lock);
        s_->stopping = true;
    }
    // The threads leave on their own; one stuck in the kernel holds the
    // shared state until it comes back.
    s_->wake.notify_all();
}

void FlushPool::watchWith(std::shared_ptr<DriveWatch> watch, std::shared_ptr<FileSystem> fsOwner)
{
    std::lock_guard guard(s_->lock);
    s_->watch = std::move(watch);
    s_->fsOwner = std::move(fsOwner);
}

void FlushPool::startThread(const std::shared_ptr<Shared>& s, int number)
{
    std::thread([s, number] {
        setCurrentThreadName(QStringLiteral("flush.") + QString::number(number));
        loop(s);
    }).detach();
}

void FlushPool::waitRoom(const std::shared_ptr<Shared>& s, std::unique_lock<std::mutex>& lock,
                         const std::function<bool()>& done)
{
    if (!s->watch) {
        s->room.wait(lock, done);
        return;
    }
    while (!s->room.wait_for(lock, DriveWatch::slice, done))
        leaveStuckLocked(s);
}

void FlushPool::leaveStuck()
{
    std::lock_guard guard(s_->lock);
    if (s_->watch)
        leaveStuckLocked(s_);
    s_->room.notify_all();
}

void FlushPool::leaveStuckLocked(const std::shared_ptr<Shared>& s)
{
    // Flushes on a drive given up on no longer count; a fresh thread takes
    // the place of each.
    int replaced = 0;
    for (auto it = s->running.begin(); it != s->running.end();) {
        if (!it->second.isNull() && s->watch->givenUp(it->second)) {
            s->leftBehind.insert(it->first);
            it = s->running.erase(it);
            --s->inFlight;
            ++replaced;
        } else {
            ++it;
        }
    }
    for (int i = 0; i < replaced; ++i)
        startThread(s, int(s->leftBehind.size()) + i);
}

std::shared_future<FileFlush::Outcome> FlushPool::flushAndClose(int fd, const QUuid& drive)
{
    std::promise<FileFlush::Outcome> promise;
    std::shared_future<FileFlush::Outcome> future = promise.get_future().share();
    {
        std::unique_lock guard(s_->lock);
        waitRoom(s_, guard, [&] { return s_->inFlight < s_->maxInFlight; });
        ++s_->inFlight;
        s_->tasks.push_back({s_->nextSerial++, fd, drive, std::move(promise)});
    }
    s_->wake.notify_one();
    return future;
}

void FlushPool::drain()
{
    std::unique_lock guard(s_->lock);
    waitRoom(s_, guard, [&] { return s_->inFlight == 0; });
}

void FlushPool::loop(const std::shared_ptr<Shared>& sp)
{
    Shared& s = *sp;
    for (;;) {
        Task task;
        std::shared_ptr<DriveWatch> watch;
        {
            std::unique_lock guard(s.lock);
            s.wake.wait(guard, [&] { return !s.tasks.empty() || s.stopping; });
            if (s.tasks.empty())
                return;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
            s.running[task.serial] = task.drive;
            watch = s.watch;
        }
        FileFlush::Outcome out{false, true};
        if (watch && !task.drive.isNull() && watch->givenUp(task.drive)) {
            // Never a call on a drive given up on from a thread anyone waits
            // for: even a close can hang there.
            std::thread([sp, fd = task.fd] { sp->fs.close(fd); }).detach();
        } else {
            DriveWatch::Busy busy(task.drive.isNull() ? nullptr : watch.get(), task.drive);
            out = FileFlush::flushDescriptor(s.fs, task.fd);
            if (out.ok)
                s.fs.dropCache(task.fd);
            // A drive that writes back late may report what went wrong at close.
            if (const int closed = s.fs.close(task.fd); closed != 0 && out.ok) {
                out.ok = false;
                out.error = closed;
            }
        }
        task.promise.set_value(out);
        {
            std::lock_guard guard(s.lock);
            // Another thread took this one's place while it was stuck.
            if (s.leftBehind.erase(task.serial) > 0)
                return;
            s.running.erase(task.serial);
            --s.inFlight;
        }
        s.room.notify_all();
    }
}

} // namespace tolvane
