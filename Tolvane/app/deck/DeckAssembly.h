#pragma once
#include "app/AppCommand.h"
#include "app/deck/DeckSnapshot.h"
#include "app/deck/DriveHealthCheck.h"
#include "app/deck/LaneActions.h"
#include "app/deck/DeckCardSide.h"
#include "app/intake/IntakeWiring.h"
#include "app/lanes/LaneWords.h"
#include "app/run/DeckRoot.h"
#include "app/run/DeckStartUp.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane::app::deck {

class DeckAssembly;

// What stands in for the machine; the system's own by default. Tests
// hand in small speed-test limits and quiet readings.
struct DeckParts {
    CardIntake::Probes cardProbes = CardIntake::Probes::system();
    DriveIntake::Probes driveProbes = DriveIntake::Probes::system();
    DriveIntake::Limits driveLimits = {};
    CardHistoryCheck::Services history = CardHistoryCheck::Services::system();
    MemoraLearner::Services learner = MemoraLearner::Services::system();
    std::function<SmartReading(const QString& volumePath)> healthReading = DriveHealthCheck::systemReading();
    // The filing of papers owed to drives that come back; started once
    // when the deck first appears.
    std::function<void()> watchOwedPapers = {};
};

// The deck root and its assembly, built together so that the whole-drive
// alert of the root reaches the assembly's card intake. The assembly goes
// first, before the root it hooks into.
struct AssembledDeck {
    std::unique_ptr<DeckRoot> root;
    std::unique_ptr<DeckAssembly> assembly;
};

// The deck's intake and feeds put together around one deck root, so that the
// window needs a single object: card and drive intake hooked to the run road,
// the card side (profile, history check, learn walks), the destination lanes'
// actions, the quiet health check of every volume seated, the whole-drive
// alert with the card road behind it, the deck menu's commands and the
// snapshot every word of the deck is read from. Deck thread only.
class DeckAssembly {
public:
    using Parts = DeckParts;

    // Hooks into a deck root built on its own. Its whole-drive alert, when it
    // was given no intake, can still be answered through wholeDriveAnyway()
    // and wholeDriveCancel().
    DeckAssembly(DeckRoot& root, const DeckRoot::Machine& machine, RenamerModel& renamer, Parts parts = {},
                 VolumeWatch* watch = nullptr);
    // The same around card and drive intake already hooked to the root's
    // run road by another owner (one card road per deck); the intake parts
    // of parts are then not used.
    DeckAssembly(DeckRoot& root, IntakeWiring& intake, const DeckRoot::Machine& machine, RenamerModel& renamer,
                 Parts parts = {}, VolumeWatch* watch = nullptr);
    ~DeckAssembly();
    DeckAssembly(const DeckAssembly&) = delete;
    DeckAssembly& operator=(const DeckAssembly&) = delete;

    // Builds the root with its whole-drive alert reaching this assembly, then
    // the assembly around it. watch is the mount table's watch (the card
    // watcher), none to leave mounts alone.
    static AssembledDeck assemble(const DeckRoot::Machine& machine, RenamerModel& renamer,
                                  std::shared_ptr<CopyEngine> engine, Parts parts = {},
                                  VolumeWatch* watch = nullptr);

    DeckRoot& root() { return root_; }
    const DeckRoot& root() const { return root_; }
    CardIntake& card() { return intake_.card(); }
    DriveIntake& drives() { return intake_.drives(); }
    DeckCardSide& cardSide() { return side_; }
    LaneActions& lanes() { return lanes_; }
    // The standing health words of the seated drives, read by their lanes.
    const lanes::DriveHealthBoard& healthBoard() const { return board_; }

    // A command of the menus, the keys or the knob: the source, destination,
    // clear and speed commands here, everything else through the root. False
    // when nothing on this deck does it.
    bool perform(AppCommand command);
    // The CLEAR key held: CLEAR ALL, also of the card-type preset.
    void clearKeyHeld();
    // The Choose Source panel's or a drop's paths.
    void loadSource(const QStringList& paths);
    // A destination chosen in the panel for slot 1 to 3.
    void seatDestination(DestinationDrive drive, int slot);

    // The whole-drive alert's two answers.
    void wholeDriveAnyway();
    void wholeDriveCancel();

    // The mount table's events (also what the watch, when given, calls).
    void cardMounted(const QString& volume);
    void volumeUnmounted(const QString& volume);
    // The deck came on screen: the watch starts (once) and the deck settles.
    void appeared();

    // Everything the deck's words read, as of now.
    DeckSnapshot snapshot(const QDateTime& now) const;

    // Opens the Choose Source panel; none leaves the command to the root.
    std::function<void()> openSourcePanel;
    // Opens the destination chooser for slot 1 or 2; none leaves the
    // command to the root.
    std::function<void(int slot)> openDestinationPanel;
    // Measures the card and then every seated drive; none leaves the
    // command to the root.
    std::function<void()> testAllSpeeds;
    // Told after every change the assembly made to the deck.
    std::function<void()> changed;

private:
    DeckAssembly(DeckRoot& root, IntakeWiring* shared, const DeckRoot::Machine& machine, RenamerModel& renamer,
                 Parts parts, VolumeWatch* watch, std::shared_ptr<DeckAssembly*> alertSlot);
    static WholeDriveAlert::Intake alertIntake(std::shared_ptr<DeckAssembly*> slot);

    void hook();
    LaneActions::Hooks laneHooks();
    bool refusedDuringRun();
    // A card was stored on the deck by any road: profile, health, refresh.
    void cardArrived();
    // Anything else that may have moved the card or the drives.
    void cardMoved();
    // The intake's finished walk of a whole drive goes to the alert.
    void holdWholeDrive();
    bool rescanWarnedFolder(const QString& folder);
    void clearPresetThen(const std::function<void()>& clear);
    void tell();

    DeckRoot& root_;
    RenamerModel& renamer_;
    UserDefaults& settings_;
    GlassNotices& notices_;
    std::shared_ptr<DeckAssembly*> alertSlot_;
    std::unique_ptr<IntakeWiring> ownIntake_;
    IntakeWiring& intake_;
    const CardIntake& cardRoad_;
    DeckCardSide side_;
    lanes::DriveHealthBoard board_;
    DriveHealthCheck healthCheck_;
    DriveHealthWatch healthWatch_;
    LaneActions lanes_;
    std::unique_ptr<DeckStartUp> startUp_;
    std::optional<QUuid> profiledCard_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tolvane::app::deck
