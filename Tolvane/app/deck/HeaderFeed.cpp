/*
 * Builds the deck header's values in one pass from a snapshot and a set of ready-made words, and
 * keeps no state between calls. The main path copies both into a fresh header bar and settles the
 * places where two sources compete: the flag reason, the right end of the strip and the badge. The
 * smaller functions answer single questions about tints, counts, the hash and flagged clips, each
 * from its arguments alone.
 */
#include "app/deck/HeaderFeed.h"

#include "clipcheck/ScreeningFacts.h"

#include "app/deck/DeckWords.h"

namespace tolvane::app::deck {

Tint tintOf(lanes::WordInk ink)
{
    switch (ink) {
    case lanes::WordInk::amber: return Tint::of(TintToken::signalOrange);
    case lanes::WordInk::alarmRed: return Tint::of(TintToken::alarmRed);
    case lanes::WordInk::green: return Tint::of(TintToken::safeGreen);
    case lanes::WordInk::ink: return Tint::of(TintToken::ink);
    // Both softer inks become the same grey, so the header cannot tell them apart.
    case lanes::WordInk::secondInk:
    case lanes::WordInk::grey: return Tint::of(TintToken::inkSoft);
    }
    return Tint::of(TintToken::ink);
}

qint64 destinationCount(const DeckSnapshot& s)
{
    // With a result present, the count comes from the result, so changing the seated drives
    // afterwards does not alter it.
    if (s.resultPresent)
        return s.resultDestinationCount;
    return qint64(s.seatedCopies().size());
}

Tint statusTint(const DeckSnapshot& s, const Tint& goRunColor)
{
    switch (s.goState) {
    case GoState::done:
    case GoState::error:
        // Done and error share this test: the state alone never earns green. One flagged file is
        // enough for orange, even on a run that counts as safe.
        return s.runSafe() && !s.flaggedAny() ? Tint::of(TintToken::doneGreen) : Tint::of(TintToken::signalOrange);
    case GoState::running: return goRunColor;
    case GoState::rest:
    case GoState::armed: return Tint::of(TintToken::ink);
    }
    return Tint::of(TintToken::ink);
}

HashKind shownHashKind(const DeckSnapshot& s, const UserDefaults& settings)
{
    if (s.goState == GoState::running || s.resultPresent) {
        // A job that carries no delivery hash falls through to the settings' choice, even while it
        // is running.
        if (s.jobDeliveryHash)
            return *s.jobDeliveryHash;
    }
    return HashKinds::chosen(settings);
}

std::set<QUuid> qcFlaggedClipIDs(const std::optional<ScreeningReport>& screening, const std::optional<SourceCard>& card)
{
    std::set<QUuid> ids;
    if (!screening || !card)
        return ids;
    const std::set<QString> urls = ScreeningFacts::flaggedSources(*screening);
    if (urls.empty())
        return ids;
    // The report names source files, not clip ids, so the two are joined by URL. Clips sharing a
    // flagged URL are all marked, and a clip without a source URL never is.
    for (const MediaClip& clip : card->clips)
        if (clip.sourceURL && urls.contains(*clip.sourceURL))
            ids.insert(clip.id);
    return ids;
}

HeaderBar headerBarFrom(const DeckSnapshot& s, const HeaderWords& words, const QDateTime& now)
{
    HeaderBar bar;
    bar.stripReduceMotion = words.reduceMotion;
    if (s.card)
        bar.card = HeaderBar::CardFace{s.card->name, s.card->identity,
                                       s.card->clipsGB + s.card->imageGB + s.card->audioGB + s.card->otherGB};
    bar.goState = s.goState;
    bar.goRunColor = words.goRunColor;
    bar.statusWord = statusWord(s);
    bar.verifiedCount = s.verifiedCount;
    // The COPIED line climbs with the copy itself; what is proven is told
    // by the verdict's own count once the run is done.
    bar.copiedCount = s.copiedCount;
    bar.totalFiles = s.totalFiles();
    bar.flaggedCount = s.flaggedCount;
    bar.stripRunEnd = words.laneHero.has_value();
    // The lane summary's word takes the place of the failure cause and brings its own good flag. A
    // bare failure cause is never shown as good.
    if (words.laneHero) {
        bar.flagReason = *words.laneHero;
        bar.flagGood = words.laneGood;
    } else {
        bar.flagReason = s.failureCause;
        bar.flagGood = false;
    }
    bar.stripText = words.cardHeadline;
    bar.stripColor = words.cardHeadlineTint;
    bar.stripMono = words.monoWords;
    bar.stripRecall = words.recallLine;
    bar.stripRecallColor = words.recallTint;
    if (!words.runStatusLine.isEmpty()) {
        bar.stripRight = words.runStatusLine;
        bar.stripRightColor = words.runStatusTint;
    } else if (words.sideReadLine) {
        bar.stripRight = *words.sideReadLine;
        bar.stripRightColor = Tint::of(TintToken::readoutCyan);
    } else {
        // The status line is empty here, so the right end stays blank but still takes that line's
        // tint.
        bar.stripRight = words.runStatusLine;
        bar.stripRightColor = words.runStatusTint;
    }
    bar.stripTail = words.tailLine;
    bar.driveCount = destinationCount(s);
    bar.runSafe = s.runSafe();
    bar.unknownFormat = s.unknownFormat;
    bar.runVerdict = s.verdict;
    bar.refused = s.refused();
    bar.checkedThroughDriver = s.checkedThroughDriver();
    bar.estimateSeconds = words.idleEstimateSeconds;
    // This list always describes the seats as they are now, so it can differ from driveCount,
    // which follows the result once there is one.
    const std::vector<DestinationDrive> seated = s.seatedCopies();
    bar.hasDestination = !seated.empty();
    bar.seatedDrives = qint64(seated.size());
    bar.verifyAlgorithm = words.verifyAlgorithm;
    bar.etaPhase = words.etaPhase;
    // Decimal gigabytes, and 0 for an empty or negative total. 250,000,000,000 bytes give 250.0,
    // and progress 0.4 then makes gbDone 100.0; the done figure follows the progress, not a byte
    // count of its own.
    bar.gbTotal = s.totalBytes >= 1 ? double(s.totalBytes) / 1e9 : 0.0;
    bar.gbDone = s.progress * bar.gbTotal;
    bar.cardKind = s.cardKindWord;
    bar.cardWord = words.stampedCardWord;
    bar.cardSeq = words.cardSeq;
    bar.reRead = words.doubleCheckSource;
    const SpeedLine speed = speedLine(words.speedReading, s.goState == GoState::running, words.liveSpeedReading,
                                      words.speedHoldUntil, now);
    bar.speedLine = speed.text;
    bar.speedColor = speed.tint;
    bar.scanwiseChecking = words.scanwiseProgress.has_value() && words.scanwiseDeep;
    bar.scanwiseFinish = words.scanwiseFinish;
    bar.verdictPending = words.verdictPending;
    if (s.resultPresent) {
        // A clip check under way outranks the wait for the report: with both set, the badge reads
        // SCANWISE or QC, not PAPERS. Without a result there is no badge from here.
        if (words.scanwiseProgress)
            bar.qcBadge = HeaderBar::QcBadge{words.scanwiseOn ? QStringLiteral("SCANWISE") : QStringLiteral("QC"), true};
        else if (s.awaitingReportBanner)
            bar.qcBadge = HeaderBar::QcBadge{QStringLiteral("PAPERS"), true};
        else
            bar.qcBadge = HeaderBar::QcBadge{QStringLiteral("QC"), false};
    }
    return bar;
}

} // namespace tolvane::app::deck
