#include "app/compose/IntakeRoot.h"

#include "app/words/FolderBankWords.h"
#include "devices/CardWatcher.h"
#include "foundation/VolumeFacts.h"

namespace tolvane::app {

namespace {
std::optional<QString> mountOf(const QString& folder)
{
    if (const auto mount = VolumeFactsReader::system().mountFor(folder))
        return mount->mountPoint;
    return std::nullopt;
}
} // namespace

IntakeRoot::IntakeRoot(DeckRoot& root, Machine m, std::function<void()> changed)
    : IntakeRoot(root, m,
                 std::make_unique<CardIntake>(CardDeck{root.deck.seats, root.deck.go}, m.main,
                                              m.background, root.notices, m.journal),
                 std::make_unique<DriveIntake>(IntakeDeck{root.deck.seats, root.deck.go}, m.main,
                                               m.background, root.notices, m.journal),
                 std::move(changed))
{
}

IntakeRoot::IntakeRoot(DeckRoot& root, Machine m, std::unique_ptr<CardIntake> card, std::unique_ptr<DriveIntake> drives,
                       std::function<void()> changed, std::unique_ptr<CardWatcher> watcher)
    : changed_(std::move(changed))
    , wiring(root.deck, std::move(card), std::move(drives))
    , review(root.deck.seats, m.main, m.background, m.journal, m.scheduler)
    , reactions(root.deck.seats, review, m.main, m.background, m.ledger)
    , knob(root.deck, root.deck.seats, m.scheduler, m.main, m.background, sounds_, m.settings, m.copyActivity)
    , speeds(IntakeDeck{root.deck.seats, root.deck.go}, root.view, wiring.drives(), m.main, m.background, m.journal)
    , clearAll(root.clearAll, wiring, &review, &speeds, &reactions)
    , watch(wiring, m.main, m.journal, watcher ? std::move(watcher) : std::make_unique<CardWatcher>(), [this] {
        sync();
        tell();
    })
    , fade(m.clock, root.notices)
{
    DeckViewState& view = root.view;
    review.insertReadBenching = [&view] { return view.insertReadBenching; };
    review.insertFingerprints = [&view] { return view.insertFingerprints; };
    review.changed = [this] { tell(); };
    OwedPaperFiling& owed = root.owedFiling;
    review.finishedManifests = [&owed] { return owed.finishedManifests(); };
    reactions.volumeUUID = [](const QString& folder) -> std::optional<QString> {
        if (const auto facts = VolumeFactsReader::system().facts(folder))
            return facts->uuid;
        return std::nullopt;
    };
    reactions.changed = [this] { tell(); };
    // The deck's patrol and prove passes read only drives on the deck: a
    // new card takes the last proof's verdict away, a drive that leaves is
    // patrolled afresh when it comes back, and a pass on it stops.
    PatrolController& patrol = root.patrol;
    ProveController& prove = root.prove;
    reactions.clearProveVerdict = [&prove] { prove.clearVerdict(); };
    reactions.patrolForgetDrive = [&patrol](const QString& key) { patrol.forgetDrive(key); };
    reactions.patrolRunningDrive = [&patrol] { return patrol.running.get(); };
    reactions.patrolCancel = [&patrol] { patrol.cancel(); };
    reactions.proveRunningDrive = [&prove] { return prove.runningDriveID.get(); };
    reactions.proveDriveLeft = [&prove] { prove.driveLeft(); };
    // The folder bank's delivery folders: whether they stand on every seated
    // drive. A bank whose words all count zero plans nothing, and says so
    // once, rather than pass for a bank with folders.
    UserDefaults& settings = m.settings;
    Journal& journal = m.journal;
    reactions.folderWordsKnown = [this, &settings, &journal] {
        const FolderTemplates::BankWords bank = loadFolderBank(settings);
        const auto note = bank.counts.empty() && bank.custom.isEmpty() ? std::nullopt : FolderTemplates::emptyBankNote(bank);
        if (note && note != bankNote_)
            journal.line(*note);
        bankNote_ = note;
        return FolderTemplates::bankPlansFolders(bank);
    };
    reactions.folderMapTemplates = [this, &settings] {
        std::vector<MapRoom::Template> templates;
        for (const auto& entry : plannedBankFolders(settings, folderTag ? folderTag() : std::nullopt))
            templates.push_back({entry.key, entry.folders});
        return templates;
    };
    knob.insertReadMBs = [&view] { return view.insertReadMBs; };
    knob.volumeOf = mountOf;
    knob.changed = [this] { tell(); };
    knob.watch();
    speeds.changed = [this] { tell(); };
    // A seating or a scan that seats a card changes the deck: the reactions
    // follow on the next turn, after whatever the wiring already does there.
    auto historyCheck = std::move(wiring.card().startCardHistoryCheck);
    wiring.card().startCardHistoryCheck = [this, historyCheck] {
        if (historyCheck)
            historyCheck();
        reactions.noteChanged();
    };
    // A run stopped on this deck left its live manifests on the drives: the
    // drives' review finds them, so RESUME is offered without a reseat, and
    // the knob arms again for it.
    root.deck.road.runStopped.connect([this] {
        review.start();
        wiring.card().refreshDeck();
    });
    auto refresh = std::move(wiring.drives().refreshDeck);
    wiring.drives().refreshDeck = [this, refresh] {
        if (refresh)
            refresh();
        reactions.noteChanged();
    };
}

IntakeRoot::~IntakeRoot() = default;

bool IntakeRoot::start()
{
    return watch.start();
}

void IntakeRoot::sync()
{
    reactions.sync();
}

bool IntakeRoot::perform(AppCommand command)
{
    if (command != AppCommand::testSpeeds)
        return false;
    speeds.testAllSpeeds();
    return true;
}

void IntakeRoot::tell()
{
    if (changed_)
        changed_();
}

} // namespace tolvane::app
