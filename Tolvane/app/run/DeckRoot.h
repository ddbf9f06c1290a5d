#pragma once
#include "app/run/RunPapers.h"
#include "proofs/PendingPaper.h"
#include "app/AppCommand.h"
#include "app/DeckState.h"
#include "app/run/ClearAll.h"
#include "app/run/DeckUndo.h"
#include "app/run/DeckViewState.h"
#include "app/run/GlassNoticeLine.h"
#include "app/run/LaterServices.h"
#include "app/run/RootView.h"
#include "app/run/WholeDriveAlert.h"

#include <memory>

namespace tolvane::app {

// The deck window's models put together once and kept as long as the deck:
// the run road (RootView), the notice line it speaks through, the deck's own
// readouts, its undo steps, CLEAR ALL and the whole-drive alert. The services
// of later subsystems stand in with their do-nothing versions. A run that
// begins takes away every undo step of the set-up.
class DeckRoot {
public:
    struct Machine {
        Clock& clock;
        Scheduler& scheduler;
        Journal& journal;
        MainQueue& main;
        Background& background;
        VolumeFacts& volumes;
        RunHistory& history;
        Notifier& notifier;
        UserDefaults& settings;
        CardEject& eject;
        const DrivePresence& drives;
        // Where owed-paper records are kept; empty for the support folder's own.
        QString owedFolder = {};
    };
    DeckRoot(Machine machine, RenamerModel& renamer, std::shared_ptr<CopyEngine> engine,
             WholeDriveAlert::Intake intake = {});
    ~DeckRoot();
    DeckRoot(const DeckRoot&) = delete;
    DeckRoot& operator=(const DeckRoot&) = delete;

    // A command of the menus, the keys or the knob. False when its subsystem
    // is not on this deck yet (choosing sources and drives, speed tests…).
    bool perform(AppCommand command);
    // The CLEAR key held: CLEAR ALL when it has something to do; never while
    // the knob runs.
    void clearKeyHeld();

    // Tells the menus' deck state what the deck holds now: whether a card is
    // seated and the volume holding it, and whether a run goes. The volume is
    // looked up again whenever the card changes, also from one card straight
    // to another. volumeOf gives the mount holding a folder, none when unknown.
    void syncDeckState(DeckState& state, const std::function<std::optional<QString>(const QString&)>& volumeOf);

    // What the undo steps of CLEAR ALL are filed under.
    const void* undoTarget() const { return this; }

    GlassNoticeLine notices;
    DeckViewState view;
    DeckUndo undo;

private:
    QuietDriveReaders readers_;
    NoRewrapStaging rewrap_;
    NoClipCheck clipCheck_;
    RunPapers printed_;
    NoRunSync sync_;
    PrintedSessionReport sessionReport_;
    PendingStore owedPapers_;
    LinuxTextSender text_;
    // The card the deck state was last told about: its identity and root.
    std::optional<std::pair<QUuid, std::optional<QString>>> syncedCard_;

public:
    RootView deck;
    ClearAll clearAll;
    WholeDriveAlert wholeDrive;
};

} // namespace tolvane::app
