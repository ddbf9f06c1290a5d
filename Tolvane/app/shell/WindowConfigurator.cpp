/*
 * Prepares the deck window through its port and fades it in once. configure() runs on every
 * update, but the fade and the focus guards are scheduled only by the first call that finds a
 * window.
 */
#include "app/shell/WindowConfigurator.h"

namespace tolvane::app {

WindowConfigurator::WindowConfigurator(Window& window, Scheduler& scheduler) : window_(window), scheduler_(scheduler) {}

void WindowConfigurator::mount() {
    if (!window_.exists()) return;
    window_.endTextEditing();
    window_.setOpacity(0);
}

std::optional<double> WindowConfigurator::shrinkFor(double contentHeight, std::optional<double> fitHeight) {
    if (!fitHeight) return std::nullopt;
    const double excess = contentHeight - *fitHeight;
    // A content height of 700 with a fit of 650 gives 50; 650.4 gives none, so rounding
    // differences do not resize the window on each update.
    if (excess > 0.5) return excess;
    return std::nullopt;
}

void WindowConfigurator::configure(std::optional<double> fitHeight) {
    if (!window_.exists()) return; // the next update tries again
    if (!didFadeIn_) {
        // Set before anything is scheduled, so later updates do not hide the window again.
        didFadeIn_ = true;
        window_.setOpacity(0);
        waits_.push_back(scheduler_.after(0, [this] {
            window_.endTextEditing();
            window_.fadeIn(fadeMs);
        }));
        for (int ms : focusGuardMs)
            waits_.push_back(scheduler_.after(ms, [this] {
                if (window_.exists()) window_.endTextEditing();
            }));
    }
    if (const auto shrink = shrinkFor(window_.contentHeight(), fitHeight)) window_.shrinkBy(*shrink);
    window_.applyLook();
}

std::optional<double>& deckFitHeight() {
    static std::optional<double> height;
    return height;
}

} // namespace tolvane::app
