#pragma once
#include "app/base/Ports.h"

// The program's own ports on Qt and the engine: the wall clock, Qt timers on
// the main thread, the run journal.
namespace tolvane::app {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
};

class QtScheduler final : public Scheduler {
public:
    Token after(int milliseconds, std::function<void()> work) override;
    Token every(int milliseconds, std::function<void()> work) override;
};

class EngineJournal final : public Journal {
public:
    void line(const QString& text) override;
    void drain() override;
};

} // namespace tolvane::app
