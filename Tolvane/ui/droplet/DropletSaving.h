#pragma once
#include "app/droplet/DropletFile.h"

#include <QString>

#include <optional>
#include <variant>

namespace tolvane::ui {

class DeckApplication;

// The deck's present set-up frozen into a droplet: the seated drives in lane
// order, the naming, the rewrap switch and the report settings; or the one
// line that says why it cannot be.
std::variant<app::DropletFile, app::DropletRefusal> freezeDeck(DeckApplication& deck);

// Saves the deck's set-up as a droplet bundle at `bundle` (".tolvanedroplet"
// added when missing) and, beside it, a desktop launcher that opens it with
// `program`. The launcher's path, or the reason in the user's words.
app::DropletResult<QString> saveDeckAsDroplet(DeckApplication& deck, const QString& bundle, const QString& program);

// The desktop entry that opens a droplet: "Exec=<program> --droplet <bundle>
// %F", quoted as the desktop entry rules ask; a card or folder dropped on the
// launcher becomes the droplet's card.
QByteArray dropletLauncher(const QString& name, const QString& bundle, const QString& program);
// One argument of a desktop entry's Exec line.
QString desktopExecArgument(const QString& argument);

} // namespace tolvane::ui
