#include "app/deck/HeaderFeed.h"

#include "app/run/DeckRules.h"
#include "app/run/DeckViewState.h"
#include "app/run/RootView.h"

namespace tolvane::app::deck {

Tint tintOf(lanes::WordInk ink)
{
    switch (ink) {
    case lanes::WordInk::amber: return Tint::of(TintToken::signalOrange);
    case lanes::WordInk::alarmRed: return Tint::of(TintToken::alarmRed);
    case lanes::WordInk::green: return Tint::of(TintToken::safeGreen);
    case lanes::WordInk::ink: return Tint::of(TintToken::ink);
    case lanes::WordInk::secondInk:
    case lanes::WordInk::grey: return Tint::of(TintToken::inkSoft);
    }
    return Tint::of(TintToken::ink);
}

bool runSafe(const RootView& root)
{
    const auto& result = root.run.result.get();
    return DeckRules::runSafe(root.go.state(), bool(result), result && result->clearsCard());
}

QString statusWord(const RootView& root, bool scanning)
{
    switch (root.go.state()) {
    case GoState::rest:
        if (scanning)
            return QStringLiteral("SCANNING");
        return root.card ? QStringLiteral("READY") : QStringLiteral("WELCOME");
    case GoState::armed: return QStringLiteral("READY");
    case GoState::running:
        return root.go.phaseWord().isEmpty() ? QStringLiteral("COPYING") : root.go.phaseWord();
    case GoState::done:
        if (runSafe(root))
            return root.run.lastDoubleChecked.get() ? QStringLiteral("DOUBLE-CHECKED") : QStringLiteral("VERIFIED");
        return QStringLiteral("FLAGGED");
    case GoState::error: return QStringLiteral("FLAGGED");
    }
    return {};
}

qint64 totalFiles(const RootView& root)
{
    if (const auto& job = root.run.job())
        return qint64(job->files.size());
    if (!root.card)
        return 0;
    return root.card->clipCount() + root.card->imageCount;
}

qint64 destinationCount(const RootView& root)
{
    if (const auto& result = root.run.result.get())
        return qint64(result->destinations.size());
    return qint64(root.seatedCopies().size());
}

Tint statusTint(const RootView& root, const Tint& goRunColor)
{
    switch (root.go.state()) {
    case GoState::done:
    case GoState::error:
        return runSafe(root) && root.run.flaggedFileIDs.get().empty() ? Tint::of(TintToken::doneGreen)
                                                                      : Tint::of(TintToken::signalOrange);
    case GoState::running: return goRunColor;
    case GoState::rest:
    case GoState::armed: return Tint::of(TintToken::ink);
    }
    return Tint::of(TintToken::ink);
}

HashKind shownHashKind(const RootView& root, const UserDefaults& settings)
{
    if (root.go.state() == GoState::running || root.run.result.get()) {
        if (const auto& job = root.run.job())
            return job->deliveryHash;
    }
    return HashKinds::chosen(settings);
}

std::set<QUuid> qcFlaggedClipIDs(const std::optional<ScreeningReport>& screening, const std::optional<SourceCard>& card)
{
    std::set<QUuid> ids;
    if (!screening || !card)
        return ids;
    std::set<QString> urls;
    for (const ScreeningFinding& finding : screening->findings)
        if (finding.sourceURL)
            urls.insert(*finding.sourceURL);
    if (urls.empty())
        return ids;
    for (const MediaClip& clip : card->clips)
        if (clip.sourceURL && urls.contains(*clip.sourceURL))
            ids.insert(clip.id);
    return ids;
}

HeaderBar headerBarFrom(const RootView& root, const DeckViewState& view, const HeaderWords& words, const QDateTime& now)
{
    HeaderBar bar;
    bar.stripReduceMotion = words.reduceMotion;
    if (root.card)
        bar.card = HeaderBar::CardFace{root.card->name, root.card->identity,
                                       root.card->totalGB() + root.card->imageGB + root.card->audioGB
                                           + root.card->otherGB};
    bar.goState = root.go.state();
    bar.goRunColor = words.goRunColor;
    bar.statusWord = statusWord(root, view.scanning.get());
    bar.verifiedCount = root.run.verifiedCount();
    // The files counted done are those read back and proven on every drive
    // they went to, so the count keeps pace with the gigabytes beside it.
    bar.copiedCount = root.run.verifiedCount();
    bar.totalFiles = totalFiles(root);
    bar.flaggedCount = qint64(root.run.flaggedFileIDs.get().size());
    bar.stripRunEnd = words.laneHero.has_value();
    if (words.laneHero) {
        bar.flagReason = *words.laneHero;
        bar.flagGood = words.laneGood;
    } else {
        bar.flagReason = root.run.failureCause(root.go.state() == GoState::error);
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
        bar.stripRight = words.runStatusLine;
        bar.stripRightColor = words.runStatusTint;
    }
    bar.stripTail = words.tailLine;
    bar.driveCount = destinationCount(root);
    bar.runSafe = runSafe(root);
    bar.unknownFormat = root.unknownFormatNote.has_value();
    bar.runVerdict = root.run.verdict.get();
    bar.checkedThroughDriver = root.run.result.get() && root.run.result.get()->checkedThroughDriver();
    bar.estimateSeconds = words.idleEstimateSeconds;
    const std::vector<DestinationDrive> seated = root.seatedCopies();
    bar.hasDestination = !seated.empty();
    bar.seatedDrives = qint64(seated.size());
    bar.verifyAlgorithm = words.verifyAlgorithm;
    bar.etaPhase = words.etaPhase;
    const qint64 totalBytes = root.run.totalBytes.get();
    bar.gbTotal = totalBytes >= 1 ? double(totalBytes) / 1e9 : 0.0;
    bar.gbDone = root.go.fraction() * bar.gbTotal;
    bar.cardKind = root.cardKindWord;
    bar.cardWord = words.stampedCardWord;
    bar.cardSeq = words.cardSeq;
    bar.reRead = words.doubleCheckSource;
    const SpeedLine speed = speedLine(words.speedReading, root.go.state() == GoState::running, words.liveSpeedReading,
                                      words.speedHoldUntil, now);
    bar.speedLine = speed.text;
    bar.speedColor = speed.tint;
    bar.scanwiseChecking = words.scanwiseProgress.has_value() && words.scanwiseDeep;
    bar.scanwiseFinish = words.scanwiseFinish;
    bar.verdictPending = words.verdictPending;
    if (root.run.result.get()) {
        if (words.scanwiseProgress)
            bar.qcBadge = HeaderBar::QcBadge{words.scanwiseOn ? QStringLiteral("SCANWISE") : QStringLiteral("QC"), true};
        else if (root.awaitingReportBanner)
            bar.qcBadge = HeaderBar::QcBadge{QStringLiteral("PAPERS"), true};
        else
            bar.qcBadge = HeaderBar::QcBadge{QStringLiteral("QC"), false};
    }
    return bar;
}

} // namespace tolvane::app::deck
