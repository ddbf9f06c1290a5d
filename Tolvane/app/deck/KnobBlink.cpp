/*
 * Plays the knob's blinking as a list of steps, each an action followed by a wait. A sync resets
 * the visible state, builds the list for the new state and starts it; the runner then acts until a
 * step asks for a wait and is resumed there by the scheduler.
 */
#include "app/deck/KnobBlink.h"

#include <QPointer>

namespace tolvane::app {

KnobBlink::KnobBlink(Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , scheduler_(scheduler)
{
}

void KnobBlink::set(double opacity)
{
    if (blinkOpacity_ == opacity)
        return;
    blinkOpacity_ = opacity;
    emit changed();
}

void KnobBlink::sync(GoState state, bool reduceMotion, bool oneDriveCaution)
{
    // The pending wait goes before the steps are rebuilt, so a timer of the old sequence cannot
    // advance the new one.
    wait_.reset();
    steps_.clear();
    step_ = 0;
    ringJoinsBlink_ = false;
    cautionLit_ = false;
    blinkOpacity_ = 1;
    breathing_ = state == GoState::armed && !reduceMotion;
    if (state == GoState::done || state == GoState::error) {
        auto lit = [this](bool on) { return [this, on] { cautionLit_ = on; }; };
        auto level = [this](double o) { return [this, o] { set(o); }; };
        auto ring = [this](bool on) { return [this, on] { ringJoinsBlink_ = on; }; };
        if (reduceMotion) {
            if (oneDriveCaution) {
                steps_.push_back({lit(true), 1800});
                steps_.push_back({lit(false), 0});
            }
        } else {
            if (oneDriveCaution) {
                steps_.push_back({lit(true), 0});
                for (int i = 0; i < 3; ++i) {
                    steps_.push_back({level(dim), 140});
                    steps_.push_back({level(1), 200});
                }
                // The last amber flash stays lit for 200 + 350 = 550 ms before the caution goes
                // out.
                steps_.back().waitMs += 350;
                steps_.push_back({lit(false), 0});
            }
            steps_.push_back({ring(true), 0});
            for (int round = 0; round < 12; ++round) {
                for (int flash = 0; flash < 6; ++flash) {
                    steps_.push_back({level(dim), 110});
                    steps_.push_back({level(1), 130});
                }
                // This step must be added before the pause below, which lengthens whichever step
                // is last. The ring so leaves as the third burst ends, 2 × 2640 + 1440 = 6720 ms
                // after the first burst begins, and not after the pause.
                if (round == 2)
                    steps_.push_back({ring(false), 0});
                steps_.back().waitMs += 1200;
            }
            steps_.push_back({[this] {
                                  ringJoinsBlink_ = false;
                                  set(1);
                              },
                              0});
        }
    }
    emit changed();
    run();
}

void KnobBlink::run()
{
    while (step_ < steps_.size()) {
        // The index moves on before the action and the wait, so the timer resumes at the next
        // step.
        const Step& s = steps_[step_++];
        // Level steps announce themselves through set(), but the ring and caution steps only
        // assign, so their change is detected here.
        const bool ringBefore = ringJoinsBlink_, cautionBefore = cautionLit_;
        s.act();
        if (ringBefore != ringJoinsBlink_ || cautionBefore != cautionLit_)
            emit changed();
        if (s.waitMs > 0) {
            QPointer<KnobBlink> self(this);
            wait_ = scheduler_.after(s.waitMs, [self] {
                if (self)
                    self->run();
            });
            return;
        }
    }
    steps_.clear();
    step_ = 0;
}

} // namespace tolvane::app
