#include "app/deck/DeckAssembly.h"

#include "naming/RenamerModel.h"

#include <utility>

namespace tolvane::app::deck {

namespace {

const QString duringRunNotice = QStringLiteral("✕ CAN'T ADD DRIVES DURING A RUN");

std::optional<QUuid> cardIDOf(const RootView& deck)
{
    return deck.card ? std::optional(deck.card->id) : std::nullopt;
}

} // namespace

WholeDriveAlert::Intake DeckAssembly::alertIntake(std::shared_ptr<DeckAssembly*> slot)
{
    // The root is built before the assembly: every answer finds the
    // assembly through the slot, and does nothing once it is gone.
    WholeDriveAlert::Intake in;
    in.rescanUnguarded = [slot](const QString& folder) {
        return *slot ? (*slot)->rescanWarnedFolder(folder) : false;
    };
    in.settleAfterRun = [slot] {
        if (*slot)
            (*slot)->root_.deck.settleAfterRun();
    };
    in.applyLoadedCard = [slot] {
        if (*slot)
            (*slot)->cardArrived();
    };
    in.checkSourceHealth = [slot](const SourceCard&) {
        if (*slot)
            (*slot)->healthWatch_.look();
    };
    return in;
}

AssembledDeck DeckAssembly::assemble(const DeckRoot::Machine& machine, RenamerModel& renamer,
                                     std::shared_ptr<CopyEngine> engine, Parts parts, VolumeWatch* watch)
{
    auto slot = std::make_shared<DeckAssembly*>(nullptr);
    AssembledDeck built;
    built.root = std::make_unique<DeckRoot>(machine, renamer, std::move(engine), alertIntake(slot));
    built.assembly.reset(new DeckAssembly(*built.root, nullptr, machine, renamer, std::move(parts), watch, slot));
    return built;
}

DeckAssembly::DeckAssembly(DeckRoot& root, const DeckRoot::Machine& machine, RenamerModel& renamer, Parts parts,
                           VolumeWatch* watch)
    : DeckAssembly(root, nullptr, machine, renamer, std::move(parts), watch, nullptr)
{
}

DeckAssembly::DeckAssembly(DeckRoot& root, IntakeWiring& intake, const DeckRoot::Machine& machine,
                           RenamerModel& renamer, Parts parts, VolumeWatch* watch)
    : DeckAssembly(root, &intake, machine, renamer, std::move(parts), watch, nullptr)
{
}

DeckAssembly::DeckAssembly(DeckRoot& root, IntakeWiring* shared, const DeckRoot::Machine& m, RenamerModel& renamer,
                           Parts parts, VolumeWatch* watch, std::shared_ptr<DeckAssembly*> alertSlot)
    : root_(root)
    , renamer_(renamer)
    , settings_(m.settings)
    , notices_(root.notices)
    , alertSlot_(std::move(alertSlot))
    , ownIntake_(shared ? nullptr
                        : std::make_unique<IntakeWiring>(
                              root.deck,
                              std::make_unique<CardIntake>(CardDeck{root.deck.card, root.deck.copies, root.deck.go},
                                                           m.main, m.background, root.notices, m.journal,
                                                           std::move(parts.cardProbes)),
                              std::make_unique<DriveIntake>(IntakeDeck{root.deck.copies, root.deck.card, root.deck.go},
                                                            m.main, m.background, root.notices, m.journal,
                                                            std::move(parts.driveProbes), parts.driveLimits)))
    , intake_(shared ? *shared : *ownIntake_)
    , cardRoad_(intake_.card())
    , side_(intake_.card(),
            DeckCardSide::Fields{root.deck.card, root.view.presetKind, root.view.presetWord, root.view.unwrapPreset,
                                 root.view.unwrapKeep},
            DeckCardSide::Machine{m.main, m.background, root.notices, m.journal, m.settings, renamer},
            std::move(parts.history), std::move(parts.learner))
    , healthCheck_(DriveHealthCheck::Ports{m.main, m.background, m.scheduler, m.journal, root.notices, m.settings,
                                           board_, std::move(parts.healthReading),
                                           [&root] { return root.notices.notice.get().has_value(); }})
    , healthWatch_(healthCheck_, root.deck.card, root.deck.copies)
    , lanes_(LaneActions::Deck{root.deck.copies, root.deck.go}, laneHooks(), root.notices, m.eject, m.main)
{
    if (watch) {
        startUp_ = std::make_unique<DeckStartUp>(
            m.settings, m.scheduler, m.journal, *watch, root.view,
            DeckStartUp::Hooks{std::move(parts.watchOwedPapers),
                               [this](const QString& volume) { cardMounted(volume); },
                               [this](const QString& volume) { volumeUnmounted(volume); }});
    }
    hook();
    if (alertSlot_)
        *alertSlot_ = this;
}

DeckAssembly::~DeckAssembly()
{
    if (alertSlot_)
        *alertSlot_ = nullptr;
}

void DeckAssembly::hook()
{
    CardIntake& in = intake_.card();
    DriveIntake& out = intake_.drives();
    std::weak_ptr<bool> alive = alive_;

    // The card side profiles a stored card; the health check and the views
    // follow it.
    auto profiled = in.cardSeated;
    in.cardSeated = [this, profiled] {
        profiledCard_ = cardIDOf(root_.deck);
        if (profiled)
            profiled();
        healthWatch_.look();
        tell();
    };
    in.wholeDriveWarned = [this](const QString& folder, qint64 count) {
        root_.wholeDrive.scanStoppedAtLimit(folder, count);
        tell();
    };
    in.wholeDriveHeld = [this] { holdWholeDrive(); };

    out.cardFolderName = [this] { return renamer_.cardFolderName(root_.deck.cardKindWord, false); };
    auto refresh = out.refreshDeck;
    out.refreshDeck = [this, refresh] {
        if (refresh)
            refresh();
        healthWatch_.look();
    };

    // A run begins: a learn walk on the drives stops (it is walked again
    // the next time its drive is seated), and the root's own step stays.
    auto begins = root_.deck.runBegins;
    root_.deck.runBegins = [this, alive, begins] {
        if (begins)
            begins();
        if (alive.lock())
            side_.learner().cancel();
    };

    // A card mounted while a run was being stopped comes back to the card
    // road once the knob has left the run.
    root_.deck.go.observe([this, alive] {
        if (!alive.lock() || root_.deck.go.state() == GoState::running || !intake_.mountedWhileStopping)
            return;
        const QString volume = *std::exchange(intake_.mountedWhileStopping, std::nullopt);
        intake_.card().cardMounted(volume);
    });

    // CLEAR ALL's undo puts back a card and drives by its own road.
    auto undone = root_.clearAll.undone;
    root_.clearAll.undone = [this, alive, undone] {
        if (!alive.lock())
            return;
        cardMoved();
        if (undone)
            undone();
    };
    lanes_.changed = [this] {
        healthWatch_.look();
        tell();
    };
}

LaneActions::Hooks DeckAssembly::laneHooks()
{
    LaneActions::Hooks hooks;
    hooks.seat = [this](DestinationDrive drive, int role) { seatDestination(std::move(drive), role); };
    hooks.stopDriveTests = [this](const QUuid& id) { intake_.drives().stopDriveSpeedTest(id); };
    hooks.stopAllTests = [this] { intake_.drives().stopAllSpeedTests(); };
    return hooks;
}

bool DeckAssembly::refusedDuringRun()
{
    if (root_.deck.go.state() != GoState::running)
        return false;
    notices_.post(duringRunNotice, Tone::amber(), 4.0);
    return true;
}

void DeckAssembly::tell()
{
    if (changed)
        changed();
}

void DeckAssembly::cardArrived()
{
    // The same steps as a card the card road stores itself.
    if (intake_.card().cardSeated)
        intake_.card().cardSeated();
    intake_.card().refreshDeck();
}

void DeckAssembly::cardMoved()
{
    // The card left the deck or came back by a road that is not the card
    // road's (CLEAR, CLEAR ALL, its undo, an unmount): the profile follows.
    if (cardIDOf(root_.deck) != profiledCard_) {
        profiledCard_ = cardIDOf(root_.deck);
        side_.cardChanged();
    }
    healthWatch_.look();
    tell();
}

void DeckAssembly::holdWholeDrive()
{
    CardIntake& in = intake_.card();
    if (!in.pendingCard)
        return;
    // The alert the window shows holds the card from here on; the intake
    // keeps no second copy of its long file list.
    SourceCard held = std::move(*in.pendingCard);
    in.pendingCard.reset();
    in.showDriveWarning = false;
    if (WholeDriveAlert::fileCount(held) < WholeDriveAlert::finishedLimit) {
        in.pendingCard = std::move(held);
        in.seatPendingCard();
        return;
    }
    root_.wholeDrive.holdFinishedScan(std::move(held));
    tell();
}

bool DeckAssembly::rescanWarnedFolder(const QString& folder)
{
    // The intake walks the folder again without the guard, or, while the
    // stopped walk still unwinds, as soon as it has let go.
    CardIntake& in = intake_.card();
    in.driveWarningURL = folder;
    in.seatPendingCard();
    return true;
}

void DeckAssembly::clearPresetThen(const std::function<void()>& clear)
{
    // The preset goes with the same CLEAR ALL, and its journal line is
    // written once, by the card side.
    side_.clearCardPreset(QStringLiteral("CLEAR ALL"));
    side_.history().cancel();
    clear();
    cardMoved();
}

bool DeckAssembly::perform(AppCommand command)
{
    const bool running = root_.deck.go.state() == GoState::running;
    switch (command) {
    case AppCommand::chooseSource:
        if (!intake_.card().sourceChoiceAllowed())
            return true;
        if (!openSourcePanel)
            return root_.perform(command);
        openSourcePanel();
        return true;
    case AppCommand::chooseDest1:
    case AppCommand::chooseDest2:
        if (refusedDuringRun())
            return true;
        if (!openDestinationPanel)
            return root_.perform(command);
        openDestinationPanel(command == AppCommand::chooseDest1 ? 1 : 2);
        return true;
    case AppCommand::clearDest1:
    case AppCommand::clearDest2:
        if (!refusedDuringRun())
            lanes_.clearLane(command == AppCommand::clearDest1 ? 0 : 1);
        return true;
    case AppCommand::clearDests:
        if (!refusedDuringRun())
            lanes_.clearDestinations();
        return true;
    case AppCommand::testSpeeds:
        // Nothing, and nothing said, while the knob runs.
        if (running)
            return true;
        if (!testAllSpeeds)
            return root_.perform(command);
        testAllSpeeds();
        return true;
    case AppCommand::clear:
        if (!running) {
            if (intake_.card().scanning)
                intake_.card().cancelScan();
            side_.clearCardPreset(QStringLiteral("CLEAR"));
        }
        root_.perform(command);
        cardMoved();
        return true;
    case AppCommand::newSession:
        if (running)
            return root_.perform(command);
        clearPresetThen([this] { root_.clearAll.newSession(); });
        return true;
    default: {
        const bool done = root_.perform(command);
        if (done)
            cardMoved();
        return done;
    }
    }
}

void DeckAssembly::clearKeyHeld()
{
    if (root_.deck.go.state() == GoState::running || !root_.clearAll.hasClearAllWork()) {
        root_.clearKeyHeld();
        return;
    }
    clearPresetThen([this] { root_.clearAll.clearAll(); });
}

void DeckAssembly::loadSource(const QStringList& paths)
{
    intake_.card().loadSource(paths);
    tell();
}

void DeckAssembly::seatDestination(DestinationDrive drive, int slot)
{
    intake_.drives().seatDestination(std::move(drive), slot);
    healthWatch_.look();
    tell();
}

void DeckAssembly::wholeDriveAnyway()
{
    DeckViewState& view = root_.view;
    if (root_.deck.go.state() == GoState::running || (!view.pendingCard && !view.driveWarningURL)) {
        // The alert drops a held source during a run by itself.
        root_.wholeDrive.copyAnyway();
        intake_.card().dismissDriveWarning();
        tell();
        return;
    }
    CardIntake& in = intake_.card();
    if (view.pendingCard) {
        // Seated by the card road, as if the walk had not been held.
        SourceCard held = std::move(*view.pendingCard);
        root_.wholeDrive.cancel();
        in.pendingCard = std::move(held);
    } else {
        in.driveWarningURL = *view.driveWarningURL;
        root_.wholeDrive.cancel();
    }
    in.seatPendingCard();
    tell();
}

void DeckAssembly::wholeDriveCancel()
{
    root_.wholeDrive.cancel();
    intake_.card().dismissDriveWarning();
    tell();
}

void DeckAssembly::cardMounted(const QString& volume)
{
    intake_.card().cardMounted(volume);
    tell();
}

void DeckAssembly::volumeUnmounted(const QString& volume)
{
    intake_.card().volumeUnmounted(volume);
    cardMoved();
}

void DeckAssembly::appeared()
{
    if (startUp_)
        startUp_->appeared();
}

DeckSnapshot DeckAssembly::snapshot(const QDateTime& now) const
{
    DeckSnapshot s = snapshotOf(root_, renamer_, settings_, now);
    s.scanning = cardRoad_.scanning;
    side_.fill(s);
    return s;
}

} // namespace tolvane::app::deck
