#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvane {

// An unbounded multi-producer, single-consumer channel. It never drops a value
// and never blocks a producer. The producer ends it with finish(); the consumer
// may walk away with cancel() (or by dropping its EventStream), which runs the
// termination action once so the producer can stop its work.
template <class T>
class EventChannel {
public:
    using Clock = std::chrono::steady_clock;

    // A producer that sends thousands of small values a second would wake a
    // waiting consumer for each of them, a switch of threads per value on
    // both sides. Gathered, a consumer waiting in next() is woken once
    // `count` values wait, or `delay` after the first of them arrived,
    // whichever comes first, and then takes what waits without sleeping in
    // between. Order is unchanged; finish() and cancel() wake it at once.
    void gather(size_t count, std::chrono::milliseconds delay)
    {
        std::lock_guard lock(mutex_);
        gatherCount_ = count;
        gatherDelay_ = delay;
    }

    void push(T value)
    {
        bool wake;
        {
            std::lock_guard lock(mutex_);
            if (finished_ || cancelled_)
                return;
            if (queue_.empty() && gatherCount_ > 1)
                firstQueued_ = Clock::now();
            queue_.push_back(std::move(value));
            wake = gatherCount_ <= 1 || queue_.size() == gatherCount_;
        }
        if (wake)
            ready_.notify_one();
    }

    // No more values; next() answers the queued ones, then none.
    void finish()
    {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            action = std::exchange(onTermination_, nullptr);
        }
        ready_.notify_all();
        if (action)
            action();
    }

    // The consumer stops reading: queued values are dropped, pushes are ignored.
    void cancel()
    {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_)
                return;
            cancelled_ = true;
            queue_.clear();
            action = std::exchange(onTermination_, nullptr);
        }
        ready_.notify_all();
        if (action)
            action();
    }

    // Runs once, when the channel is finished or cancelled, whichever comes
    // first; at once when that has already happened.
    void setOnTermination(std::function<void()> action)
    {
        {
            std::lock_guard lock(mutex_);
            if (!finished_ && !cancelled_) {
                onTermination_ = std::move(action);
                return;
            }
        }
        if (action)
            action();
    }

    // Blocks until a value arrives; none once finished and drained, or cancelled.
    std::optional<T> next()
    {
        std::unique_lock lock(mutex_);
        if (gatherCount_ <= 1) {
            ready_.wait(lock, [&] { return !queue_.empty() || finished_ || cancelled_; });
            return takeLocked();
        }
        waitGathered(lock, std::nullopt);
        return takeLocked();
    }

    // Waits at most `timeout`; none on time-out too (see isDone()). A
    // gathered value that waits when the time is up is taken.
    template <class Rep, class Period>
    std::optional<T> nextFor(std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(mutex_);
        if (gatherCount_ <= 1) {
            ready_.wait_for(lock, timeout, [&] { return !queue_.empty() || finished_ || cancelled_; });
            return takeLocked();
        }
        waitGathered(lock, Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
        return takeLocked();
    }

    std::optional<T> tryNext()
    {
        std::lock_guard lock(mutex_);
        return takeLocked();
    }

    // Finished and drained, or cancelled.
    bool isDone() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_ || (finished_ && queue_.empty());
    }

    bool isCancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    // Gathered: returns once a value may be taken, the channel is over, or
    // `until` has passed. Values left from a group already being taken are
    // taken at once.
    void waitGathered(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> until)
    {
        for (;;) {
            if (finished_ || cancelled_)
                return;
            if (!queue_.empty()
                && (draining_ || queue_.size() >= gatherCount_ || Clock::now() - firstQueued_ >= gatherDelay_))
                return;
            // Nothing wakes a consumer for the first value of a group: it
            // looks again when that value is due.
            Clock::time_point wakeAt = Clock::now() + gatherDelay_;
            if (!queue_.empty())
                wakeAt = firstQueued_ + gatherDelay_;
            if (until && *until <= wakeAt)
                wakeAt = *until;
            ready_.wait_until(lock, wakeAt);
            if (until && Clock::now() >= *until)
                return;
        }
    }

    std::optional<T> takeLocked()
    {
        if (cancelled_ || queue_.empty())
            return std::nullopt;
        T value = std::move(queue_.front());
        queue_.pop_front();
        draining_ = !queue_.empty();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    std::function<void()> onTermination_;
    bool finished_ = false;
    bool cancelled_ = false;
    size_t gatherCount_ = 1; // 1: a waiting consumer is woken for every value
    std::chrono::milliseconds gatherDelay_{0};
    Clock::time_point firstQueued_{};
    bool draining_ = false; // the consumer is taking a group
};

// The consumer's handle. Dropping it cancels the channel, so a consumer that
// stops reading stops the work behind it.
template <class T>
class EventStream {
public:
    EventStream() = default;
    explicit EventStream(std::shared_ptr<EventChannel<T>> channel) : channel_(std::move(channel)) {}
    EventStream(EventStream&&) noexcept = default;
    EventStream& operator=(EventStream&& other) noexcept
    {
        if (this != &other) {
            release();
            channel_ = std::move(other.channel_);
        }
        return *this;
    }
    ~EventStream() { release(); }

    std::optional<T> next() { return channel_ ? channel_->next() : std::nullopt; }
    template <class Rep, class Period>
    std::optional<T> nextFor(std::chrono::duration<Rep, Period> timeout)
    {
        return channel_ ? channel_->nextFor(timeout) : std::nullopt;
    }
    std::optional<T> tryNext() { return channel_ ? channel_->tryNext() : std::nullopt; }
    bool isDone() const { return !channel_ || channel_->isDone(); }
    void cancel() { release(); }

private:
    void release()
    {
        if (channel_)
            channel_->cancel();
        channel_.reset();
    }
    std::shared_ptr<EventChannel<T>> channel_;
};

} // namespace tolvane
