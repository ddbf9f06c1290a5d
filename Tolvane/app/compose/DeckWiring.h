#pragma once

#include "app/compose/DeckRoot.h"
#include "app/compose/IntakeRoot.h"
#include "app/deck/DeckCardSide.h"
#include "app/deck/LaneActions.h"
#include "app/intake/CardHistoryCheck.h"
#include "app/intake/CardIntake.h"
#include "app/intake/DriveIntake.h"
#include "app/intake/MemoraLearner.h"
#include "app/run/DeckStartUp.h"
#include "app/run/OwedPaperRounds.h"
#include "app/sync/MemoraNotes.h"
#include "devices/CardWatcher.h"

#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tolvane {
class CopyEngine;
class FileLedger;
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app::deck {
struct DeckSnapshot;
}

namespace tolvane::app {

class CopyActivity;

// The deck's models wired to each other, kept as long as the deck: the run
// road with the card road and the drives' seating, the card's profile, its
// card-history check and the learn walks, the knob's hold on the picons, the
// whole-drive alert, the papers owed to drives that were away and the deck's
// first showing, and the lanes' actions. The windows draw these models and
// hand their presses back; nothing here knows a window. changed is told
// whenever something the deck shows moved.
class DeckWiring {
public:
    // What stands in for the machine's own probes and checks; the system's
    // own where empty.
    struct Probes {
        std::optional<CardIntake::Probes> card;
        std::optional<DriveIntake::Probes> drives;
        // The seat-time write test of a drive.
        std::optional<DriveIntake::Limits> driveLimits;
        std::optional<CardHistoryCheck::Services> historyCheck;
        std::optional<MemoraLearner::Services> learner;
        // The card's unknown-format check (files, card root); the machine's
        // own (ffprobe) when empty.
        std::function<std::optional<UnknownFormatFinding>(const QStringList&, const std::optional<QString>&)>
            unknownFormats;
        // The machine's mount table (the card watcher); its own when none.
        std::unique_ptr<CardWatcher> cardWatcher;
    };
    DeckWiring(DeckRoot::Machine machine, RenamerModel& naming, std::shared_ptr<CopyEngine> engine, FileLedger& ledger,
               CopyActivity* copyActivity, Probes probes, std::function<void()> changed);
    ~DeckWiring();
    DeckWiring(const DeckWiring&) = delete;
    DeckWiring& operator=(const DeckWiring&) = delete;

    // Completes the deck's snapshot with what the card road, the card side,
    // the drives' review and the intake's reactions hold.
    void fillSnapshot(deck::DeckSnapshot& s) const;
    // The card's unknown-format check as the run road reads it.
    void followFormatCheck();
    // The card road's walk as the deck's readouts and the whole-drive alert
    // read it.
    void followScan();
    // Where the folder bank's folders stand and where a run delivers the
    // card: folderNaming names the card's folder on a drive; folderTag is the
    // tag the bank's folders carry while tagged (none when unset).
    void wireFolders(RenamerModel& folderNaming, std::function<std::optional<QString>()> folderTag);

private:
    // The deck root's answers to the run road's questions, and the folder
    // bank's delivery once wireFolders has said where the folders stand.
    class WiringAnswers final : public DeckRoot::Answers {
    public:
        WiringAnswers(const DeckRoot::Answers& root, DeckWiring& wiring) : DeckRoot::Answers(root), wiring_(wiring) {}
        std::optional<BankDelivery> bankDelivery(const QString& drive) override;
        // The card's folder on a drive, as the folder model names it.
        std::function<QString(const QString& drive)> folderBase;

    private:
        DeckWiring& wiring_;
    };
    WholeDriveAlert::Intake wholeDriveIntake();
    void cardWordsChanged();
    void hookCardRoad();
    void hookOwedPapers(MainQueue& main);
    void hookLanes(DeckRoot::Machine& machine);

    RenamerModel& naming_;
    UserDefaults& settings_;
    std::function<void()> changed_;
    // The card the profile was last worked out for.
    std::optional<QUuid> profiledCard_;
    bool wasScanning_ = false;

public:
    DeckRoot root;

private:
    WiringAnswers answers_;

public:
    // The papers owed to drives that were away, filed when they are back.
    std::unique_ptr<OwedPaperRounds> owedRounds;
    // Lives as long as the wiring: work posted back from the owed-paper
    // filing's thread finds out through it whether the deck is still there.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // The card road and drive seating with the live card watch, the review
    // of seated drives, the deck's reactions and sounds.
    std::unique_ptr<IntakeRoot> intakeRoot;
    IntakeWiring* intake = nullptr;
    // The card's profile, its card-history check and the learn walks.
    std::unique_ptr<deck::DeckCardSide> cardSide;
    // What the deck does when it first shows: the mount watch, the owed
    // papers' first round, the settling of the launch.
    std::unique_ptr<CardVolumeWatch> volumeWatch;
    std::unique_ptr<DeckStartUp> startUp;
    std::unique_ptr<deck::LaneActions> lanes;
};

} // namespace tolvane::app
