#pragma once
#include "app/base/Ports.h"
#include "app/run/GoKnob.h"

#include <QObject>

#include <functional>
#include <vector>

namespace tolvane::app {

// The knob face's own animation state: the flood's blink level after a run
// finishes, whether the progress ring blinks along, the amber caution
// flashes, and whether the armed label breathes. A finished run floods the
// face and flashes it in twelve bursts of six (0.11 s dark, 0.13 s lit) with
// 1.2 s between bursts, the ring joining the first three; with one-drive
// caution three amber flashes come first. Every change of state cancels the
// sequence and puts back what it left behind. Reduce motion keeps the face
// steady: no flashes and no breathing.
class KnobBlink : public QObject {
    Q_OBJECT
public:
    static constexpr double dim = 0.1;

    explicit KnobBlink(Scheduler& scheduler, QObject* parent = nullptr);

    // Run when the knob is first shown and at every change of its state.
    void sync(GoState state, bool reduceMotion, bool oneDriveCaution);

    double blinkOpacity() const { return blinkOpacity_; }
    bool ringJoinsBlink() const { return ringJoinsBlink_; }
    bool cautionLit() const { return cautionLit_; }
    // The armed label breathes between full and 0.78 opacity.
    bool breathing() const { return breathing_; }
    bool sequenceRunning() const { return step_ < steps_.size(); }

signals:
    void changed();

private:
    struct Step {
        std::function<void()> act;
        int waitMs = 0; // after the act
    };
    void run();
    void set(double opacity);

    Scheduler& scheduler_;
    double blinkOpacity_ = 1;
    bool ringJoinsBlink_ = false;
    bool cautionLit_ = false;
    bool breathing_ = false;
    std::vector<Step> steps_;
    std::size_t step_ = 0;
    Scheduler::Token wait_;
};

} // namespace tolvane::app
