/*
 * Runs each lane signal as a chain of one-shot timers, started and stopped by comparing new inputs
 * with the previous ones in update(). Each step sets a flag, calls notify() and schedules the next
 * step; the stored token both keeps the step cancellable and tells animating() that work is
 * pending. The slide is the exception: only its start time is stored, and slid() computes the
 * position from the clock.
 */
#include "app/lanes/LaneSignals.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::lanes {

double slideCurve(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // Solve x(s) = t for the curve parameter, then give y(s).
    const double x1 = 0.3, y1 = 0, x2 = 0.1, y2 = 1;
    auto bez = [](double a, double b, double s) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    double lo = 0, hi = 1, s = t;
    // x(s) rises steadily from 0 to 1, so halving the interval 40 times pins s down well beyond
    // what a drawn bar needs. At t = 0.5, s comes to about 0.745 and the result to about 0.84: the
    // fill moves fast early and settles slowly.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bez(x1, x2, s) < t)
            lo = s;
        else
            hi = s;
    }
    return bez(y1, y2, s);
}

LaneSignals::LaneSignals(Scheduler& scheduler, const Clock& clock, std::function<void()> changed)
    : scheduler_(scheduler), clock_(clock), changed_(std::move(changed))
{
}

void LaneSignals::notify()
{
    if (changed_)
        changed_();
}

double LaneSignals::slid() const
{
    if (!slideFrom_)
        return 0;
    if (slideInstant_)
        return 1;
    const double t = double(slideFrom_->msecsTo(clock_.now())) / slideMs;
    return slideCurve(t);
}

bool LaneSignals::animating() const
{
    // A steady fault light under reduced motion has no task, so it doesn't keep the painter
    // redrawing.
    if (slideTask_ || goFlash_ || doneTask_ || faultTask_)
        return true;
    return slideFrom_ && !slideInstant_ && slideFrom_->msecsTo(clock_.now()) < slideMs;
}

void LaneSignals::restartSlide()
{
    // Clearing the start time puts slid() back to 0 until the delay has passed; an emptied bay
    // stays there.
    slideFrom_.reset();
    slideTask_.reset();
    if (!in_.driveId)
        return;
    slideTask_ = scheduler_.after(slideDelayMs, [this] {
        slideFrom_ = clock_.now();
        slideInstant_ = in_.reduceMotion;
        slideTask_.reset();
        notify();
    });
}

void LaneSignals::startGoFlash()
{
    const bool reduce = in_.reduceMotion;
    // Lane 1 lights at once, lane 3 after 120 ms; reduced motion lights them all together.
    const int stagger = reduce ? 0 : int(std::max<qint64>(in_.laneNumber - 1, 0) * flashStaggerMs);
    auto light = [this] {
        goFlash_ = true;
        notify();
        flashTasks_.push_back(scheduler_.after(flashMs, [this] {
            goFlash_ = false;
            notify();
        }));
    };
    if (stagger == 0)
        light();
    else
        flashTasks_.push_back(scheduler_.after(stagger, light));
}

void LaneSignals::startDoneFlash(int cycle)
{
    // Cycles 0 and 1 flash, and cycle 2 only ends the chain, 920 ms after it began.
    if (cycle >= 2) {
        doneTask_.reset();
        return;
    }
    doneBlink_ = true;
    notify();
    doneTask_ = scheduler_.after(doneOnMs, [this, cycle] {
        doneBlink_ = false;
        notify();
        doneTask_ = scheduler_.after(doneOffMs, [this, cycle] { startDoneFlash(cycle + 1); });
    });
}

void LaneSignals::pulseFault()
{
    faultBlink_ = true;
    notify();
    // Repeats every 900 ms until update() resets faultTask_.
    faultTask_ = scheduler_.after(faultOnMs, [this] {
        faultBlink_ = false;
        notify();
        faultTask_ = scheduler_.after(faultOffMs, [this] { pulseFault(); });
    });
}

void LaneSignals::update(const LaneSignalInputs& in)
{
    const LaneSignalInputs old = in_;
    const bool first = !appeared_;
    appeared_ = true;
    // Stored before the steps below, because restartSlide() and startGoFlash() read in_ rather
    // than the argument.
    in_ = in;

    if (first || old.driveId != in.driveId)
        restartSlide();

    // A lane that first appears during a run gets neither the flash nor a run base.
    if (!first && old.goState != in.goState) {
        if (in.goState == GoState::running) {
            if (in.driveId)
                startGoFlash();
            // Taken once as the run starts, so later changes in the used share don't move the base
            // under the landed cells.
            if (!runBase_ && in.driveId)
                runBase_ = in.usedFraction;
        } else {
            runBase_.reset();
        }
        doneTask_.reset();
        if (in.goState == GoState::done && in.driveId && !in.hasFlagged && !in.isFull && !in.reduceMotion) {
            startDoneFlash(0);
        } else {
            doneBlink_ = false;
        }
    }

    const bool pair = (in.isFull || in.hasFlagged) && in.goState == GoState::done;
    const bool oldPair = (old.isFull || old.hasFlagged) && old.goState == GoState::done;
    // Acts only on a change; otherwise each ordinary update during a fault would restart the pulse
    // from its lit phase.
    if (first || pair != oldPair || (old.isFull || old.hasFlagged) != (in.isFull || in.hasFlagged)) {
        faultTask_.reset();
        if (pair) {
            if (in.reduceMotion) {
                faultBlink_ = true;
            } else {
                pulseFault();
            }
        } else {
            faultBlink_ = false;
        }
    }
    notify();
}

} // namespace tolvane::app::lanes
