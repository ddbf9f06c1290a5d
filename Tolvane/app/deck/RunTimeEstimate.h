#pragma once
#include "app/base/Ports.h"
#include "app/deck/DeckSnapshot.h"
#include "copy/JobResult.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// How long a run will take, before it starts and while it goes: the copy,
// the read-back verification and the filing of the papers, from the card's
// size, the drives' measured write speeds, the card's read speed and the
// speeds the card history learned in earlier runs.
namespace tolvane::app::deck {

struct RunEstimate {
    double copySeconds = 0;
    double verifySeconds = 0;
    double filingSeconds = 0; // the fixed tail after the copy
    double total() const { return copySeconds + verifySeconds + filingSeconds; }
    // The copy's share of copy plus verify; 0.5 when nothing is known.
    double copyShare() const;
    bool operator==(const RunEstimate&) const = default;
};

// The learned MB/s of a metric ("copy.write", "copy.verify") on a volume for
// a card kind word; none when nothing was learned.
using LearnedSpeed = std::function<std::optional<double>(const QString& metric, const QString& volumeUUID,
                                                         const QString& kindWord)>;
// The card history's own learned speeds.
LearnedSpeed ledgerSpeeds();

// The card type's word as the card history keys it: "Camera" … "Card"; empty without a type.
QString estimateKindWord(const std::optional<CardKind>& kind);

// Seconds for megabytes at the slowest learned speed of the volumes; none
// when none is learned or the slowest is 1 MB/s or less.
std::optional<double> ledgerEstimate(const LearnedSpeed& learned, const QString& metric,
                                     const std::vector<QString>& volumeUUIDs, const QString& kindWord,
                                     double megabytes);
RunEstimate runTimeEstimate(const DeckSnapshot& s, const LearnedSpeed& learned);
// The estimate the header shows: all three parts at rest or armed, else 0.
double idleEstimateSeconds(const DeckSnapshot& s, const LearnedSpeed& learned);
// The engine's progress (copy below 0.5, verify from 0.5) on the knob's
// sweep, the copy taking the share copyShare.
double knobProgress(double engineProgress, double copyShare);
// What the card needs on each destination, with room for the largest
// rewrapped take when UNWRAP is on.
double requiredGB(const DeckSnapshot& s);

// One run's time, followed on the deck's clock from its launch: the
// estimate taken at launch places the knob's copy share and the filing
// tail; the remaining time follows the pace the run has shown, and the plan
// until the run has shown any.
class RunTimeTrack {
public:
    RunTimeTrack(const Clock& clock, RunEstimate planned);

    struct Reading {
        double engineProgress = 0; // 0…1, copy below 0.5
        double knobProgress = 0;   // 0…1 on the knob's sweep
        double elapsedSeconds = 0;
        double remainingSeconds = 0; // copy and verify left, plus the filing tail
        bool paced = false;          // the remaining time comes from the run's own pace
    };

    // A progress report of the engine: bytes done of the phase's total.
    Reading sample(qint64 bytesDone, qint64 bytesTotal, CopyPhase phase);
    const RunEstimate& planned() const { return planned_; }

private:
    const Clock& clock_;
    RunEstimate planned_;
    QDateTime launchedAt_;
    double lastEngine_ = 0;
};

} // namespace tolvane::app::deck
