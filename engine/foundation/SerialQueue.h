#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tolvane {

// One worker thread running tasks in submission order. drain() waits for every
// task submitted before it; the destructor drains, then stops the thread.
class SerialQueue {
public:
    // The label names the thread (cut to the 15 characters Linux allows).
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }
    void async(std::function<void()> task);
    void drain();
    // As drain(), for at most `limit`: true when every task is done.
    bool drainFor(std::chrono::milliseconds limit);
    // Runs task on the queue and waits for it.
    void sync(const std::function<void()>& task);

private:
    void loop();

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Names the calling thread; Linux keeps at most 15 characters.
void setCurrentThreadName(const QString& name);

} // namespace tolvane
