#pragma once
#include <QString>

#include <functional>
#include <vector>

namespace tolvane::app {

enum class GoState { rest, armed, running, done, error };

// The GO knob's model: its state, the word under it and how far the run
// has gone. Setters notify only on change.
class GoKnob {
public:
    GoState state() const { return state_; }
    const QString& phaseWord() const { return phaseWord_; }
    double fraction() const { return fraction_; }

    void setState(GoState state);
    void setPhaseWord(const QString& word);
    // Progress of the knob's sweep, clamped to 0…1.
    void tick(double fraction);
    // Running, with its progress cleared and no word.
    void beginRun();
    // At rest, no word, no progress.
    void reset();
    void arm();

    // Called after every change.
    void observe(std::function<void()> changed) { observers_.push_back(std::move(changed)); }

private:
    void notify();
    GoState state_ = GoState::rest;
    QString phaseWord_;
    double fraction_ = 0;
    std::vector<std::function<void()>> observers_;
};

} // namespace tolvane::app
