#pragma once
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <vector>

namespace tolvane::app {

class Clock;

enum class GoState { rest, armed, running, done, error };

// The remaining-time estimate the knob publishes. While counting, the time
// left at any instant t is max(anchorEta - (t - anchoredAt) / skew, 0): a skew
// above 1 runs the countdown slower than the clock, below 1 faster.
struct EtaPhase {
    enum class Kind { counting, idle, estimating };
    Kind kind = Kind::idle;
    double anchorEta = 0; // seconds
    QDateTime anchoredAt;
    double skew = 1;

    static EtaPhase idle() { return {}; }
    static EtaPhase estimating() { return {Kind::estimating, 0, {}, 1}; }
    static EtaPhase counting(double anchorEta, const QDateTime& at, double skew) { return {Kind::counting, anchorEta, at, skew}; }
    bool isCounting() const { return kind == Kind::counting; }
    // Seconds left at t; 0 unless counting.
    double remainingAt(const QDateTime& t) const;

    // Phases of another kind differ; two countdowns are equal only when
    // their anchor, anchor time and skew all are.
    friend bool operator==(const EtaPhase& a, const EtaPhase& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind != Kind::counting)
            return true;
        return a.anchorEta == b.anchorEta && a.anchoredAt == b.anchoredAt && a.skew == b.skew;
    }
};

// The GO knob's model: its state, the word under it, how far the run has
// gone and the run's remaining-time estimate, smoothed so the countdown does
// not jump with every progress event. Setters notify only on change. The
// estimate reads the clock it is given (the wall clock until one is set).
class GoKnob {
public:
    GoState state() const { return state_; }
    const QString& phaseWord() const { return phaseWord_; }
    double fraction() const { return fraction_; }
    const EtaPhase& etaPhase() const { return etaPhase_; }
    double estTailSeconds() const { return estTailSeconds_; }
    // The working values of the estimate, for the readouts that explain it.
    double smoothedEta() const { return smoothedEta_; }
    double smoothedRate() const { return smoothedRate_; }
    const std::vector<double>& recentEtas() const { return recentEtas_; }
    const std::optional<QDateTime>& runStart() const { return runStart_; }
    // Since when the measured estimate has run ahead of the countdown.
    const std::optional<QDateTime>& exceedSince() const { return exceedSince_; }

    void setState(GoState state);
    void setPhaseWord(const QString& word);
    void setEtaPhase(const EtaPhase& phase);
    // Seconds the run needs after its progress reaches 1 (filing the
    // papers); added to every measured estimate. Notifies nobody.
    void setEstTailSeconds(double seconds) { estTailSeconds_ = seconds; }
    // Progress of the knob's sweep, clamped to 0…1 (not-a-number is 0), and
    // at most every 0.25 s a new sample for the estimate.
    void tick(double fraction);
    // Running, with its progress and estimate cleared and no word.
    void beginRun();
    // At rest, no word, no progress, no estimate; the tail is kept.
    void reset();
    // Ready with progress 0; the word and the estimate stay.
    void arm();

    void setClock(const Clock* clock) { clock_ = clock; }

    // Called after every change.
    void observe(std::function<void()> changed) { observers_.push_back(std::move(changed)); }

private:
    void notify();
    QDateTime now() const;
    void estimate();
    GoState state_ = GoState::rest;
    QString phaseWord_;
    double fraction_ = 0;
    EtaPhase etaPhase_;
    std::vector<double> recentEtas_; // oldest first, at most 4
    std::optional<QDateTime> exceedSince_;
    std::optional<QDateTime> runStart_;
    double smoothedEta_ = 0;
    std::optional<QDateTime> lastTickAt_;
    double lastTickProgress_ = 0;
    double smoothedRate_ = 0;
    double estTailSeconds_ = 0;
    const Clock* clock_ = nullptr;
    std::vector<std::function<void()>> observers_;
};

// The run colour of a progress fraction as opaque ARGB: teal, violet, pink,
// then pink brightening to white over the last 5 %. The header's readouts
// use the first rule, the knob and the floating arc the second.
quint32 runColorForProgress(double progress);
quint32 knobColorForProgress(double progress);

} // namespace tolvane::app
