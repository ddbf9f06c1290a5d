#pragma once
#include "app/base/Ports.h"
#include <QStringList>
#include <algorithm>
#include <ostream>
#include <map>
#include <memory>
#include <vector>

// Test failures show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Virtual time for the models: the clock and the timers advance only when a
// test says so.
namespace tolvane::app::fakes {

class VirtualTime final : public Clock, public Scheduler {
public:
    QDateTime now() const override { return start_.addMSecs(ms_); }
    Token after(int milliseconds, std::function<void()> work) override { return add(milliseconds, false, std::move(work)); }
    Token every(int milliseconds, std::function<void()> work) override { return add(milliseconds, true, std::move(work)); }
    // Runs every timer due up to now + milliseconds, in time order.
    void advance(qint64 milliseconds) {
        const qint64 end = ms_ + milliseconds;
        while (true) {
            std::shared_ptr<Timer> next;
            for (auto it = timers_.begin(); it != timers_.end();) {
                auto t = it->lock();
                if (!t || t->dead) { it = timers_.erase(it); continue; }
                if (t->due <= end && (!next || t->due < next->due)) next = t;
                ++it;
            }
            if (!next) break;
            ms_ = next->due;
            if (next->repeat) next->due += next->interval; else next->dead = true;
            next->work();
        }
        ms_ = end;
    }
    // The machine slept: the clock moves on at once, and each timer due
    // meanwhile fires once on waking, in time order, a repeating one due
    // again an interval after that.
    void sleep(qint64 milliseconds) {
        ms_ += milliseconds;
        std::vector<std::shared_ptr<Timer>> due;
        for (auto& w : timers_)
            if (auto t = w.lock(); t && !t->dead && t->due <= ms_)
                due.push_back(t);
        std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->due < b->due; });
        for (const auto& t : due) {
            if (t->dead)
                continue;
            if (t->repeat) t->due = ms_ + t->interval; else t->dead = true;
            t->work();
        }
    }
    int liveTimers() {
        int n = 0;
        for (auto& w : timers_) if (auto t = w.lock(); t && !t->dead) ++n;
        return n;
    }

private:
    struct Timer {
        qint64 due, interval;
        bool repeat, dead = false;
        std::function<void()> work;
    };
    Token add(int ms, bool repeat, std::function<void()> work) {
        auto t = std::make_shared<Timer>(Timer{ms_ + ms, ms, repeat, false, std::move(work)});
        timers_.push_back(t);
        return t;
    }
    QDateTime start_ = QDateTime(QDate(2025, 4, 3), QTime(9, 0), Qt::UTC);
    qint64 ms_ = 0;
    std::vector<std::weak_ptr<Timer>> timers_;
};

class RecordingJournal final : public Journal {
public:
    void line(const QString& text) override { lines << text; }
    void drain() override { ++drains; }
    QStringList lines;
    int drains = 0;
};

class FakeInhibitor final : public SleepInhibitor {
public:
    bool hold(const QString& why) override { ++holds; reason = why; held = grant; return grant; }
    void release() override { ++releases; held = false; }
    bool grant = true, held = false;
    int holds = 0, releases = 0;
    QString reason;
};

} // namespace tolvane::app::fakes
