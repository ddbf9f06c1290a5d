#pragma once

#include "app/intake/CardIntake.h"
#include "app/intake/DriveIntake.h"
#include "app/run/RootView.h"

#include <memory>

namespace tolvane::app {

// Card and drive intake hooked to the main view's run road through its public
// fields and calls only: the card watcher's events go to card(), the lanes'
// choose, drop and speed actions to drives().
class IntakeWiring {
public:
    IntakeWiring(RootView& view, MainQueue& main, Background& background, GlassNotices& notices, Journal& journal);
    IntakeWiring(RootView& view, std::unique_ptr<CardIntake> card, std::unique_ptr<DriveIntake> drives);

    CardIntake& card() { return *card_; }
    DriveIntake& drives() { return *drives_; }
    RootView& view() { return view_; }
    // What sits on the deck, for the intake's watchers and clearing.
    DeckSeats& seats() { return view_.seats; }
    // The volume kept while a run was being stopped; run control hands it
    // back to card().cardMounted once the stop has landed.
    std::optional<QString> mountedWhileStopping;

private:
    void hook();

    RootView& view_;
    std::unique_ptr<CardIntake> card_;
    std::unique_ptr<DriveIntake> drives_;
};

} // namespace tolvane::app
