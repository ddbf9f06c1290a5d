#pragma once
#include <QString>
#include <functional>

class QWidget;
namespace tolvane {
class UserDefaults;
}

namespace tolvane::ui {

// Where a window stood and how big it was, kept in the settings store under
// "windowFrame.<object name>" and put back when the window is made again (in
// this run or the next). The frame is written when the window closes or
// hides, and shortly after it stops moving or resizing; a frame that no
// longer fits any screen is brought back onto one. keepWhile, when given,
// says whether the frame is worth keeping now (the deck keeps only its full
// size, not the mini band's).
void rememberFrame(QWidget* window, UserDefaults& store, std::function<bool()> keepWhile = {});
QString frameKey(const QWidget* window);

// A secondary window: Escape and Ctrl+W close it, and it remembers its frame
// in store (none: it remembers none).
void keepSecondaryWindow(QWidget* window, UserDefaults* store);

} // namespace tolvane::ui
