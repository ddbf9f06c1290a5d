#pragma once
#include "app/run/FinishPapersInput.h"
#include "app/run/RunRoad.h"
#include "copy/CopyEngine.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "papers/ManifestWriter.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app {

// The run road's hand-offs: each place where one station hands the run on
// to another, by name. Read in order, a run goes from GoGate to RunLaunch
// (startRun), through the rewrap detour and back (preflightRewrap …
// stageRewrap, planLiveManifests), to RunPump (pump), RunFinish (finished)
// and the papers' worker (filePapers); AUTO's chain presses GO again
// (pressGo), and STOP reaches the pump, the chain and the detour. The
// conductor (RootView) implements each in one line, and a station holds no
// other: what a station tells whoever listens goes through RoadSignals
// instead (a launch, a settled run, a stopped one, STOP, CLEAR ALL). Deck
// thread only.
class RoadHandoffs {
public:
    // ---- GO ------------------------------------------------------------------
    // GoGate → RunLaunch: every refusal is passed; the run is planned.
    virtual void startRun() = 0;
    // AutoChain → GoGate: the chain presses GO for the next card.
    virtual void pressGo() = 0;

    // ---- the launch and the rewrap detour ---------------------------------------
    // RunLaunch → RewrapDetour: at a run's start with UNWRAP on, false (after
    // the deck's notice) when the rewrap tool is missing; otherwise the takes
    // waiting to be rewrapped are set.
    virtual bool preflightRewrap() = 0;
    // RunLaunch → RewrapDetour: the takes waiting for the detour, if any.
    virtual const std::optional<PendingRewrap>& pendingRewrap() const = 0;
    // RunLaunch → RewrapDetour: the launch takes the waiting takes over.
    virtual std::optional<PendingRewrap> takePendingRewrap() = 0;
    // RunLaunch → RewrapDetour: a run starts without UNWRAP; no takes wait.
    virtual void letTakesGo() = 0;
    // RunLaunch → RewrapDetour: the job goes on to `launch` at once, or
    // takes the detour and its rewritten job goes on to `launch`.
    virtual void stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch) = 0;
    // RewrapDetour → RunLaunch: the live manifests of the job the detour
    // hands back, planned from the deck's names (its states set).
    virtual std::vector<ManifestWriter::Plan> planLiveManifests(const CopyJob& job) = 0;

    // ---- the run -------------------------------------------------------------
    // RunLaunch → RunPump: the run before, if any, is stopped and let go.
    virtual void letGoRun() = 0;
    // RunLaunch → RunPump: the engine's stream of this job becomes the
    // deck's current run.
    virtual void pump(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job) = 0;
    // RunPump → RunFinish: the engine's finished result settles on the deck.
    virtual void finished(JobResult result) = 0;
    // RunFinish → FinishPapers: the papers are filed by a worker, never on
    // the deck's thread; what it wrote comes back through the input's hands.
    virtual void filePapers(FinishPapersInput input) = 0;

    // ---- STOP ----------------------------------------------------------------
    // RunStop → RunPump: a hard stop is asked of the run going now.
    virtual void hardStopRun() = 0;
    // RunStop → AutoChain: STOP ends AUTO's chain and files its session
    // report; true when there was a chain to end.
    virtual bool endChainByStop() = 0;
    // RunStop → RewrapDetour: the rewrap pass under way ends at once; true
    // while a detour is still under way (it ends once its workers have).
    virtual bool stopRewrap() = 0;

protected:
    ~RoadHandoffs() = default;
};

} // namespace tolvane::app
