#pragma once

#include "app/base/Ports.h"
#include "app/base/RunPorts.h"

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvane::app {

// Timers for a model that is handed no timer service: each timer waits on a
// thread of its own and posts its work to the deck thread, where the work
// runs only if its token still lives. Destroying the timers stops and joins
// every thread, so no work is posted after that.
class PostedTimers final : public Scheduler {
public:
    explicit PostedTimers(MainQueue& main);
    ~PostedTimers() override;
    PostedTimers(const PostedTimers&) = delete;
    PostedTimers& operator=(const PostedTimers&) = delete;

    Token after(int milliseconds, std::function<void()> work) override;
    Token every(int milliseconds, std::function<void()> work) override;

private:
    struct Timer;
    Token add(int milliseconds, bool repeat, std::function<void()> work);

    MainQueue& main_;
    std::mutex lock_;
    std::vector<std::pair<std::shared_ptr<Timer>, std::thread>> timers_;
};

} // namespace tolvane::app
