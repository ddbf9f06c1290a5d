#pragma once
#include <QString>
#include <array>
#include <optional>

// The commands the menus send to the deck.
namespace tolvane::app {

enum class AppCommand {
    go, stop, clear, autoAdvance, eject, chooseSource, chooseDest1, chooseDest2,
    clearDest1, clearDest2, clearDests, openReports, testSpeeds, saveSession, newSession, generateDroplet
};

namespace AppCommands {
// Every command, in menu order.
const std::array<AppCommand, 16>& all();
QString rawValue(AppCommand command);
std::optional<AppCommand> fromRaw(const QString& raw);
QString title(AppCommand command);
QChar keyEquivalent(AppCommand command);
// Command plus Option (the others take Command alone).
bool withOption(AppCommand command);
// The menu item's keys as the desktop writes them ("Ctrl+G", "Ctrl+Alt+1").
// Test All Speeds takes Ctrl+Shift+T: Ctrl+Alt+T opens a terminal on the
// common Linux desktops, which take it before any window sees it.
QString shortcut(AppCommand command);
// The "Controls" menu: every command but Clear All (File menu) and the droplet.
bool inControlsMenu(AppCommand command);
} // namespace AppCommands

} // namespace tolvane::app
