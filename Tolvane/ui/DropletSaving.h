#pragma once
#include "app/droplet/DropletFile.h"

#include <QString>

#include <optional>
#include <variant>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {
class DeckRoot;
}

namespace tolvane::ui {

// Saves the deck's set-up (app::DropletDeck::freeze) as a droplet bundle at
// `bundle` (".tolvanedroplet" added when missing) and, beside it, a desktop
// launcher that opens it with `program`. The launcher's path, or the reason
// in the user's words.
app::DropletResult<QString> saveDeckAsDroplet(const app::DeckRoot& root, const RenamerModel& naming,
                                              UserDefaults& settings, const QString& bundle, const QString& program);

// The desktop entry that opens a droplet: "Exec=<program> --droplet <bundle>
// %F", quoted as the desktop entry rules ask; a card or folder dropped on the
// launcher becomes the droplet's card.
QByteArray dropletLauncher(const QString& name, const QString& bundle, const QString& program);
// One argument of a desktop entry's Exec line.
QString desktopExecArgument(const QString& argument);

} // namespace tolvane::ui
