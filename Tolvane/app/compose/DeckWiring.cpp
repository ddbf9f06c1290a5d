#include "app/compose/DeckWiring.h"

#include "app/deck/DeckSnapshot.h"
#include "app/intake/CardSideWiring.h"
#include "app/intake/KnobReactions.h"
#include "app/picons/DeckPicons.h"
#include "app/run/DeckPreviews.h"
#include "app/words/FolderBankWords.h"
#include "app/words/RunPhrases.h"
#include "clipcheck/UnknownFormatSentry.h"
#include "history/FileLedger.h"
#include "naming/RenamerModel.h"

#include <algorithm>

namespace tolvane::app {

namespace {

// How long the glass names an owed drive when a card is seated.
constexpr double owedNoticeSeconds = 4.0;

} // namespace

WholeDriveAlert::Intake DeckWiring::wholeDriveIntake()
{
    // The whole-drive alert reaches the card road, built just after it.
    return WholeDriveAlert::Intake{
        [this](const QString& folder) {
            // Walked again without the guard, or, while the stopped walk
            // still unwinds, as soon as it has let go.
            CardIntake& in = intake->card();
            in.driveWarningURL = folder;
            in.seatPendingCard();
            return true;
        },
        [this] { root.deck.settleAfterRun(); },
        [this] {
            // The same steps as a card the card road stores itself.
            CardIntake& in = intake->card();
            in.cardSeated.tell();
            in.refreshDeck();
        },
        {},
    };
}

DeckWiring::DeckWiring(DeckRoot::Machine machine, RenamerModel& naming, std::shared_ptr<CopyEngine> engine,
                       FileLedger& ledger, CopyActivity* copyActivity, Probes probes, std::function<void()> changed)
    : naming_(naming)
    , settings_(machine.settings)
    , changed_(std::move(changed))
    , root(machine, naming, std::move(engine), wholeDriveIntake())
    , answers_(root.answers(), *this)
{
    RootView& deck = root.deck;

    auto cardIntake = std::make_unique<CardIntake>(
        CardDeck{deck.seats, deck.go}, machine.main, machine.background, root.notices, machine.journal,
        probes.card.value_or(CardIntake::Probes::system()));
    DriveIntake::Probes driveProbes = probes.drives.value_or(DriveIntake::Probes::system());
    // A seat reads the volume holding its drive by the same facts that later
    // tell whether a drive owed its papers is back.
    driveProbes.seatedVolume = [&volumes = machine.volumes](const QString& folder) { return volumes.seatedVolume(folder); };
    auto driveIntake = std::make_unique<DriveIntake>(IntakeDeck{deck.seats, deck.go}, machine.main, machine.background,
                                                     root.notices, machine.journal, std::move(driveProbes),
                                                     probes.driveLimits.value_or(DriveIntake::Limits{}));
    // A card the card road seats is the one the profile is worked out for;
    // heard before the card side, which profiles it.
    cardIntake->cardSeated.connect([this] {
        profiledCard_ = root.deck.seats.card ? std::optional(root.deck.seats.card->id) : std::nullopt;
    });
    // The card side hooks the card road next; the intake's reactions wrap
    // its history check after it.
    cardSide = std::make_unique<deck::DeckCardSide>(
        *cardIntake,
        deck::DeckCardSide::Fields{deck.seats.card, root.view.presetKind, root.view.presetWord, deck.seats.unwrap},
        deck::DeckCardSide::Machine{machine.main, machine.background, root.notices, machine.journal, machine.settings,
                                    naming},
        probes.historyCheck.value_or(CardHistoryCheck::Services::system()),
        probes.learner.value_or(MemoraLearner::Services::system()));
    // A profile change (the card's words, UNWRAP, the format check's finding)
    // reaches the run road first, then the rest of the deck.
    cardSide->setChanged([this] {
        cardWordsChanged();
        changed_();
    });
    cardIntake->scannedOffDeck = [](const SourceCard& card) { DeckPicons::prepare(card); };
    // A run begins: a learn walk on the drives stops; it walks again the next
    // time its drive is seated.
    deck.road.runBegan.connect([this] {
        if (cardSide)
            cardSide->learner().cancel();
    });
    intakeRoot = std::make_unique<IntakeRoot>(
        root,
        IntakeRoot::Machine{machine.clock, machine.scheduler, machine.journal, machine.main, machine.background,
                            machine.settings, copyActivity, &ledger},
        std::move(cardIntake), std::move(driveIntake), [this] { changed_(); }, std::move(probes.cardWatcher));
    intake = &intakeRoot->wiring;
    // A stopped run of the card found on a drive brings its names back to
    // the deck: RESUME finishes it under them.
    intakeRoot->review.stoppedJobSeen = [this](const DeckSeats::StoppedJobSeen& job, const QUuid& cardID) {
        if (root.deck.go.state() != GoState::running)
            cardSide->history().takeUpStoppedRunNames(job.papers.naming, cardID, job.drive);
    };
    // The picons step aside while the knob runs a copy.
    intakeRoot->knob.piconsYield = [this] { root.picons.runStarted(); };
    intakeRoot->knob.piconsResume = [this] { root.picons.runEnded(); };
    // The card on the deck is profiled once: the card road profiles it as it
    // seats it (its history check reads the kind), and the reaction to a new
    // card profiles one that came or went by any other road (CLEAR, CLEAR
    // ALL, its undo, an unmount).
    intakeRoot->reactions.cardProfile = [this] {
        const auto& card = root.deck.seats.card;
        const std::optional<QUuid> id = card ? std::optional(card->id) : std::nullopt;
        if (id == profiledCard_)
            return;
        profiledCard_ = id;
        cardSide->cardChanged();
    };
    // The card's unknown-format check: its finding withholds SAFE TO FORMAT
    // and is explained in a sheet when the run is done.
    {
        CardProfileDesk& profile = cardSide->wiring().profile;
        profile.formatSentry = probes.unknownFormats
                                   ? probes.unknownFormats
                                   : [](const QStringList& files, const std::optional<QString>& root) {
                                         return UnknownFormatSentry::scan(files, root, true);
                                     };
    }
    intake->drives().cardFolderName = [this]() -> QString {
        const auto& card = root.deck.seats.card;
        return card ? naming_.cardFolderName(card->name, false) : QString();
    };
    root.driveIntake = &intake->drives();
    // A drive's seat-time bench ends in the learn walk of the papers on it;
    // footage it proves counts for the card on the deck.
    intake->drives().learnWalk = [this](const QString& volume, const QString& label) {
        cardSide->learner().start(volume, label, [this](const PrintLearner::Outcome& outcome) {
            const GoState state = root.deck.go.state();
            if (outcome.proven >= 1 && root.deck.seats.card && (state == GoState::rest || state == GoState::armed)
                && intake->card().startCardHistoryCheck)
                intake->card().startCardHistoryCheck();
        });
    };
    hookCardRoad();

    hookOwedPapers(machine.main);
    volumeWatch = std::make_unique<CardVolumeWatch>(intakeRoot->watch.watcher());
    startUp = std::make_unique<DeckStartUp>(
        machine.settings, machine.scheduler, machine.journal, *volumeWatch, root.view,
        DeckStartUp::Hooks{[this] { owedRounds->start(); },
                           [this](const QString& volume) {
                               intakeRoot->watch.mounted(volume);
                               owedRounds->volumeMounted();
                           },
                           [this](const QString& volume) { intakeRoot->watch.unmounted(volume); },
                           [this](const QString&) { owedRounds->volumeMounted(); }});

    hookLanes(machine);
}

DeckWiring::~DeckWiring() { intake = nullptr; }

// The papers owed to drives that were away, and the deck's word of them.
void DeckWiring::hookOwedPapers(MainQueue& main)
{
    // The papers owed to drives that were away: a round when the deck first
    // shows and one after every mount, away from the deck. The papers an
    // earlier launch left owed are said as the rounds begin, by the names
    // their records keep, until they are filed.
    std::weak_ptr<int> wired = alive_;
    owedRounds = std::make_unique<OwedPaperRounds>(
        root.owedFiling, [wired, &main, &owed = root.deck.owedDrives](OwedPaperRounds::StillOwed still) {
            if (still.empty())
                return;
            main.post([wired, &owed, still = std::move(still)]() mutable {
                if (!wired.lock())
                    return;
                for (auto& [record, drives] : still)
                    owed.owed(record, std::move(drives));
            });
        });
    // Papers filed on every drive they were owed to: the deck stops saying
    // they are owed. The filing tells from its own thread.
    root.owedFiling.onFiled([wired, &main, &owed = root.deck.owedDrives](const QUuid& record) {
        main.post([wired, &owed, record] {
            if (wired.lock())
                owed.filed(record);
        });
    });
    // A card seated while papers are owed: the LCD gives the card its own
    // state and plan, so the glass names the drive still owed as it comes.
    intake->card().cardSeated.connect([this] {
        const std::vector<QString> names = root.deck.owedDrives.names();
        if (!names.empty() && root.deck.seats.card)
            root.notices.post(RunPhrases::papersOwed(names), Tone::amber(), owedNoticeSeconds);
    });
    root.deck.road.owedPapersFreed.connect([this] {
        if (owedRounds)
            owedRounds->volumeMounted();
    });
    // A run's papers just landed: a drive an earlier run owed papers to may
    // have taken them too (a full drive given room again and resumed never
    // mounts again, so no mount would look).
    root.deck.road.papersFiled.connect([this](const SessionRun&) {
        if (owedRounds)
            owedRounds->volumeMounted();
    });
}

// The lanes' actions and what follows a change of the lanes.
void DeckWiring::hookLanes(DeckRoot::Machine& machine)
{
    // The lanes' actions: seat through drive intake, clear, eject away from
    // the deck, stop a drive's speed test; all refused while the knob runs.
    deck::LaneActions::Hooks laneHooks;
    laneHooks.seat = [this](DestinationDrive drive, int role) {
        if (!drive.volumeURL)
            drive.volumeURL = drive.path;
        intake->drives().seatDestination(std::move(drive), role);
    };
    laneHooks.stopDriveTests = [this](const QUuid& id) { intake->drives().stopDriveSpeedTest(id); };
    laneHooks.stopAllTests = [this] { intake->drives().stopAllSpeedTests(); };
    lanes = std::make_unique<deck::LaneActions>(deck::LaneActions::Deck{root.deck.seats.copies, root.deck.go},
                                                std::move(laneHooks), root.notices, machine.eject, machine.main,
                                                machine.journal);
    lanes->changed = [this] {
        // With no drive left, the knob has nothing to arm for.
        const auto& copies = root.deck.seats.copies;
        const bool anyCopy = std::any_of(copies.begin(), copies.end(), [](const auto& c) { return c.has_value(); });
        if (!anyCopy && root.deck.go.state() == GoState::armed)
            root.deck.go.reset();
        changed_();
    };
}

void DeckWiring::fillSnapshot(deck::DeckSnapshot& s) const
{
    if (!intake || !cardSide || !intakeRoot)
        return;
    s.scanning = intake->card().scanning;
    cardSide->fill(s);
    // What the drives' papers and the card history say about the card.
    const SeatedDriveReview& review = intakeRoot->review;
    deck::applyReview(s, review);
    if (review.destDeepProgress)
        s.destDeepProgress = deck::Count{review.destDeepProgress->first, review.destDeepProgress->second};
    const DeckReactions& reactions = intakeRoot->reactions;
    if (reactions.ledgerMatch)
        s.ledgerMatch = deck::Count{reactions.ledgerMatch->have, reactions.ledgerMatch->total};
    if (reactions.cardRewrapStory)
        s.cardRewrapStory = deck::RewrapStory{reactions.cardRewrapStory->originals, reactions.cardRewrapStory->clips};
}

void DeckWiring::cardWordsChanged()
{
    // The run road reads the card's type and role word from the deck. UNWRAP
    // is no copy here: the card's profile told the seats' switch already.
    DeckSeats& seats = root.deck.seats;
    seats.cardKindWord = cardSide->kindWord();
    if (seats.card)
        naming_.setCardRoleWord(cardSide->stampedCardWord());
    // Drawn by the deck's change that always follows (see setChanged), with
    // the rest of what the profile moved.
}

void DeckWiring::followFormatCheck()
{
    const CardProfileDesk& profile = cardSide->wiring().profile;
    DeckSeats& seats = root.deck.seats;
    // The run's finish waits for a check still under way and words its
    // verdict by the finding.
    seats.unknownSentryPending = profile.unknownSentryPending;
    seats.unknownFormatNote = profile.unknownFinding ? std::optional(profile.unknownFinding->idLine) : std::nullopt;
}

void DeckWiring::wireFolders(RenamerModel& folderNaming, std::function<std::optional<QString>()> folderTag)
{
    intakeRoot->folderTag = std::move(folderTag);
    // The folder bank's folders stand in the card's folder as the folder
    // model names it, once it has taken the deck's client, project, card
    // letter and role word. The intake looks for them there, and a run makes
    // them there and delivers the card into the one that is its own.
    auto folderBase = [this, &folderNaming](const QString& drive) {
        RenamerModel& folders = folderNaming;
        if (folders.client() != naming_.client())
            folders.setClient(naming_.client());
        if (folders.project() != naming_.project())
            folders.setProject(naming_.project());
        if (folders.alpha() != naming_.alpha())
            folders.setAlpha(naming_.alpha());
        if (folders.cardRoleWord() != naming_.cardRoleWord())
            folders.setCardRoleWord(naming_.cardRoleWord());
        return mapBasePath(root.deck.seats, naming_, folders, drive);
    };
    intakeRoot->reactions.mapBasePath = folderBase;
    answers_.folderBase = std::move(folderBase);
    root.deck.answerWith(&answers_);
}

std::optional<BankDelivery> DeckWiring::WiringAnswers::bankDelivery(const QString& drive)
{
    if (!folderBase || !FolderTemplates::bankPlansFolders(loadFolderBank(wiring_.settings_)))
        return std::nullopt;
    const auto plan = plannedBankFolders(wiring_.settings_, wiring_.intakeRoot->folderTag());
    const CardKind kind = wiring_.cardSide->wiring().profile.cardKind.value_or(CardKind::generic);
    return app::bankDelivery(plan, folderBase(drive), kind, wiring_.naming_.alpha());
}

void DeckWiring::followScan()
{
    CardIntake& card = intake->card();
    if (root.view.scanning.get() != card.scanning)
        root.view.scanning.set(card.scanning);
    if (root.view.scanCount.get() != card.scanCount)
        root.view.scanCount.set(card.scanCount);
    if (wasScanning_ && !card.scanning)
        root.wholeDrive.scanEnded();
    wasScanning_ = card.scanning;
}

void DeckWiring::hookCardRoad()
{
    CardIntake& in = intake->card();
    // A fresh folder's walk stopped at the whole-drive count: the alert
    // names it and asks.
    in.wholeDriveWarned = [this](const QString& folder, qint64 count) {
        root.wholeDrive.scanStoppedAtLimit(folder, count);
        changed_();
    };
    // A finished walk of a whole drive: the alert holds it; the card road
    // keeps no second copy of its long file list.
    in.wholeDriveHeld = [this] {
        CardIntake& road = intake->card();
        if (!road.pendingCard)
            return;
        SourceCard held = std::move(*road.pendingCard);
        road.pendingCard.reset();
        road.showDriveWarning = false;
        if (WholeDriveAlert::fileCount(held) < WholeDriveAlert::finishedLimit) {
            road.pendingCard = std::move(held);
            road.seatPendingCard();
            return;
        }
        root.wholeDrive.holdFinishedScan(std::move(held));
        changed_();
    };
}

} // namespace tolvane::app
