/*
 * Derives short readouts from the deck's run state, the go knob's state and the scan counts. Each
 * function works out its answer afresh on every call and keeps nothing.
 */
#include "app/intake/RunReadings.h"

#include "app/words/ReadoutWords.h"
#include "app/words/RunPhrases.h"
#include "app/run/RootView.h"

namespace tolvane::app::RunReadings {

QString mediaWord(const std::optional<SourceCard>& card)
{
    return RunPhrases::mediaWord(card);
}

QString sourceHeading(bool scanning, qint64 scanCount, qint64 sessionCards, const QLocale& locale)
{
    // A count below 1 shows the bare word, so the heading does not read "SCANNING 0"; from 1 on
    // the number follows.
    if (scanning)
        return scanCount < 1 ? QStringLiteral("SCANNING…") : QStringLiteral("SCANNING ") + locale.toString(scanCount);
    return sessionCards == 0 ? QStringLiteral("SOURCE MEDIA") : QStringLiteral("DROP NEXT CARD");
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
    // With 40 planned, 12 verified gives the phrase, while 0 or 40 gives none, since neither is a
    // part-finished run.
    if (planned <= 0 || verified <= 0 || verified >= planned)
        return std::nullopt;
    return deck::ReadoutWords::stoppedVerified(verified, planned);
}

} // namespace tolvane::app::RunReadings
