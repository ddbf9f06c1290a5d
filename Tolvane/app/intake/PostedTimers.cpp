/*
 * Gives each timer its own thread, which sleeps until the due time and posts the work to the main
 * queue, so the work never runs on the timer's thread. A Timer is shared by the thread, the posted
 * calls and the token, and its lock guards both flags. The destructor joins the threads, so the
 * queue must outlive this object.
 */
#include "app/intake/PostedTimers.h"

#include <chrono>
#include <condition_variable>

namespace tolvane::app {

struct PostedTimers::Timer {
    std::mutex lock;
    std::condition_variable wake;
    bool stopped = false;
    bool finished = false;

    void stop()
    {
        {
            std::lock_guard hold(lock);
            stopped = true;
        }
        wake.notify_all();
    }
    bool isStopped()
    {
        std::lock_guard hold(lock);
        return stopped;
    }
};

PostedTimers::PostedTimers(MainQueue& main) : main_(main) {}

PostedTimers::~PostedTimers()
{
    std::vector<std::pair<std::shared_ptr<Timer>, std::thread>> timers;
    {
        std::lock_guard hold(lock_);
        timers.swap(timers_);
    }
    // All are told to stop before the first join, so the threads wind down together.
    for (auto& [timer, thread] : timers)
        timer->stop();
    for (auto& [timer, thread] : timers)
        thread.join();
}

Scheduler::Token PostedTimers::after(int milliseconds, std::function<void()> work)
{
    return add(milliseconds, false, std::move(work));
}

Scheduler::Token PostedTimers::every(int milliseconds, std::function<void()> work)
{
    return add(milliseconds, true, std::move(work));
}

Scheduler::Token PostedTimers::add(int milliseconds, bool repeat, std::function<void()> work)
{
    auto timer = std::make_shared<Timer>();
    MainQueue& main = main_;
    auto shared = std::make_shared<std::function<void()>>(std::move(work));
    std::thread thread([timer, &main, shared, milliseconds, repeat] {
        const auto period = std::chrono::milliseconds(std::max(milliseconds, 0));
        auto due = std::chrono::steady_clock::now() + period;
        while (true) {
            {
                std::unique_lock hold(timer->lock);
                // The predicate sends stray wake-ups back to sleep; true means stopped, false
                // means due.
                if (timer->wake.wait_until(hold, due, [&] { return timer->stopped; }))
                    break;
            }
            main.post([timer, shared] {
                // Asked again on the main queue, since a stop may come after the post but before
                // its turn.
                if (!timer->isStopped())
                    (*shared)();
            });
            if (!repeat)
                break;
            // Counted from the last due time, not from now, so delays do not add up: with 100 ms,
            // a wake at 103 is followed by 200.
            due += period;
        }
        std::lock_guard hold(timer->lock);
        timer->finished = true;
    });
    {
        std::lock_guard hold(lock_);
        // Threads of timers that have ended are joined as new ones come.
        for (auto it = timers_.begin(); it != timers_.end();) {
            bool done = false;
            {
                std::lock_guard t(it->first->lock);
                done = it->first->finished;
            }
            if (done) {
                // The join is short, as setting finished is the thread's last step.
                it->second.join();
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        timers_.emplace_back(timer, std::move(thread));
    }
    // The token only flags and wakes the thread without joining it, so the timer's own work may
    // end it.
    return Token(static_cast<void*>(timer.get()), [timer](void*) { timer->stop(); });
}

} // namespace tolvane::app
