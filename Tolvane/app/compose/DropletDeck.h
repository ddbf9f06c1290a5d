#pragma once
#include "app/base/AppCommand.h"
#include "app/droplet/DropletBridge.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace tolvane {
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

class DeckPreviews;
class DeckRoot;
class IntakeWiring;

// The deck's side of a droplet run: the bridge's slots filled from the
// deck's own models, and the deck's set-up frozen into a droplet. What the
// deck does on a press (a source loaded, a drive seated, GO) goes through
// the deck's own intents, so a droplet operates the deck exactly as a
// person at it would. Deck thread only.
namespace DropletDeck {

struct Deck {
    DeckRoot& root;
    RenamerModel& naming;
    // The plan of the card's names the deck shows before GO.
    const DeckPreviews& previews;
    IntakeWiring& intake;
    UserDefaults& settings;
    std::function<void(const QStringList& sources)> loadSource;
    std::function<void(int slot, const QString& folder)> seatDestination;
    std::function<void(AppCommand command)> perform;
    // Asks the person for a folder; none when they chose none.
    std::function<std::optional<QString>(const QString& prompt)> chooseFolder;
};

// Fills every slot of the bridge from the deck. The deck's models outlive
// the bridge's use of them.
void fillBridge(DropletBridge& bridge, Deck deck);

// The deck's present set-up frozen into a droplet: the seated drives in lane
// order, the naming, the rewrap switch and the report settings; or the one
// line that says why it cannot be.
std::variant<DropletFile, DropletRefusal> freeze(const DeckRoot& root, const RenamerModel& naming,
                                                 UserDefaults& settings);

} // namespace DropletDeck

} // namespace tolvane::app
