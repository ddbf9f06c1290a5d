#pragma once

#include "app/base/AppCommand.h"
#include "app/intake/DeckReactions.h"
#include "app/intake/IntakeClearAll.h"
#include "app/intake/IntakeWiring.h"
#include "app/intake/KnobReactions.h"
#include "app/intake/LiveCardWatch.h"
#include "app/intake/NoticeFade.h"
#include "app/intake/SeatedDriveReview.h"
#include "app/intake/SpeedRetests.h"
#include "app/compose/DeckRoot.h"

#include <functional>
#include <memory>

namespace tolvane {
class CardWatcher;
class FileLedger;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

class CopyActivity;

// The intake's models put together on a deck's root for the running
// application, kept as long as the deck: the card road and destination
// seating (IntakeWiring) with the live card watch, the review of the seated
// drives with the drive's claim, the reactions to a new card and to the copy
// slots, the reactions to the knob with the deck's sounds, the card's re-test
// and Test All Speeds, the intake's part of CLEAR ALL, and the notice line's
// fades. The deck calls sync() after each of its steps.
class IntakeRoot {
public:
    struct Machine {
        Clock& clock;
        Scheduler& scheduler;
        Journal& journal;
        MainQueue& main;
        Background& background;
        UserDefaults& settings;
        CopyActivity* copyActivity = nullptr; // told whether a copy runs, and to which drives
        FileLedger* ledger = nullptr;          // the card history; none: no history match
    };
    // changed is called whenever an intake readout moved, for the views.
    IntakeRoot(DeckRoot& root, Machine machine, std::function<void()> changed = {});
    // On a card road and drive seating built by the caller (its own scan
    // probes, its own write-test limits) and, when given, another mount
    // table's watcher.
    IntakeRoot(DeckRoot& root, Machine machine, std::unique_ptr<CardIntake> card, std::unique_ptr<DriveIntake> drives,
               std::function<void()> changed = {}, std::unique_ptr<CardWatcher> watcher = nullptr);
    ~IntakeRoot();
    IntakeRoot(const IntakeRoot&) = delete;
    IntakeRoot& operator=(const IntakeRoot&) = delete;

    // Starts the card watch; false (and a journal line) when mounts cannot be
    // watched.
    bool start();
    // The card and slot reactions to whatever changed on the deck.
    void sync();
    // The commands the intake answers (Test All Speeds); false for others.
    bool perform(AppCommand command);

    // The tag the folder bank's folders carry while "folderTagged" is on
    // (the deck's project and naming date); none when unset.
    std::function<std::optional<QString>()> folderTag;

private:
    void tell();
    std::function<void()> changed_;
    ThemeSounds sounds_;
    std::optional<QString> bankNote_;

public:
    IntakeWiring wiring;
    SeatedDriveReview review;
    DeckReactions reactions;
    KnobReactions knob;
    SpeedRetests speeds;
    IntakeClearAll clearAll;
    LiveCardWatch watch;
    NoticeFade fade;
};

} // namespace tolvane::app
