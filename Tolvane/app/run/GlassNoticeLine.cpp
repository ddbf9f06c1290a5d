/*
 * Puts a line up at once or queues it; from there one timer blanks the notice when its seconds run
 * out, and another feeds queued lines back through show, which re-arms it while any remain.
 */
#include "app/run/GlassNoticeLine.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app {

namespace {
constexpr double youngSeconds = 1.5;
constexpr size_t waitLimit = 3;

int milliseconds(double seconds)
{
    return int(std::llround(std::max(seconds, 0.0) * 1000.0));
}
} // namespace

GlassNoticeLine::GlassNoticeLine(Clock& clock, Scheduler& scheduler)
    : clock_(clock), scheduler_(scheduler)
{
}

void GlassNoticeLine::post(const QString& line, Tone tone, double seconds)
{
    const double elapsed = shownAt_.isValid() ? shownAt_.msecsTo(clock_.now()) / 1000.0 : 1e9;
    if (notice.get() && elapsed < youngSeconds && tone != Tone::alarm()) {
        queue_.push_back({line, tone, seconds});
        while (queue_.size() > waitLimit)
            queue_.pop_front();
        // A line shown 0.4 s ago leaves 1.1 s to wait; further posts re-arm the flush for that
        // same moment.
        scheduleFlush(youngSeconds - elapsed);
        return;
    }
    show({line, tone, seconds});
}

void GlassNoticeLine::show(const Item& item)
{
    hide_.reset();
    tone_ = item.tone;
    shownAt_ = clock_.now();
    notice.set(item.line);
    hide_ = scheduler_.after(milliseconds(item.seconds), [this] {
        hide_.reset();
        notice.set(std::nullopt);
    });
    // An alarm that cuts in also lands here, which pushes the waiting lines' flush back to 1.5 s
    // from now.
    if (!queue_.empty())
        scheduleFlush(youngSeconds);
}

void GlassNoticeLine::scheduleFlush(double delaySeconds)
{
    flush_.reset();
    flush_ = scheduler_.after(milliseconds(delaySeconds), [this] {
        flush_.reset();
        showNext();
    });
}

void GlassNoticeLine::showNext()
{
    if (queue_.empty())
        return;
    // Copied out first, as pop_front destroys the element.
    const Item next = queue_.front();
    queue_.pop_front();
    show(next);
}

} // namespace tolvane::app
