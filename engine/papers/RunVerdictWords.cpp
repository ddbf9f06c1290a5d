/*
 * Turns a run's verdict into fixed wording, long for the papers and short for the deck. The
 * one-argument headline and deckWord hold the base tables; the other overloads test for a special
 * case first and otherwise fall back to them. Special cases are a single drive, a check through
 * driver software, and takes the rewrap refused. The refused-take phrases are put together from
 * keepWord and takesNotRewrapped, so papers and deck change together.
 */
#include "papers/RunVerdictWords.h"

#include <optional>

namespace tolvane::RunVerdictWords {

QString headline(RunVerdict verdict)
{
    // There is no default case, so a compiler that checks enum switches can point out a verdict
    // added without words. The empty return below serves only values outside the enum.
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
    // The suffix belongs to verifiedCopy alone; a safeToFormat run read through a driver still
    // follows the drive count, so with one drive it reads "CARD VERIFIED".
    if (verdict == RunVerdict::verifiedCopy && checkedThroughDriver)
        return headline(verdict) + QStringLiteral(" — ") + throughDriver;
    return headline(verdict, drives);
}

QString keepWord(bool isCard) { return isCard ? QStringLiteral("KEEP THE CARD") : QStringLiteral("KEEP THE ORIGINALS"); }

QString takesAsOriginals(qint64 takes)
{
    // Only exactly 1 takes the singular; 0 would read "0 TAKES", so callers should have a refused
    // take to tell of.
    return takes == 1 ? QStringLiteral("A TAKE WENT OUT AS ITS ORIGINALS")
                      : QStringLiteral("%1 TAKES WENT OUT AS THEIR ORIGINALS").arg(takes);
}

QString takesNotRewrapped(qint64 takes)
{
    return (takes == 1 ? QStringLiteral("A TAKE") : QStringLiteral("%1 TAKES").arg(takes))
           + QStringLiteral(" NOT REWRAPPED");
}

QString heldForRefusedTakes(qint64 takes, bool isCard)
{
    return keepWord(isCard) + QStringLiteral(" — COPY VERIFIED, ") + takesNotRewrapped(takes);
}

QString headline(RunVerdict verdict, Refused refused)
{
    // No drive count reaches this overload, so safeToFormat keeps its full wording here whatever
    // the number of copies.
    if (refused.holds(verdict))
        return heldForRefusedTakes(refused.takes, refused.isCard);
    return headline(verdict);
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
    // Same words as cardMayBeFailing: the deck does not show that this run is also incomplete, the
    // headline does.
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

namespace {
std::optional<QString> heldWord(RunVerdict verdict, Refused refused)
{
    // An empty result lets the callers fall back to their own deck word. With didNotVerify, 2
    // takes and a folder source the word is "KEEP THE ORIGINALS — 2 TAKES NOT REWRAPPED".
    if (!refused.holds(verdict))
        return std::nullopt;
    return keepWord(refused.isCard) + QStringLiteral(" — ") + takesNotRewrapped(refused.takes);
}
} // namespace

QString deckWord(RunVerdict verdict, Refused refused) { return heldWord(verdict, refused).value_or(deckWord(verdict)); }

QString deckWord(RunVerdict verdict, qint64 drives, Refused refused)
{
    // The two special cases cannot collide: refused takes hold only didNotVerify, the drive count
    // alters only safeToFormat.
    return heldWord(verdict, refused).value_or(deckWord(verdict, drives));
}

} // namespace tolvane::RunVerdictWords
