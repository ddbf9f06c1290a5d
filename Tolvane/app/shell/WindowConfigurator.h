#pragma once
#include "app/base/Ports.h"
#include <vector>
#include <optional>

namespace tolvane::app {

// Shapes the deck window when it appears: invisible until it is set up, then
// a short fade in; no text field keeps the keyboard focus it took on its own
// while the deck opens; the window shrinks to the deck's measured height when
// its content area is taller. Headless: the window is a port.
class WindowConfigurator {
public:
    class Window {
    public:
        virtual ~Window() = default;
        virtual bool exists() const = 0;
        // Height of the content area, in points.
        virtual double contentHeight() const = 0;
        // Lowers the height by this much; the top edge stays where it is.
        virtual void shrinkBy(double points) = 0;
        virtual void setOpacity(double opacity) = 0;
        virtual void fadeIn(int milliseconds) = 0;
        // Takes the keyboard focus from a text field or text view, if one has it.
        virtual void endTextEditing() = 0;
        // Re-applied on every configure: no open/close animation, not movable by its background, opaque ground.
        virtual void applyLook() = 0;
    };

    static constexpr int fadeMs = 220;
    // When the focus guards run after the first configure.
    static constexpr int focusGuardMs[] = {100, 250, 450, 700};

    WindowConfigurator(Window& window, Scheduler& scheduler);

    // When the window first exists: transparent, no focus, nothing shown yet.
    void mount();
    // After the window is made and after every update of the deck.
    void configure(std::optional<double> fitHeight);
    bool didFadeIn() const { return didFadeIn_; }

    // How much to take off a content area of this height to fit the deck:
    // none without a measured height, when the excess is 0.5 pt or less, or
    // when the window is shorter (it is never grown).
    static std::optional<double> shrinkFor(double contentHeight, std::optional<double> fitHeight);
    // The click rule: a click ends text editing when a text field or view is
    // editing and the click lands anywhere but on a text field or view.
    static bool clickEndsEditing(bool focusIsText, bool clickOnText) { return focusIsText && !clickOnText; }

private:
    Window& window_;
    Scheduler& scheduler_;
    bool didFadeIn_ = false;
    std::vector<Scheduler::Token> waits_;
};

// The deck's measured height, written by the deck's view; absent until measured.
std::optional<double>& deckFitHeight();

} // namespace tolvane::app
