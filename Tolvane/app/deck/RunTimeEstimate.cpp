/*
 * Turns a deck snapshot into planned seconds, and progress reports into a knob position and a
 * remaining time. For copy and for verify, runTimeEstimate takes the longer of a figure from the
 * snapshot's speeds and one from learned speeds. RunTimeTrack keeps such a plan for one run: its
 * copy share maps engine progress onto the knob, and its seconds serve until the run shows a pace.
 * Sizes are decimal, 1 GB being 1000 MB.
 */
#include "app/deck/RunTimeEstimate.h"

#include "history/Ledger.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::deck {

double RunEstimate::copyShare() const
{
    const double sweep = copySeconds + verifySeconds;
    // 100 s of copy and 300 s of verify give 0.25; the test keeps an empty estimate from dividing
    // by zero.
    return sweep > 0 ? copySeconds / sweep : 0.5;
}

LearnedSpeed ledgerSpeeds()
{
    return [](const QString& metric, const QString& volumeUUID, const QString& kindWord) -> std::optional<double> {
        const auto known = Ledger::knownSpeed(metric, volumeUUID, kindWord);
        if (!known)
            return std::nullopt;
        return known->first;
    };
}

QString estimateKindWord(const std::optional<CardKind>& kind)
{
    return cardKindText(kind);
}

std::optional<double> ledgerEstimate(const LearnedSpeed& learned, const QString& metric,
                                     const std::vector<QString>& volumeUUIDs, const QString& kindWord,
                                     double megabytes)
{
    // An empty function counts as nothing learned; calling it would throw.
    if (!learned)
        return std::nullopt;
    std::optional<double> slowest;
    for (const QString& uuid : volumeUUIDs) {
        // Volumes without a learned speed are passed over: 200, none and 80 MB/s give 80, so 16000
        // MB take 200 s.
        if (const auto mbs = learned(metric, uuid, kindWord))
            slowest = slowest ? std::min(*slowest, *mbs) : *mbs;
    }
    // A learned speed of 1 MB/s or less says nothing trustworthy; the other
    // volumes' faster speeds would only flatter the estimate.
    if (!slowest || !(*slowest > 1))
        return std::nullopt;
    return megabytes / *slowest;
}

RunEstimate runTimeEstimate(const DeckSnapshot& s, const LearnedSpeed& learned)
{
    std::vector<double> speeds;
    std::vector<QString> uuids;
    for (const DestinationDrive& d : s.seatedCopies()) {
        // A drive without a measured speed is left out of the sums below, but its learned speed is
        // still looked up.
        if (d.writeSpeedMBs > 0)
            speeds.push_back(double(d.writeSpeedMBs));
        if (d.volumeUUID)
            uuids.push_back(*d.volumeUUID);
    }
    if (!s.card)
        return {};
    const double megabytes = (s.card->clipsGB + s.card->imageGB + s.card->audioGB + s.card->otherGB) * 1000;
    // At least one measured drive is required; learned speeds alone give no estimate.
    if (!(megabytes > 0) || speeds.empty())
        return {};

    // The slowest drive sets the copy time, while the verify times add up. For 64000 MB on drives
    // of 400 and 160 MB/s, the copy takes 400 s and the verify 160 + 400 = 560 s; a card read at
    // 100 MB/s stretches the copy to 640 s.
    const double slowest = *std::min_element(speeds.begin(), speeds.end());
    // The card's own read speed limits the copy when it is slower than every drive.
    const double effective =
        s.insertReadMBs && *s.insertReadMBs > 1 && *s.insertReadMBs < slowest ? *s.insertReadMBs : slowest;
    double verifySum = 0;
    for (double speed : speeds)
        verifySum += megabytes / speed;
    const QString kind = estimateKindWord(s.cardKind);
    const double n = double(speeds.size());

    RunEstimate e;
    // Taking the larger figure means that learned speeds can lengthen the estimate but not shorten
    // it.
    e.copySeconds = std::max(megabytes / effective,
                             ledgerEstimate(learned, QStringLiteral("copy.write"), uuids, kind, megabytes).value_or(0));
    e.verifySeconds =
        std::max(verifySum,
                 ledgerEstimate(learned, QStringLiteral("copy.verify"), uuids, kind, megabytes * std::max(n, 1.0))
                     .value_or(0));
    // 100 clips and images give 14 s; the cap of 45 s is reached at 359.
    if (s.reportingOn)
        e.filingSeconds = std::min(0.12 * double(s.card->clipCount + s.card->imageCount) + 2, 45.0);
    return e;
}

double idleEstimateSeconds(const DeckSnapshot& s, const LearnedSpeed& learned)
{
    return s.idle() ? runTimeEstimate(s, learned).total() : 0;
}

// Both halves meet at copyShare when the engine is at 0.5, so the knob does not jump. With a share
// of 0.25, engine 0.25 gives 0.125 and engine 0.75 gives 0.625.
double knobProgress(double engineProgress, double copyShare)
{
    if (engineProgress < 0.5)
        return 2 * engineProgress * copyShare;
    return copyShare + (2 * engineProgress - 1) * (1 - copyShare);
}

double requiredGB(const DeckSnapshot& s)
{
    if (!s.card)
        return 0;
    double gb = s.card->clipsGB + s.card->imageGB + s.card->audioGB + s.card->otherGB;
    // Takes of 4, 9 and 6 GB add 9, not 19.
    if (s.unwrapOn && s.unwrapTakesGB && !s.unwrapTakesGB->empty())
        gb += *std::max_element(s.unwrapTakesGB->begin(), s.unwrapTakesGB->end());
    return gb;
}

RunTimeTrack::RunTimeTrack(const Clock& clock, RunEstimate planned)
    : clock_(clock)
    , planned_(planned)
    , launchedAt_(clock.now())
{
}

RunTimeTrack::Reading RunTimeTrack::sample(qint64 bytesDone, qint64 bytesTotal, CopyPhase phase)
{
    const double share = bytesTotal > 0 ? std::clamp(double(bytesDone) / double(bytesTotal), 0.0, 1.0) : 0.0;
    // Analyzing reports leave the progress where it was.
    double engine = lastEngine_;
    switch (phase) {
    case CopyPhase::analyzing: break;
    case CopyPhase::copying: engine = 0.5 * share; break;
    case CopyPhase::verifying: engine = 0.5 + 0.5 * share; break;
    case CopyPhase::done: engine = 1; break;
    }
    // A late report of an earlier phase never winds the knob back.
    engine = std::max(engine, lastEngine_);
    lastEngine_ = engine;

    Reading r;
    r.engineProgress = engine;
    r.knobProgress = knobProgress(engine, planned_.copyShare());
    // A clock set back since launch reads as zero elapsed.
    r.elapsedSeconds = std::max<double>(0, double(launchedAt_.msecsTo(clock_.now())) / 1000.0);
    const double left = 1 - r.knobProgress;
    // A knob at 0.25 after 60 s leaves 60 / 0.25 * 0.75 = 180 s. The first second, and a knob at 0
    // or 1, use the plan instead, which also avoids dividing by zero.
    if (r.knobProgress > 0 && r.knobProgress < 1 && r.elapsedSeconds >= 1) {
        r.paced = true;
        r.remainingSeconds = r.elapsedSeconds / r.knobProgress * left;
    } else {
        r.remainingSeconds = (planned_.copySeconds + planned_.verifySeconds) * left;
    }
    r.remainingSeconds += planned_.filingSeconds;
    return r;
}

} // namespace tolvane::app::deck
