#include "copy/FlushPool.h"

#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"

namespace tolvane {

FlushPool::FlushPool(FileSystem& fs, int threads, int maxInFlight) : fs_(fs), maxInFlight_(std::max(1, maxInFlight))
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
    std::promise<FileFlush::Outcome> promise;
    std::shared_future<FileFlush::Outcome> future = promise.get_future().share();
    {
        std::unique_lock guard(lock_);
        room_.wait(guard, [&] { return inFlight_ < maxInFlight_; });
        ++inFlight_;
        tasks_.emplace_back(fd, std::move(promise));
    }
    wake_.notify_one();
    return future;
}

void FlushPool::drain()
{
    std::unique_lock guard(lock_);
    room_.wait(guard, [&] { return inFlight_ == 0; });
}

void FlushPool::loop()
{
    for (;;) {
        std::pair<int, std::promise<FileFlush::Outcome>> task;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [&] { return !tasks_.empty() || stopping_; });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        FileFlush::Outcome out = FileFlush::flushDescriptor(fs_, task.first);
        if (out.ok)
            fs_.dropCache(task.first);
        // A drive that writes back late may report what went wrong at close.
        if (const int closed = fs_.close(task.first); closed != 0 && out.ok) {
            out.ok = false;
            out.error = closed;
        }
        task.second.set_value(out);
        {
            std::lock_guard guard(lock_);
            --inFlight_;
        }
        room_.notify_all();
    }
}

} // namespace tolvane
