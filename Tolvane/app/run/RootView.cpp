#include "app/run/RootView.h"

#include "foundation/SettingsKeys.h"
#include "recognition/CardProfile.h"

#include "history/Ledger.h"
#include "sync/MemoraDeviceProbe.h"

#include "app/run/AfterRunCheck.h"
#include "app/run/DeckRules.h"
#include "app/run/FinishPapers.h"
#include "app/run/RunPump.h"
#include "app/words/RunPhrases.h"
#include "clipcheck/ScreeningFacts.h"
#include "clipcheck/TreeVerify.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "history/MacIdentity.h"
#include "papers/MHLRun.h"
#include "papers/Receipt.h"
#include "papers/ReportHeader.h"
#include "papers/RunVerdictWords.h"
#include "records/RunVerdicts.h"
#include "recognition/CaptureTime.h"
#include "proofs/PendingPaper.h"
#include "report/ReportSeal.h"


#include <algorithm>

namespace tolvane::app {

RootView::RootView(RunServices services, RenamerModel& renamer, std::shared_ptr<CopyEngine> localEngine,
                   RunLogger::Ports loggerPorts)
    : s_(services),
      renamer_(renamer),
      localEngine_(std::move(localEngine)),
      runLogger_(std::move(loggerPorts)),
      run(services.clock, services.background),
      alive_(std::make_shared<RootView*>(this)),
      gate_(makeGate()),
      launch_(makeLaunch()),
      pump_(makePump()),
      finish_(makeFinish()),
      rewrapDetour_(makeDetour()),
      chain_(makeChain())
{
    // The deck says which drives are owed their papers until they are filed.
    road.papersOwed.connect(
        [this](const QUuid& record, const std::vector<QString>& drives) { owedDrives.owed(record, drives); });
    // The knob's remaining-time estimate runs on the deck's clock.
    go.setClock(&s_.clock);
    // A press waiting for a seat still reading its drive goes on once a
    // lane's seat has read it.
    seats.observeLaneReads([this] { seatRead(); });
}

std::unique_ptr<AutoChain> RootView::makeChain()
{
    return std::make_unique<AutoChain>(
        AutoChainDeck{go, run, seats, road},
        AutoChainServices{s_.settings, s_.journal, s_.scheduler, s_.main, s_.background, s_.volumes, s_.eject,
                          s_.sessionReport, renamer_},
        AutoChainHands{
            .pressGo = [this] { goPressed(); },
            .seatedCopies = [this] { return seatedCopies(); },
            .notice = [this](const QString& line) { notice(line); },
            .clearDeck = [this](bool settle, bool forNextCard) { clearDeck(settle, forNextCard); },
        });
}

std::unique_ptr<GoGate> RootView::makeGate()
{
    return std::make_unique<GoGate>(
        GoGate::Ports{s_.main, s_.background, s_.volumes, s_.readers},
        GoGate::Deck{go, seats.copies},
        GoGate::Hands{
            .notice = [this](const QString& line) { notice(line); },
            .hasSource = [this] { return hasSource(); },
            .seatedCopies = [this] { return seatedCopies(); },
            .refreshSeatedFreeSpace = [this] { refreshSeatedFreeSpace(); },
            .startsFresh = [this] { return startsFresh(); },
            .roomlessDestination = [this] { return roomlessDestination(); },
            .startRun = [this] { startRun(); },
        });
}

std::unique_ptr<RunLaunch> RootView::makeLaunch()
{
    return std::make_unique<RunLaunch>(
        RunLaunch::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.settings,
                         s_.owedFiling},
        RunLaunch::Deck{go, run, seats, runLogger_, renamer_, road, questions_},
        RunLaunch::Hands{
            .notice = [this](const QString& line) { notice(line); },
            .engineDestinations = [this] { return engineDestinations(); },
            .seatedInterruptedJob = [this] { return seatedInterruptedJob(); },
            .startsFresh = [this] { return startsFresh(); },
            .preflightRewrap = [this] { return preflightRewrap(); },
            .stageRewrap =
                [this](PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch) {
                    stageRewrap(std::move(pending), std::move(job), std::move(launch));
                },
            .pendingRewrap = [this]() -> const std::optional<PendingRewrap>& { return rewrapDetour_->pending(); },
            .takePendingRewrap = [this] { return rewrapDetour_->takePending(); },
            .letTakesGo = [this] { rewrapDetour_->letTakesGo(); },
            .autoOn = [this] { return autoOn(); },
            .noteFolderSteppedAside =
                [this](const CopyJob& job, const QString& suffix) { noteFolderSteppedAside(job, suffix); },
            .clearFolderSteppedAside = [this] { clearFolderSteppedAside(); },
            .letGoRun = [this] { pump_->letGo(); },
            .pump = [this](qint64 runID, std::shared_ptr<CopyEngine> engine,
                           CopyJob job) { pump_->launch(runID, std::move(engine), std::move(job)); },
        },
        localEngine_);
}

std::unique_ptr<RunPump> RootView::makePump()
{
    return std::make_unique<RunPump>(
        RunPump::Ports{s_.clock, s_.scheduler, s_.journal, s_.main, s_.background, s_.notices, s_.volumes,
                       s_.history},
        RunPump::Deck{go, run, seats, runLogger_, road},
        RunPump::Hands{
            .finished = [this](JobResult result) { handleFinished(std::move(result)); },
            .recordStopped = [this](const CopyJob& job) { finish_->recordStoppedRun(job); },
            .clearRewrapSession = [this] { clearRewrapSession(); },
            .releaseOwedPapers = [this] { launch_->releaseOwedPapers(run.liveOwedID); },
            .seatedCopies = [this] { return seatedCopies(); },
        });
}

std::unique_ptr<RunFinish> RootView::makeFinish()
{
    return std::make_unique<RunFinish>(
        RunFinish::Ports{s_.clock, s_.scheduler, s_.journal, s_.main, s_.background, s_.volumes, s_.history,
                         s_.notifier, s_.settings, s_.clipCheck, s_.printedReport, s_.owedPapers, s_.notices, s_.text},
        RunFinish::Deck{go, run, seats, renamer_, runLogger_, road},
        RunFinish::Hands{
            .claimOwedPapers = [this] { launch_->claimOwedPapers(); },
            .releaseOwedPapers = [this](const QUuid& id) { launch_->releaseOwedPapers(id); },
            .seatedCopies = [this] { return seatedCopies(); },
            // Drive work never runs on the deck's thread: the close-off of the
            // live manifests, the hash lists and the receipts go to a worker,
            // which posts what it wrote back to the deck.
            .filePapers =
                [this](FinishPapersInput input) {
                    s_.background.start(
                        [input = std::move(input)]() mutable { FinishPapers::file(std::move(input)); });
                },
            .checkEnded =
                [this](const QUuid& id, bool papersStillOwed) {
                    launch_->releaseOwedPapers(id);
                    if (papersStillOwed)
                        road.owedPapersFreed.tell();
                },
            .notice = [this](const QString& line) { notice(line); },
            .jobNamesOn = [this] { return jobNamesOn(); },
            .jobClient = [this] { return jobClient(); },
            .jobProject = [this] { return jobProject(); },
            .clearRewrapSession = [this] { clearRewrapSession(); },
            .autoAfterRun = [this] { chain_->autoAfterRun(0); },
        });
}

std::unique_ptr<RewrapDetour> RootView::makeDetour()
{
    return std::make_unique<RewrapDetour>(
        RewrapDetour::Services{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.rewrap},
        RewrapDetour::Deck{go, run, seats.card, road, questions_},
        RewrapDetour::Hands{
            [this](const QString& line) { postNotice(line); },
            [this](const CopyJob& job, const std::vector<EngineFileResult>& results) {
                finish_->recordStoppedRun(job, results);
            },
            [this](const CopyJob& job) { return launch_->planLiveManifests(job); },
        },
        localEngine_);
}

RootView::~RootView()
{
    alive_.reset();
    pump_->close();
}

bool RootView::runTaskLive() const
{
    return pump_->live();
}

void RootView::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

// ---- GO ----------------------------------------------------------------------

bool RootView::startsFresh() const
{
    return seats.startsFresh(bool(run.result.get()), run.job().has_value(), run.jobCardID.get());
}

void RootView::refreshSeatedFreeSpace()
{
    seats.refreshSeatedFreeSpace(s_.volumes, s_.main, s_.background);
}

void RootView::goPressed()
{
    gate_->goPressed();
}

void RootView::goFoldersResolved(const QUuid& press, const std::vector<QString>& seated, const QStringList& folders,
                                 const std::vector<std::optional<DriveIdentity>>& found)
{
    gate_->goFoldersResolved(press, seated, folders, found);
}

void RootView::seatRead()
{
    gate_->seatRead();
    launch_->seatRead();
}

// ---- run start and launch -----------------------------------------------------

void RootView::startRun()
{
    launch_->startRun();
}

void RootView::letterAhead(std::optional<std::vector<OffloadPlanner::SurveyEntry>> entries, const QString& sourceName,
                           std::function<void(const QString& letter)> answer)
{
    launch_->letterAhead(std::move(entries), sourceName, std::move(answer));
}

QString RootView::runCardName() const
{
    return launch_->runCardName();
}

bool RootView::jobNamesOn() const
{
    return launch_->jobNamesOn();
}

QString RootView::jobClient() const
{
    return launch_->jobClient();
}

QString RootView::jobProject() const
{
    return launch_->jobProject();
}

RootView::DriveFacts RootView::readDriveFacts(const VolumeFacts& volumes,
                                              const std::vector<EngineDestination>& destinations)
{
    return RunLaunch::readDriveFacts(volumes, destinations);
}

bool RootView::jobLacksRoom(const CopyJob& job, const DriveFacts& facts) const
{
    return launch_->jobLacksRoom(job, facts);
}

std::optional<QString> RootView::fat32Refusal(const CopyJob& job, const DriveFacts& facts)
{
    return launch_->fat32Refusal(job, facts);
}

void RootView::launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                         std::shared_ptr<RunSession::PreparedJob> prepared)
{
    launch_->launchJob(std::move(job), std::move(engine), std::move(prepared));
}

HashKind RootView::engineHashKind() const
{
    return launch_->engineHashKind();
}

RootView::EnginePillValues RootView::enginePills() const
{
    return launch_->enginePills();
}

void RootView::handleFinished(JobResult result)
{
    finish_->settle(std::move(result));
}

bool RootView::preflightRewrap()
{
    return rewrapDetour_->preflightRewrap();
}

void RootView::stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch)
{
    rewrapDetour_->stageRewrap(std::move(pending), std::move(job), std::move(launch));
}

void RootView::clearRewrapSession()
{
    rewrapDetour_->clearRewrapSession();
}

std::optional<QString> RootView::rewrapSessionFolder() const
{
    return rewrapDetour_->rewrapSessionFolder();
}

void RootView::postNotice(const QString& line, Tone tone, double seconds)
{
    s_.notices.post(line, tone, seconds);
}

// ---- STOP --------------------------------------------------------------------------------

void RootView::cancelEngineRun()
{
    pump_->hardStop();
    if (localEngine_)
        localEngine_->cancel();
}

void RootView::stopRun()
{
    // A start still waiting on its drives' answers is called off.
    launch_->callOffPlan();
    gate_->callOff();
    chain_->stopPressed();
    // Between runs STOP also ends the clip checks still reading the drives;
    // each one still files what it got through.
    if (go.state() != GoState::running && s_.clipCheck.activity().count() > 0) {
        s_.clipCheck.activity().cancelAll();
        s_.notices.post(QString::fromUtf16(ScreeningWords::deepWord) + QStringLiteral(" STOPPED"), Tone::amber(), 4.0);
        s_.journal.line(QStringLiteral("SCANWISE · stopped by STOP"));
    }
    if (chain_->endedByStop() && go.state() != GoState::running) {
        s_.notices.post(QStringLiteral("AUTO STOPPED"), Tone::amber(), 1.5);
        return;
    }
    if (go.state() == GoState::running && go.phaseWord() == u"PLANNING") {
        go.reset();
        if (seats.card)
            go.arm();
        return;
    }
    // A rewrap pass ends at once: its staging copy, its rewraps and its
    // landings stop, and what already lies on the drives is recorded.
    rewrapDetour_->cancelRewrap();
    const bool hard =
        go.state() != GoState::running || !run.stopKeepsLanded || run.stopRequested || rewrapDetour_->active();
    if (hard) {
        cancelEngineRun();
    } else {
        run.stopRequested = true;
        if (auto* local = dynamic_cast<LocalCopyEngine*>(localEngine_.get()))
            local->softStop();
    }
    s_.rewrap.stopAll();
    switch (go.state()) {
    case GoState::error: break;
    case GoState::done: settleAfterRun(); break;
    case GoState::running: go.setPhaseWord(QStringLiteral("STOPPING")); break;
    case GoState::rest:
    case GoState::armed: go.reset(); break;
    }
}

// ---- AUTO ------------------------------------------------------------------------------

bool RootView::autoOn() const
{
    return chain_->autoOn();
}

void RootView::toggleAuto()
{
    chain_->toggleAuto();
}

void RootView::cardArmed()
{
    chain_->cardArmed();
}

void RootView::scheduleAutoStart()
{
    chain_->scheduleAutoStart();
}

void RootView::fileSessionReportWhenReady()
{
    chain_->fileSessionReportWhenReady();
}

void RootView::fileSessionReport(qint64 minimum, bool keep)
{
    chain_->fileSessionReport(minimum, keep);
}

// ---- eject and clear -------------------------------------------------------------------

void RootView::ejectCard()
{
    chain_->ejectCard();
}

void RootView::ejectCard(EjectRequest request)
{
    chain_->ejectCard(std::move(request));
}

void RootView::clearDeck(bool settle, bool forNextCard)
{
    if (forNextCard) {
        // The chain clears the deck for the next card: the card leaves, the
        // naming moves on and the knob rests.
        seats.card.reset();
        renamer_.advanceCard();
        ++seats.sessionCards;
        go.reset();
        return;
    }
    if (!settle) {
        run.doneCardName.clear();
        run.reset();
        clearFolderSteppedAside();
        seats.card.reset();
        go.reset();
        return;
    }
    if (seats.card)
        run.doneCardName = seats.card->name;
    seats.card.reset();
}

void RootView::noteFolderSteppedAside(const CopyJob& job, const QString& suffix)
{
    folderSteppedAside = suffix;
    folderLandsAs = OffloadPlanner::steppedAsideFolder(job, suffix).value_or(QString());
}

void RootView::clearFolderSteppedAside()
{
    folderSteppedAside.clear();
    folderLandsAs.clear();
}

void RootView::settleAfterRun()
{
    if (go.state() == GoState::done) {
        if (!doneRunWasCopyClone) {
            renamer_.advanceCard();
            ++seats.sessionCards;
        }
        run.doneRunWasCopyClone = false;
        go.reset();
    } else if (go.state() == GoState::error) {
        // A flagged run that delivered files wore the letter: the knob
        // settles for another card, which takes the next one. GO again on
        // the same card never settles, and keeps the letter.
        if (renamer_.reelUsed() && *renamer_.reelUsed() == renamer_.alpha())
            renamer_.advanceCard();
        run.reset();
        clearFolderSteppedAside();
        go.reset();
    }
}

void RootView::clearCard()
{
    if (go.state() == GoState::running) {
        s_.notices.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
        return;
    }
    settleAfterRun();
    run.reset();
    clearFolderSteppedAside();
    run.doneCardName.clear();
    seats.card.reset();
    go.reset();
}

} // namespace tolvane::app
