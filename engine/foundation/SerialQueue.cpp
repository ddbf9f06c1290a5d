/*
 * Runs submitted tasks one after another on a single worker thread. The mutex guards the task list
 * and both flags; wake_ tells the worker of work or of stopping, and idle_ tells drains that
 * nothing is queued or running. Tasks themselves run with the mutex released, so they may submit
 * more work.
 */
#include "foundation/SerialQueue.h"

#include <pthread.h>

namespace tolvane {

void setCurrentThreadName(const QString& name)
{
    // Cut in bytes, since Linux counts bytes and refuses a longer name outright.
    const QByteArray bytes = name.toUtf8().left(15);
    pthread_setname_np(pthread_self(), bytes.constData());
}

SerialQueue::SerialQueue(QString label) : label_(std::move(label))
{
    thread_ = std::thread([this] { loop(); });
}

SerialQueue::~SerialQueue()
{
    drain();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SerialQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void SerialQueue::drain()
{
    if (std::this_thread::get_id() == thread_.get_id())
        return; // a task draining its own queue would wait for itself
    std::unique_lock lock(mutex_);
    // An empty list is not enough: the worker takes a task off before running it. Work added
    // during the wait prolongs it.
    idle_.wait(lock, [&] { return tasks_.empty() && !running_; });
}

bool SerialQueue::drainFor(std::chrono::milliseconds limit)
{
    if (std::this_thread::get_id() == thread_.get_id())
        return true;
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, limit, [&] { return tasks_.empty() && !running_; });
}

void SerialQueue::sync(const std::function<void()>& task)
{
    // On the worker itself the task runs at once, ahead of those queued, because waiting here
    // would block the only thread able to run it.
    if (std::this_thread::get_id() == thread_.get_id()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    async([&] {
        task();
        std::lock_guard lock(doneMutex);
        done = true;
        // Signalled with doneMutex held, so the caller cannot return and destroy these locals
        // while they are still in use.
        doneSignal.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::loop()
{
    // The thread takes the part after the last dot: "a.b.copy" gives "copy".
    setCurrentThreadName(label_.section(QLatin1Char('.'), -1));
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
        // Stopping alone does not end the loop; tasks still queued are run first.
        if (tasks_.empty() && stopping_)
            return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        lock.unlock();
        task();
        lock.lock();
        running_ = false;
        if (tasks_.empty())
            idle_.notify_all();
    }
}

} // namespace tolvane
