/*
 * Reads the deck's knob state, run and card and turns them into short words and numbers, changing
 * none of them. The overloads that take a RootView only gather values from the deck and pass them
 * to the plain-value overloads, so each choice is made in one place. statusWord also depends on
 * runSafe, which weighs the run's result. Functions that may have nothing to say return an empty
 * optional rather than an empty string.
 */
#include "app/intake/DeckWords.h"

#include "app/run/RootView.h"

namespace tolvane::app::DeckWords {

QString mediaWord(const std::optional<SourceCard>& card)
{
    if (!card)
        return QStringLiteral("FILES");
    const qint64 clips = card->clipCount();
    const qint64 images = card->imageCount;
    const qint64 audio = card->audioCount;
    // A word is given only when the other two counts are zero. 12 clips with 3 images fall through
    // to FILES, and so does a card whose counts are all zero.
    if (clips > 0 && images == 0 && audio == 0)
        return QStringLiteral("CLIPS");
    if (clips == 0 && images > 0 && audio == 0)
        return QStringLiteral("IMAGES");
    if (clips == 0 && images == 0 && audio > 0)
        return QStringLiteral("AUDIO");
    return QStringLiteral("FILES");
}

QString statusWord(GoState state, const QString& phaseWord, bool scanning, bool hasCard, bool safe,
                   bool lastDoubleChecked)
{
    switch (state) {
    case GoState::rest:
        // The scan is asked first, so a card that is already present does not read READY until
        // scanning ends.
        if (scanning)
            return QStringLiteral("SCANNING");
        return hasCard ? QStringLiteral("READY") : QStringLiteral("WELCOME");
    case GoState::armed:
        return QStringLiteral("READY");
    case GoState::running:
        return phaseWord.isEmpty() ? QStringLiteral("COPYING") : phaseWord;
    case GoState::done:
        // Safety outranks the double check: a double-checked run that is not safe still reads
        // FLAGGED.
        if (!safe)
            return QStringLiteral("FLAGGED");
        return lastDoubleChecked ? QStringLiteral("DOUBLE-CHECKED") : QStringLiteral("VERIFIED");
    case GoState::error:
        return QStringLiteral("FLAGGED");
    }
    // Every case above returns, so only a state value without a case gets here.
    return QStringLiteral("WELCOME");
}

qint64 totalFiles(const std::optional<CopyJob>& job, const std::optional<SourceCard>& card)
{
    if (job)
        return qint64(job->files.size());
    if (card)
        return card->clipCount() + card->imageCount;
    return 0;
}

QString sourceHeading(bool scanning, qint64 scanCount, qint64 sessionCards, const QLocale& locale)
{
    if (scanning)
        return scanCount < 1 ? QStringLiteral("SCANNING…") : QStringLiteral("SCANNING ") + locale.toString(scanCount);
    return sessionCards == 0 ? QStringLiteral("SOURCE MEDIA") : QStringLiteral("DROP NEXT CARD");
}

bool runSafe(const RootView& deck)
{
    // The error state decides before the result is looked at, so even a clean result cannot make
    // such a run safe.
    if (deck.go.state() == GoState::error)
        return false;
    const auto& result = deck.run.result.get();
    if (!result)
        return true;
    return !result->sourceUnstable && result->isClean();
}

qint64 destinationCount(const RootView& deck)
{
    if (const auto& result = deck.run.result.get())
        return qint64(result->destinations.size());
    return qint64(deck.seatedCopies().size());
}

std::optional<QString> failureCause(const RootView& deck)
{
    const QString cause = deck.run.failureCause(deck.go.state() == GoState::error);
    if (cause.isEmpty())
        return std::nullopt;
    return cause;
}

double runSizeGB(const RootView& deck)
{
    const qint64 bytes = deck.run.totalBytes.get();
    return bytes < 1 ? 0.0 : double(bytes) / 1e9;
}

std::optional<QString> stoppedRunWord(const RootView& deck)
{
    const GoState state = deck.go.state();
    if (state != GoState::rest && state != GoState::armed)
        return std::nullopt;
    const auto& job = deck.run.job();
    if (!job)
        return std::nullopt;
    const qint64 planned = qint64(job->files.size());
    const qint64 verified = qint64(deck.run.verifiedFileIDs.get().size());
    // Something must be verified and something must remain: with 40 planned, 0 and 40 verified
    // both give none, while 12 gives "12 OF 40".
    if (planned <= 0 || verified <= 0 || verified >= planned)
        return std::nullopt;
    return QStringLiteral("STOPPED · %1 OF %2 VERIFIED").arg(verified).arg(planned);
}

QString mediaWord(const RootView& deck)
{
    return mediaWord(deck.card);
}

QString statusWord(const RootView& deck, bool scanning)
{
    return statusWord(deck.go.state(), deck.go.phaseWord(), scanning, deck.card.has_value(), runSafe(deck),
                      deck.run.lastDoubleChecked.get());
}

qint64 totalFiles(const RootView& deck)
{
    return totalFiles(deck.run.job(), deck.card);
}

} // namespace tolvane::app::DeckWords
