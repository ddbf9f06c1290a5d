#pragma once
#include "app/run/RunPapers.h"
#include "proofs/OwedPaperFiling.h"
#include "proofs/PendingPaper.h"
#include "app/base/AppCommand.h"
#include "app/base/DeckState.h"
#include "app/run/ClearAll.h"
#include "app/run/DeckUndo.h"
#include "app/run/DeckViewState.h"
#include "app/run/GlassNoticeLine.h"
#include "app/run/KdeConnectTextSender.h"
#include "app/run/LaterServices.h"
#include "app/run/PatrolController.h"
#include "app/run/ProveController.h"
#include "app/run/RootView.h"
#include "app/run/RunClipCheck.h"
#include "app/run/WholeDriveAlert.h"
#include "app/picons/DeckPicons.h"

#include <functional>
#include <memory>

namespace tolvane::app {
class DriveIntake;
}
namespace tolvane::app::deck {
struct DeckSnapshot;
}
namespace tolvane::app::lanes {
struct DriveReading;
}

namespace tolvane::app {

// The deck window's models put together once and kept as long as the deck:
// the run road (RootView), the notice line it speaks through, the deck's own
// readouts, its undo steps, CLEAR ALL and the whole-drive alert. The services
// of later subsystems stand in with their do-nothing versions. A run that
// begins takes away every undo step of the set-up.
// GO quiets the drive readers of this deck: the patrol is cancelled and a
// prove pass abandoned with its verdict. The learn walk is not on this deck.
class DeckDriveReaders final : public DriveReaders {
public:
    DeckDriveReaders(PatrolController& patrol, ProveController& prove) : patrol_(patrol), prove_(prove) {}
    void cancelLearnWalk() override {}
    void cancelPatrol() override { patrol_.cancel(); }
    void abandonProve() override
    {
        prove_.stop(true);
        prove_.clearVerdict();
    }

private:
    PatrolController& patrol_;
    ProveController& prove_;
};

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
        // The clip check of delivered copies; none for this machine's own
        // (the FFmpeg programs and libraries, the process's read activity).
        ClipCheck* clipCheck = nullptr;
        // The picon rungs' programs; none for this machine's own.
        std::optional<PiconTools> piconTools = std::nullopt;
        // Where the picon ladders and hover probes run; none for a pool of
        // their own, so pictures never count as the deck's own work.
        Background* piconBackground = nullptr;
        // The rewrap engine as the run road reaches it; none for this
        // machine's own (the FFmpeg programs, the process-wide stop).
        RewrapStaging* rewrap = nullptr;
        // The verdict text through KDE Connect: withheld on a harness run,
        // and how long one call of its program may take.
        KdeConnectTextSender::Setup texting = {};
    };
    DeckRoot(Machine machine, RenamerModel& renamer, std::shared_ptr<CopyEngine> engine,
             WholeDriveAlert::Intake intake = {});
    ~DeckRoot();
    DeckRoot(const DeckRoot&) = delete;
    DeckRoot& operator=(const DeckRoot&) = delete;

    // A command of the menus, the keys or the knob. False when its
    // subsystem is not on this deck (choosing the source and the drives,
    // which the window does with its file dialogs).
    bool perform(AppCommand command);
    // A seated drive was read again: its seat takes what changed (a drive
    // gone is marked missing, one still there its new room). True when a
    // seat changed.
    bool driveRead(const lanes::DriveReading& reading);

    // The deck's drive intake, for the speed tests and the stops of a
    // cleared slot; none until the program hands it in.
    DriveIntake* driveIntake = nullptr;
    // What completes the deck's snapshot with what the card side and the
    // intake hold (the card's measured read speed, its kind …), as the deck
    // shows it: the run's estimate at launch is the one shown before GO.
    void completeSnapshotWith(std::function<void(deck::DeckSnapshot&)> fill) { completeSnapshot_ = std::move(fill); }
    // The deck's answers to the run road's questions: the card's measured
    // read speed, the launch's estimate and a RESUME's want of room from the
    // deck as it is shown; no folder bank here (the wiring that knows the
    // bank answers that too).
    class Answers : public RoadQuestions {
    public:
        Answers(DeckRoot& root, RenamerModel& renamer, UserDefaults& settings, Clock& clock)
            : root_(root), renamer_(renamer), settings_(settings), clock_(clock)
        {
        }
        std::optional<double> cardReadSpeed() override;
        LaunchEstimate launchEstimate() override;
        std::optional<QString> resumeRoomRefusal() override;

    private:
        DeckRoot& root_;
        RenamerModel& renamer_;
        UserDefaults& settings_;
        Clock& clock_;
    };
    const Answers& answers() const { return answers_; }
    // What shows the last run's report in the file manager (Open Reports
    // Folder); none: the command does nothing.
    void revealReportsWith(FileRevealer* revealer) { revealer_ = revealer; }
    // The CLEAR key held: CLEAR ALL when it has something to do; never while
    // the knob runs.
    void clearKeyHeld();

    // Tells the menus' deck state what the deck holds now: whether a card is
    // seated and the volume holding it, and whether a run goes. The volume is
    // looked up again whenever the card changes, also from one card straight
    // to another. volumeOf gives the mount holding a folder, none when unknown.
    void syncDeckState(DeckState& state, const std::function<std::optional<QString>(const QString&)>& volumeOf);

    // The deck view's measured height: the window fits itself to it. Only a
    // change is written.
    void deckMeasured(double height);

    // What the undo steps of CLEAR ALL are filed under.
    const void* undoTarget() const { return this; }

    GlassNoticeLine notices;
    DeckViewState view;
    DeckUndo undo;
    // The patrol and prove passes of the seated drives.
    PatrolController patrol;
    ProveController prove;

private:
    void clearDestinations(const std::vector<int>& slotIndexes);
    void testAllSpeeds();
    Scheduler& scheduler_;
    Scheduler::Token speedRound_;
    std::vector<int> speedQueue_;
    DeckDriveReaders readers_;
    std::unique_ptr<RewrapStaging> ownRewrap_;
    RewrapStaging& rewrap_;
    std::unique_ptr<ClipCheck> ownClipCheck_;
    ClipCheck& clipCheck_;
    RunPapers printed_;
    NoRunSync sync_;
    PrintedSessionReport sessionReport_;
    PendingStore owedPapers_;
    // The owed papers are filed on a thread of their own, which keeps its
    // own count of the checks it runs.
    ScanwiseActivity owedActivity_;
public:
    // The clip check the run road, the owed papers and the quit guard use.
    ClipCheck& clipCheck() const { return clipCheck_; }
    // The verdict's text sender and the journal, for the report panel's test text.
    TextSender& textSender() { return text_; }
    // Waits, at most `limit`, for the texts handed in so far (at quit).
    bool textsDrainFor(std::chrono::milliseconds limit) { return text_.drainFor(limit); }
    Journal& journal() const { return journal_; }

private:
    Answers answers_;
    Journal& journal_;
    KdeConnectTextSender text_;
    // The card the deck state was last told about: its identity and root.
    std::optional<std::pair<QUuid, std::optional<QString>>> syncedCard_;

public:
    // Files the papers finished runs still owe, with the same writers as a
    // run's finish, when their drives are back; the run going now holds its
    // own record and is never filed here. Its rounds run away from the deck
    // (OwedPaperRounds): at the deck's first showing and after every mount.
    OwedPaperFiling owedFiling;
    RootView deck;
    ClearAll clearAll;
    WholeDriveAlert wholeDrive;

private:
    std::function<void(deck::DeckSnapshot&)> completeSnapshot_;
    FileRevealer* revealer_ = nullptr;
    std::unique_ptr<Background> ownPiconPool_;

public:
    // The picons of the seated card and the hover lines of its clips.
    DeckPicons picons;
};

} // namespace tolvane::app
