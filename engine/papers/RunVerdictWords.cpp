#include "papers/RunVerdictWords.h"

namespace tolvane::RunVerdictWords {

QString headline(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::safeToFormat: return QStringLiteral("CARD SAFE TO FORMAT");
    case RunVerdict::cardMayBeFailing: return QStringLiteral("COPY VERIFIED — CARD MAY BE FAILING · KEEP THIS CARD");
    case RunVerdict::formatNotRecognized:
        return QStringLiteral("COPY VERIFIED — FORMAT NOT RECOGNIZED · KEEP THIS CARD");
    case RunVerdict::clipWontPlay: return QStringLiteral("COPY VERIFIED — A CLIP WON'T PLAY · KEEP THIS CARD");
    case RunVerdict::driveFull: return QStringLiteral("INCOMPLETE · DRIVE FULL");
    case RunVerdict::didNotVerify: return QStringLiteral("INCOMPLETE · DID NOT VERIFY");
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("INCOMPLETE · CARD MAY BE FAILING · KEEP THIS CARD");
    case RunVerdict::verifiedCopy: return QStringLiteral("COPY VERIFIED");
    }
    return {};
}

QString headline(RunVerdict verdict, qint64 drives)
{
    if (verdict == RunVerdict::safeToFormat && drives < 2)
        return QStringLiteral("CARD VERIFIED");
    return headline(verdict);
}

QString headline(RunVerdict verdict, qint64 drives, bool checkedThroughDriver)
{
    if (verdict == RunVerdict::verifiedCopy && checkedThroughDriver)
        return headline(verdict) + QStringLiteral(" — ") + throughDriver;
    return headline(verdict, drives);
}

QString refusedTakes(qint64 takes)
{
    return (takes == 1 ? QStringLiteral("A TAKE") : QStringLiteral("%1 TAKES").arg(takes))
           + QStringLiteral(" COULDN'T BE REWRAPPED");
}

QString heldForRefusedTakes(qint64 takes, bool fromCard)
{
    return QStringLiteral("COPY VERIFIED — ") + refusedTakes(takes) + QStringLiteral(" · ")
           + (fromCard ? QStringLiteral("KEEP THIS CARD") : QStringLiteral("KEEP THE ORIGINALS"));
}

QString deckWord(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::safeToFormat: return QStringLiteral("SAFE TO FORMAT");
    case RunVerdict::cardMayBeFailing: return QStringLiteral("KEEP CARD — CARD MAY BE FAILING");
    case RunVerdict::formatNotRecognized: return QStringLiteral("KEEP CARD — UNRECOGNIZED FORMAT");
    case RunVerdict::clipWontPlay: return QStringLiteral("KEEP CARD — A CLIP WON'T PLAY");
    case RunVerdict::driveFull: return QStringLiteral("DRIVE FULL");
    case RunVerdict::didNotVerify: return QStringLiteral("CHECK FLAGGED FILES");
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("KEEP CARD — CARD MAY BE FAILING");
    case RunVerdict::verifiedCopy: return QStringLiteral("COPY VERIFIED");
    }
    return {};
}

QString deckWord(RunVerdict verdict, qint64 drives)
{
    if (verdict == RunVerdict::safeToFormat && drives < 2)
        return QStringLiteral("CARD VERIFIED");
    return deckWord(verdict);
}

} // namespace tolvane::RunVerdictWords
