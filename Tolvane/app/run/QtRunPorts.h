#pragma once
#include "app/run/RunPorts.h"

#include <QObject>

// The program's own run-road ports on Qt: the deck's thread is the thread of
// the object given (the application object in the program, which outlives
// every task), background work goes to the global thread pool.
namespace tolvane::app {

class QtMainQueue final : public MainQueue {
public:
    explicit QtMainQueue(QObject* deckThreadObject);
    void post(std::function<void()> work) override;

private:
    QObject* target_;
};

class PoolBackground final : public Background {
public:
    void start(std::function<void()> work) override;
};

} // namespace tolvane::app
