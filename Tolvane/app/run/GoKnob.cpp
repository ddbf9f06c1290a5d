#include "app/run/GoKnob.h"

#include <algorithm>

namespace tolvane::app {

void GoKnob::notify()
{
    for (const auto& changed : observers_)
        changed();
}

void GoKnob::setState(GoState state)
{
    if (state_ == state)
        return;
    state_ = state;
    notify();
}

void GoKnob::setPhaseWord(const QString& word)
{
    if (phaseWord_ == word)
        return;
    phaseWord_ = word;
    notify();
}

void GoKnob::tick(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    if (clamped == fraction_)
        return;
    fraction_ = clamped;
    notify();
}

void GoKnob::beginRun()
{
    const bool changed = state_ != GoState::running || fraction_ != 0 || !phaseWord_.isEmpty();
    state_ = GoState::running;
    fraction_ = 0;
    phaseWord_.clear();
    if (changed)
        notify();
}

void GoKnob::reset()
{
    const bool changed = state_ != GoState::rest || fraction_ != 0 || !phaseWord_.isEmpty();
    state_ = GoState::rest;
    fraction_ = 0;
    phaseWord_.clear();
    if (changed)
        notify();
}

void GoKnob::arm()
{
    setState(GoState::armed);
}

} // namespace tolvane::app
