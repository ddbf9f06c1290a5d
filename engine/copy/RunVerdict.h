#pragma once

namespace tolvane {

// The one answer a finished offload gives the crew: may the card be formatted?
// The order of the cases is stored and must not change.
enum class RunVerdict {
    safeToFormat,
    cardMayBeFailing,
    formatNotRecognized,
    clipWontPlay,
    driveFull,
    didNotVerify,
    cardFailingIncomplete,
    verifiedCopy,
};

// The verdicts of a copy whose every file verified on every destination.
constexpr bool isCompleteCopy(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::safeToFormat:
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::formatNotRecognized:
    case RunVerdict::clipWontPlay:
    case RunVerdict::verifiedCopy: return true;
    case RunVerdict::driveFull:
    case RunVerdict::didNotVerify:
    case RunVerdict::cardFailingIncomplete: return false;
    }
    return false;
}

// The verdicts that let the card go: nothing is left to keep the originals
// for (a card safe to format, a folder's copy verified). Every place that
// clears, counts or draws a run as clear asks this, so a new verdict is
// decided here once.
constexpr bool letsCardGo(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::safeToFormat:
    case RunVerdict::verifiedCopy: return true;
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::formatNotRecognized:
    case RunVerdict::clipWontPlay:
    case RunVerdict::driveFull:
    case RunVerdict::didNotVerify:
    case RunVerdict::cardFailingIncomplete: return false;
    }
    return false;
}

} // namespace tolvane
