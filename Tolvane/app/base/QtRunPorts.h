#pragma once
#include "app/base/RunPorts.h"

#include <QObject>

class QThreadPool;

// The program's own run-road ports on Qt: the deck's thread is the thread of
// the object given (the application object in the program, which outlives
// every task), background work goes to the deck's own pool of threads.
namespace tolvane::app {

class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* deckThreadObject);
    void post(std::function<void()> work) override;

private:
    QObject* target_;
};

// The deck's work away from its thread is mostly waiting on drives, and a
// drive that stops answering keeps its thread for as long as it hangs. So it
// has a pool of its own, sized for waiting rather than for the processor's
// cores: a hung drive never holds the rest of the deck's work back, nor the
// threads Qt itself draws with.
class PoolBackground final : public Background {
public:
    PoolBackground();
    // Waits a moment for the work under way; a thread still held by a hung
    // drive is left to the end of the process rather than waited for.
    ~PoolBackground() override;
    PoolBackground(const PoolBackground&) = delete;
    PoolBackground& operator=(const PoolBackground&) = delete;

    void start(std::function<void()> work) override;
    // Work started and not yet ended.
    int busy() const;
    // Waits for every piece of work under way, at most msecs (-1: as long as it takes).
    bool waitForDone(int msecs = -1);

    static constexpr int maxThreads = 64;

private:
    QThreadPool* pool_;
};

} // namespace tolvane::app
