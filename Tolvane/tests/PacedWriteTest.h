#pragma once
// A drive's write-speed test that the test paces, standing for the drive's
// hardware: each test that starts waits, gives the readings the test hands
// it one by one, and ends with the result the test hands it (or with none as
// soon as it is stopped). Shared by the deck's tests in process and on the
// real display.
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace tolvane::testdrives {

class PacedWriteTest {
public:
    std::optional<qint64> run(const QString& folder, const std::function<void(qint64)>& progress,
                              const std::function<bool()>& keepGoing)
    {
        std::unique_lock hold(lock_);
        started_ << folder;
        for (;;) {
            if (!keepGoing())
                return std::nullopt;
            if (!steps_.empty()) {
                const Step step = steps_.front();
                steps_.pop_front();
                if (step.ended)
                    return step.mbs;
                hold.unlock();
                progress(*step.mbs);
                hold.lock();
                continue;
            }
            // A stop is only seen by asking: look again now and then.
            moved_.wait_for(hold, std::chrono::milliseconds(10));
        }
    }
    // The running test gives a live reading.
    void reading(qint64 mbs) { push({mbs, false}); }
    // The running test ends with this result (none: no measurement).
    void result(std::optional<qint64> mbs) { push({mbs, true}); }
    // The folders of the tests started so far, in order.
    QStringList started() const
    {
        std::lock_guard hold(lock_);
        return started_;
    }
    // Every step handed over has been taken.
    bool taken() const
    {
        std::lock_guard hold(lock_);
        return steps_.empty();
    }

private:
    struct Step {
        std::optional<qint64> mbs;
        bool ended = false;
    };
    void push(Step step)
    {
        {
            std::lock_guard hold(lock_);
            steps_.push_back(step);
        }
        moved_.notify_all();
    }
    mutable std::mutex lock_;
    std::condition_variable moved_;
    std::deque<Step> steps_;
    QStringList started_;
};

} // namespace tolvane::testdrives
