#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/AutoChain.h"
#include "app/run/DeckSettle.h"
#include "app/run/GoKnob.h"
#include "app/run/OwedDrives.h"
#include "app/run/RewrapDetour.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadQuestions.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunLaunch.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "copy/CopyEngine.h"
#include "copy/CopyJob.h"
#include "foundation/DestinationDrive.h"
#include "planner/OffloadPlanner.h"
#include "records/RunLogger.h"
#include "report/SessionReport.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class OwedPaperFiling;
class PendingStore;
class RenamerModel;
class UserDefaults;
} // namespace tolvane

namespace tolvane::app {

class GoGate;
class RunFinish;
class RunPump;
class RunStop;

// Every outside service the run road reaches.
struct RunServices {
    Clock& clock;
    Scheduler& scheduler;
    Journal& journal;
    MainQueue& main;
    Background& background;
    GlassNotices& notices;
    VolumeFacts& volumes;
    RunHistory& history;
    Notifier& notifier;
    UserDefaults& settings;
    DriveReaders& readers;
    RewrapStaging& rewrap;
    ClipCheck& clipCheck;
    PrintedReport& printedReport;
    RunSync& sync;
    TextSender& text;
    CardEject& eject;
    SessionReportWriter& sessionReport;
    // Where a finished run's papers are kept owed until every drive has them.
    PendingStore& owedPapers;
    // The filing of owed papers, told which record a live run holds so that
    // it never files the papers of a run that is still writing them.
    OwedPaperFiling* owedFiling = nullptr;
};

// The main view's run road, headless: GO and its refusals, the run start
// with its planning, the launch, the event loop over the copy engine's
// events, STOP, the finish with its verdict, papers and records. It builds
// the road's stations and answers each station's hand-offs in one line; its
// public face is what its callers call, grouped by who calls it. Deck
// thread only; work on the drives and the card history runs on Background
// and comes back through MainQueue.
class RootView final : private GateHandoffs,
                       private LaunchHandoffs,
                       private DetourHandoffs,
                       private PumpHandoffs,
                       private FinishHandoffs,
                       private ChainHandoffs,
                       private StopHandoffs {
    // The outside services and the deck's own tools, first: the stations
    // below are made with the deck and hold them.
    RunServices s_;
    RenamerModel& renamer_;
    std::shared_ptr<CopyEngine> localEngine_;
    RunLogger runLogger_;

public:
    RootView(RunServices services, RenamerModel& renamer, std::shared_ptr<CopyEngine> localEngine,
             RunLogger::Ports loggerPorts = RunLogger::Ports::standard());
    ~RootView();
    RootView(const RootView&) = delete;
    RootView& operator=(const RootView&) = delete;

    // ---- the deck's shared models, for every caller ---------------------------------
    // The composition wires them, intake and the windows read and observe
    // them, the deck's snapshot is drawn from them, the tests look at them.
    GoKnob go;
    // The run on the deck, with the run's own facts (its stop cause, copy
    // phase, sweep share, generation, banner wait and rewrap floor).
    RunSession run;
    // What sits on the deck: the card, the lanes, the switches.
    DeckSeats seats;
    // The run road's events; the deck around it listens.
    RoadSignals road;
    // The drives still owed their papers, said on the deck until filed.
    OwedDrives owedDrives;

    // ---- the composition (DeckRoot, DeckWiring, DropletDeck) ---------------------------
    // The questions the run road asks of the deck around it (the card's read
    // speed, the launch's estimate, the folder bank's delivery) go to
    // `answers`, or are answered "none" while it is null.
    void answerWith(RoadQuestions* answers) { questions_.answerWith(answers); }
    // The operator's GO, STOP (intake's too), AUTO and EJECT.
    void goPressed();
    void stopRun();
    void toggleAuto();
    void ejectCard();
    // AUTO's session report.
    void fileSessionReport(qint64 minimum, bool keep);
    // The deck after a run, and after CLEAR (intake's too).
    void settleAfterRun();
    void clearCard();
    // The letter GO would deliver the card under, worked out away from the
    // deck by the plan's own rule (RunLaunch::letterAhead); the main deck's
    // window asks it too.
    void letterAhead(std::optional<std::vector<OffloadPlanner::SurveyEntry>> entries, const QString& sourceName,
                     std::function<void(const QString& letter)> answer);

    // ---- intake (IntakeWiring, KnobReactions, LiveCardWatch) ----------------------------
    void refreshSeatedFreeSpace();
    // A line on the deck's notice glass (amber, 4 s unless said).
    void postNotice(const QString& line, Tone tone = Tone::amber(), double seconds = 4.0);
    // A run task is consuming an engine stream (the tests wait on it too).
    bool runTaskLive() const;
    // AUTO is on (the deck's snapshot and the tests read it too).
    bool autoOn() const;

    // ---- the deck's snapshot (DeckSnapshot), and the tests ------------------------------
    // The run's facts under the names the deck's readers know them by, read
    // only: they change through `run` alone.
    bool startsFresh() const;
    const double& runCopyFrac = run.copyFrac();
    // The knob reached done; the banner waits for the papers.
    const bool& awaitingReportBanner = run.awaitingReportBanner();
    // The suffix the card's folder took on the drives because its name was
    // taken, and the folder it lands in with it.
    const QString& folderSteppedAside = run.folderSteppedAside();
    const QString& folderLandsAs = run.folderLandsAs();

    // ---- the windows (ui), and the tests ----------------------------------------------
    // The seats' fields under the names the windows know them by, read only:
    // what sits on the deck changes through `seats` alone.
    const bool& unwrapOn = seats.unwrap.on();
    const qint64& sessionCards = seats.sessionCards;
    // The header's engine pills.
    using EnginePillValues = RunLaunch::EnginePillValues;
    EnginePillValues enginePills() const;
    // A run's verdict as the machine's lifetime counters take it.
    using RunCount = ::tolvane::app::RunCount;

    // ---- the tests ---------------------------------------------------------------------
    // What sits on the deck, read only.
    const SeatedCard& card = seats.card;
    const SeatedLanes& copies = seats.copies;
    const bool& unknownSentryPending = seats.unknownSentryPending;
    const std::optional<QString>& unknownFormatNote = seats.unknownFormatNote;
    const QString& cardKindWord = seats.cardKindWord;
    const std::set<QString>& copiedCardIDs = seats.copiedCardIDs;
    using StoppedJobSeen = DeckSeats::StoppedJobSeen;
    const std::optional<StoppedJobSeen>& destInterrupted = seats.destInterrupted;
    std::vector<EngineDestination> engineDestinations() const { return seats.engineDestinations(); }
    std::vector<DestinationDrive> seatedCopies() const { return seats.seatedCopies(); }
    // The run's own facts, read only.
    const std::optional<QDateTime>& copyPhaseEndedAt = run.copyPhaseEndedAt();
    // The owed-paper record of the run going now or finishing: claimed from
    // the owed-paper filing at launch and released once the finish has
    // saved, rewritten or removed it. Null when no run holds one.
    QUuid liveOwedPaperID() const { return run.liveOwedID(); }
    const RunLogger& runLogger() const { return runLogger_; }
    // The road's steps, one at a time: a seat's worker has read its drive (a
    // press that waited for it goes on); a card was scanned and seated (the
    // knob arms and a chain may start it); GO's refusals are passed and the
    // run is planned (the gate's hand-off); a job launches (`prepared`, when
    // given, is this job with its lookups made by a worker); the run going
    // now stops hard.
    void seatRead();
    void cardArmed();
    void startRun() override;
    void launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                   std::shared_ptr<RunSession::PreparedJob> prepared = nullptr);
    void cancelEngineRun();
    // The rewrap pass's session folder on COPY 1, while it has one.
    std::optional<QString> rewrapSessionFolder() const;

private:
    // The road's hand-offs, each in one line to the station that answers it,
    // by the role that calls it (the gate's startRun is above).
    // LaunchHandoffs
    bool preflightRewrap() override;
    const std::optional<PendingRewrap>& pendingRewrap() const override;
    std::optional<PendingRewrap> takePendingRewrap() override;
    void letTakesGo() override;
    void stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch) override;
    void letGoRun() override;
    void pump(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job) override;
    // DetourHandoffs
    std::vector<ManifestWriter::Plan> planLiveManifests(const CopyJob& job) override;
    // PumpHandoffs
    void finished(JobResult result) override;
    // FinishHandoffs
    void filePapers(FinishPapersInput input) override;
    // ChainHandoffs
    void pressGo() override;
    // StopHandoffs
    void hardStopRun() override;
    bool endChainByStop() override;
    bool stopRewrap() override;
    // The stations, made with the deck in this order and let go of in the
    // reverse one.
    std::unique_ptr<GoGate> makeGate();
    std::unique_ptr<RunLaunch> makeLaunch();
    std::unique_ptr<RunPump> makePump();
    std::unique_ptr<RunFinish> makeFinish();
    std::unique_ptr<RewrapDetour> makeDetour();
    std::unique_ptr<AutoChain> makeChain();
    std::unique_ptr<RunStop> makeStop();

    // Lives as long as the deck; background work holds it weakly to find out
    // whether the deck is still there when its answer comes back.
    std::shared_ptr<RootView*> alive_;
    RoadQuestionsRelay questions_;
    // The deck after a run, after CLEAR and for the next card.
    DeckSettle settle_{DeckSettle::Deck{go, run, seats, renamer_}, s_.notices};
    // GO and its refusals, with the press it is answering.
    std::unique_ptr<GoGate> gate_;
    // The run's planning and launch, with the owed-paper record it claims
    // and its drives' volumes at launch; made before the finish, which
    // reads them, and let go of after it.
    std::unique_ptr<RunLaunch> launch_;
    // The event loop over the engine's stream of the run going now.
    std::unique_ptr<RunPump> pump_;
    // The deck's half of a run's finish, a stopped run's record and the
    // run's announcement.
    std::unique_ptr<RunFinish> finish_;
    // The UNWRAP detour with its waiting takes, over the deck's knob, run
    // and card above.
    std::unique_ptr<RewrapDetour> rewrapDetour_;
    // AUTO, the next card, eject retries and the session report, with AUTO's
    // own state.
    std::unique_ptr<AutoChain> chain_;
    // STOP and the engine's cancel; made last and let go of first.
    std::unique_ptr<RunStop> stop_;

public:
    // The stations' state under the names the deck's readers know them by,
    // read only: each changes in its station alone. The deck's snapshot
    // reads the first three, the tests the eject's retries, DeckRoot the
    // session's log.
    const bool& rewrapActive = rewrapDetour_->active();
    const bool& autoChain = chain_->state().autoChain;
    const bool& autoStartPending = chain_->state().autoStartPending;
    const bool& ejectRetrying = chain_->state().ejectRetrying;
    const std::vector<SessionRun>& sessionLog = chain_->state().sessionLog;
};

} // namespace tolvane::app
