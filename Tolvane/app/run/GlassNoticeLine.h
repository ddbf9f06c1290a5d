#pragma once
#include "app/base/Ports.h"
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <optional>

namespace tolvane::app {

// The deck's one-line voice. A new line waits while the one on show is less
// than 1.5 s old (at most three wait, the oldest dropped for a fourth), an
// alarm-red line never waits, and waiting lines come up one every 1.5 s.
// Deck thread only; the hide and the flush are timers that a newer line
// replaces, so an old line's timer never clears a newer line.
class GlassNoticeLine final : public GlassNotices {
public:
    GlassNoticeLine(Clock& clock, Scheduler& scheduler);

    void post(const QString& line, Tone tone = Tone::amber(), double seconds = 4.0) override;

    Observed<std::optional<QString>> notice;
    Tone tone() const { return tone_; }
    qsizetype waiting() const { return qsizetype(queue_.size()); }

private:
    struct Item {
        QString line;
        Tone tone;
        double seconds;
    };
    void show(const Item& item);
    void scheduleFlush(double delaySeconds);
    void showNext();

    Clock& clock_;
    Scheduler& scheduler_;
    Tone tone_ = Tone::amber();
    QDateTime shownAt_;
    std::deque<Item> queue_;
    Scheduler::Token hide_;
    Scheduler::Token flush_;
};

} // namespace tolvane::app
