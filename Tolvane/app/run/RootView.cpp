/*
 * Builds the stations of the deck's run road and then passes calls between them. Each station gets
 * the services it needs, the deck's shared models, and the deck itself as the interface for its
 * hand-offs. A run goes from the gate through startRun to the launch, through pump to the event
 * loop, through finished to the finish, and through filePapers to a worker. Stations that need
 * each other, such as the launch and the rewrap detour, meet only through these forwards. A
 * forward works only once the constructor has made the station that answers it.
 */
#include "app/run/RootView.h"

#include "app/run/DeckRules.h"
#include "app/run/FinishPapers.h"
#include "app/run/GoGate.h"
#include "app/run/RunFinish.h"
#include "app/run/RunPump.h"
#include "app/run/RunStop.h"

#include <utility>

namespace tolvane::app {

// Members are made in the order the header declares them, whatever this list says: services and
// logger, then the shared models, then the stations. Each make function reads members declared
// above its own station, so moving a declaration in the header can hand a station something not
// yet built. The localEngine argument is empty after the move, which is why the make functions use
// localEngine_. A station's constructor may keep the deck reference but must not call a hand-off
// through it yet: the gate is made while launch_ does not exist.
RootView::RootView(RunServices services, RenamerModel& renamer, std::shared_ptr<CopyEngine> localEngine,
                   RunLogger::Ports loggerPorts)
    : s_(services),
      renamer_(renamer),
      localEngine_(std::move(localEngine)),
      runLogger_(std::move(loggerPorts)),
      run(services.clock, services.background, services.owedFiling),
      alive_(std::make_shared<RootView*>(this)),
      gate_(makeGate()),
      launch_(makeLaunch()),
      pump_(makePump()),
      finish_(makeFinish()),
      rewrapDetour_(makeDetour()),
      chain_(makeChain()),
      stop_(makeStop())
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

// The stations, each made with the deck's shared models, its own ports and
// the road's hand-offs, which this deck implements below.

std::unique_ptr<GoGate> RootView::makeGate()
{
    // The braces here and in the other make functions fill Ports and Deck by position, so a field
    // added to a station's struct needs its value at the same place in this list.
    return std::make_unique<GoGate>(GoGate::Ports{s_.main, s_.background, s_.volumes, s_.readers, s_.notices},
                                    GoGate::Deck{go, seats, run, questions_, road, *this});
}

std::unique_ptr<RunLaunch> RootView::makeLaunch()
{
    // The engine pointer is copied, not moved: the launch, the detour and STOP all share this one
    // local engine.
    return std::make_unique<RunLaunch>(
        RunLaunch::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.settings,
                         s_.notices},
        RunLaunch::Deck{go, run, seats, runLogger_, renamer_, road, questions_, *this}, localEngine_);
}

std::unique_ptr<RunPump> RootView::makePump()
{
    // The pump is given no engine of its own; the one to listen to arrives with each run, through
    // the pump hand-off below.
    return std::make_unique<RunPump>(RunPump::Ports{s_.clock, s_.scheduler, s_.journal, s_.main, s_.background,
                                                    s_.notices, s_.volumes, s_.history},
                                     RunPump::Deck{go, run, seats, runLogger_, road, *this});
}

std::unique_ptr<RunFinish> RootView::makeFinish()
{
    // The finish gets no engine either. It works from the JobResult that the pump hands over
    // through finished.
    return std::make_unique<RunFinish>(
        RunFinish::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.notifier,
                         s_.settings, s_.clipCheck, s_.printedReport, s_.owedPapers, s_.notices, s_.text},
        RunFinish::Deck{go, run, seats, renamer_, runLogger_, road, *this});
}

std::unique_ptr<RewrapDetour> RootView::makeDetour()
{
    // The detour is lent seats.card alone, where the other stations take the whole of seats. The
    // deck's rewrapActive refers into this station, so rewrapDetour_ must keep the same object for
    // the deck's whole life.
    return std::make_unique<RewrapDetour>(RewrapDetour::Services{s_.clock, s_.journal, s_.main, s_.background,
                                                                 s_.volumes, s_.history, s_.rewrap, s_.notices},
                                          RewrapDetour::Deck{go, run, seats.card, road, questions_, *this},
                                          localEngine_);
}

std::unique_ptr<AutoChain> RootView::makeChain()
{
    // The deck's autoChain, autoStartPending, ejectRetrying and sessionLog are references into
    // this station's state, so chain_ must not be replaced once the deck is made.
    return std::make_unique<AutoChain>(AutoChainDeck{go, run, seats, road, *this, settle_},
                                       AutoChainServices{s_.settings, s_.journal, s_.scheduler, s_.main,
                                                         s_.background, s_.volumes, s_.eject, s_.sessionReport,
                                                         renamer_, s_.notices});
}

std::unique_ptr<RunStop> RootView::makeStop()
{
    // STOP and the chain hold the same settle_, which is declared ahead of the stations so that it
    // exists by now.
    return std::make_unique<RunStop>(RunStop::Ports{s_.journal, s_.notices, s_.clipCheck, s_.rewrap},
                                     RunStop::Deck{go, run, seats, road, *this, settle_}, localEngine_);
}

// Defined here and not in the header, because the header only forward-declares GoGate, RunPump,
// RunFinish and RunStop, and their unique_ptrs need the full types to delete them.
RootView::~RootView()
{
    alive_.reset();
    // Closed in the body, while every member still stands. The members then go in reverse order,
    // finish_ before pump_, so a result arriving in between would reach finished with no finish
    // behind it.
    pump_->close();
}

bool RootView::runTaskLive() const
{
    return pump_->live();
}

// ---- GO ----------------------------------------------------------------------

bool RootView::startsFresh() const
{
    return DeckRules::startsFresh(seats, run);
}

void RootView::refreshSeatedFreeSpace()
{
    seats.refreshSeatedFreeSpace(s_.volumes, s_.main, s_.background);
}

void RootView::goPressed()
{
    // AUTO's press comes in through pressGo and takes this same way, so the gate's refusals apply
    // to it as they do to the operator's.
    gate_->goPressed();
}

void RootView::seatRead()
{
    // Both stations are told of every read, the gate first, and each decides for itself whether it
    // was waiting. The constructor also hooks this up to the lanes' reads.
    gate_->seatRead();
    launch_->seatRead();
}

// ---- run start and launch -----------------------------------------------------

void RootView::letterAhead(std::optional<std::vector<OffloadPlanner::SurveyEntry>> entries, const QString& sourceName,
                           std::function<void(const QString& letter)> answer)
{
    launch_->letterAhead(std::move(entries), sourceName, std::move(answer));
}

void RootView::launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                         std::shared_ptr<RunSession::PreparedJob> prepared)
{
    // A null prepared is allowed and is passed on as it is.
    launch_->launchJob(std::move(job), std::move(engine), std::move(prepared));
}

RootView::EnginePillValues RootView::enginePills() const
{
    return launch_->enginePills();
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
    stop_->cancelEngineRun();
}

void RootView::stopRun()
{
    stop_->stopRun();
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

void RootView::fileSessionReport(qint64 minimum, bool keep)
{
    chain_->fileSessionReport(minimum, keep);
}

// ---- eject and clear -------------------------------------------------------------------

void RootView::ejectCard()
{
    chain_->ejectCard();
}

void RootView::settleAfterRun()
{
    // No station stands between: this is the settle_ that the chain and STOP hold too, so every
    // caller works on the same one.
    settle_.afterRun();
}

void RootView::clearCard()
{
    settle_.clear();
}

// ---- the road's hand-offs, station to station, by the role that calls each (RoadHandoffs) ----

// GateHandoffs
void RootView::startRun() { launch_->startRun(); }

// LaunchHandoffs
bool RootView::preflightRewrap() { return rewrapDetour_->preflightRewrap(); }
// Hands on a reference to what the detour holds, for looking only; takePendingRewrap gives the
// caller a value of its own.
const std::optional<PendingRewrap>& RootView::pendingRewrap() const { return rewrapDetour_->pending(); }
std::optional<PendingRewrap> RootView::takePendingRewrap() { return rewrapDetour_->takePending(); }
void RootView::letTakesGo() { rewrapDetour_->letTakesGo(); }
void RootView::stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch)
{
    // The job travels with the way to launch it, so the detour can call launch with a job later
    // without knowing the launch station.
    rewrapDetour_->stageRewrap(std::move(pending), std::move(job), std::move(launch));
}
void RootView::letGoRun() { pump_->letGo(); }
void RootView::pump(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job)
{
    pump_->launch(runID, std::move(engine), std::move(job));
}

// DetourHandoffs
std::vector<ManifestWriter::Plan> RootView::planLiveManifests(const CopyJob& job)
{
    // Here the detour calls back into the launch, the opposite direction to the hand-offs above.
    return launch_->planLiveManifests(job);
}

// PumpHandoffs
void RootView::finished(JobResult result) { finish_->settle(std::move(result)); }

// FinishHandoffs. Drive work never runs on the deck's thread: the close-off
// of the live manifests, the hash lists and the receipts go to a worker,
// which posts what it wrote back to the deck.
void RootView::filePapers(FinishPapersInput input)
{
    // The lambda owns its input and does not capture the deck, so the filing touches nothing of
    // the deck through it. It is mutable because a captured value is otherwise const and could not
    // be moved on into file.
    s_.background.start([input = std::move(input)]() mutable { FinishPapers::file(std::move(input)); });
}

// ChainHandoffs
void RootView::pressGo() { gate_->goPressed(); }

// StopHandoffs
void RootView::hardStopRun() { pump_->hardStop(); }
bool RootView::endChainByStop() { return chain_->endedByStop(); }
bool RootView::stopRewrap() { return rewrapDetour_->stopRewrap(); }

} // namespace tolvane::app
