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

} // namespace tolvane
