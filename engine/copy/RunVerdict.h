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

} // namespace tolvane
