/*
 * Holds the process-wide screenshot switch and emits its signal only when the value changes.
 */
#include "app/shell/ShowcaseState.h"

namespace tolvane::app {

ShowcaseState& ShowcaseState::shared() {
    static ShowcaseState state;
    return state;
}

void ShowcaseState::setScreenshotMode(bool on) {
    if (on == screenshotMode_) return;
    screenshotMode_ = on;
    emit screenshotModeChanged(on);
}

} // namespace tolvane::app
