#pragma once
#include "app/base/Ports.h"
#include <QLocale>
#include <QObject>
#include <optional>

namespace tolvane::app {

// The celebration of the 100th, 500th and 1,000th card: a gold arc drawn
// round a ring one to three times, then "CARD № N" under the full ring, a
// hold, and a fade. This model runs the sequence on a scheduler; the overlay
// only animates towards the state it reports.
class MilestoneFanfare : public QObject {
    Q_OBJECT
public:
    enum class Phase { hidden, sweeping, holding, fading, done };

    // Lap and hold timings, in milliseconds.
    static constexpr int sweepMs = 1050;      // one lap of the arc
    static constexpr int lapPauseMs = 1150;   // from a lap's start to the next one's
    static constexpr int revealMs = 300;      // ring and text coming up
    static constexpr int holdMs = 2200;
    static constexpr int hallOfFameHoldMs = 3000;
    static constexpr int fadeMs = 600;
    static constexpr int fadeWaitMs = 650;

    MilestoneFanfare(int count, bool reduceMotion, Scheduler& scheduler, QObject* parent = nullptr);

    // The milestone a finished run celebrates: a clean run from a steady
    // source whose lifetime card count (this card included) is exactly 100, 500 or 1000.
    static std::optional<int> milestoneFor(bool steady, qint64 cardsCopied);
    static int laps(int count);
    static QString text(int count, const QLocale& locale = QLocale());

    void start();
    // The host went away early: the remaining waits end at once and done still comes, once.
    void cancel();

    int count() const { return count_; }
    Phase phase() const { return phase_; }
    int lap() const { return lap_; }
    // Where the arc is heading (0 or 1) and how long it takes to get there (0: at once).
    double sweepTarget() const { return sweep_; }
    int sweepAnimationMs() const { return sweepAnimMs_; }
    bool hold() const { return hold_; }
    bool textOn() const { return textOn_; }
    bool faded() const { return faded_; }
    bool reduceMotion() const { return reduceMotion_; }

signals:
    void changed();
    void done();

private:
    void runLap();
    void reveal(bool animated);
    void fade();
    void finish();

    int count_;
    bool reduceMotion_;
    Scheduler& scheduler_;
    Scheduler::Token wait_;
    Phase phase_ = Phase::hidden;
    int lap_ = 0;
    double sweep_ = 0;
    int sweepAnimMs_ = 0;
    bool hold_ = false, textOn_ = false, faded_ = false;
};

} // namespace tolvane::app
