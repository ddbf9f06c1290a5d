#pragma once
#include "app/base/Ports.h"
#include "app/run/GoKnob.h"

#include <QDateTime>
#include <QUuid>

#include <functional>
#include <optional>

// The short timed signals of one destination lane: the fill sliding in, the
// rim flash when GO starts (lane after lane), the run base the landed cells
// grow from, two green flashes for a clean finish and a red pulse for as long
// as a finished lane is full or flagged. Only view state is set here; the
// lane painter draws it. Timers come from the scheduler, so tests drive a
// virtual clock.
namespace tolvane::app::lanes {

struct LaneSignalInputs {
    std::optional<QUuid> driveId;   // none for an empty bay
    double usedFraction = 0;        // of the seated drive
    qint64 laneNumber = 1;          // 1…3
    GoState goState = GoState::rest;
    bool isFull = false;
    bool hasFlagged = false;
    bool reduceMotion = false;
    bool operator==(const LaneSignalInputs&) const = default;
};

class LaneSignals {
public:
    static constexpr int slideDelayMs = 120;
    static constexpr int slideMs = 4000;
    static constexpr int flashStaggerMs = 60;
    static constexpr int flashMs = 120;
    static constexpr int doneOnMs = 260;
    static constexpr int doneOffMs = 200;
    static constexpr int faultOnMs = 520;
    static constexpr int faultOffMs = 380;

    LaneSignals(Scheduler& scheduler, const Clock& clock, std::function<void()> changed = {});

    // The lane list's latest values. The first call is the lane appearing.
    void update(const LaneSignalInputs& in);

    // How far the seated fill has slid in at this moment, 0…1.
    double slid() const;
    bool goFlash() const { return goFlash_; }
    std::optional<double> runBaseUsed() const { return runBase_; }
    bool doneBlink() const { return doneBlink_; }
    bool faultBlink() const { return faultBlink_; }
    // A signal is still moving: the painter keeps redrawing while it is.
    bool animating() const;

private:
    void restartSlide();
    void startGoFlash();
    void startDoneFlash(int cycle);
    void pulseFault();
    void notify();

    Scheduler& scheduler_;
    const Clock& clock_;
    std::function<void()> changed_;
    bool appeared_ = false;
    LaneSignalInputs in_;
    std::optional<QDateTime> slideFrom_; // when the slide curve began
    bool slideInstant_ = false;
    Scheduler::Token slideTask_;
    bool goFlash_ = false;
    std::vector<Scheduler::Token> flashTasks_; // not cancelled: each ends in its own clear
    std::optional<double> runBase_;
    bool doneBlink_ = false;
    Scheduler::Token doneTask_;
    bool faultBlink_ = false;
    Scheduler::Token faultTask_;
    bool faultPair_ = false;
};

// The slide's easing: a cubic timing curve through (0.3, 0) and (0.1, 1).
double slideCurve(double t);

} // namespace tolvane::app::lanes
