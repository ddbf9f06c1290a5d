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
// to another, by name, as one small role per calling station. Read in order,
// a run goes from GoGate to RunLaunch (startRun), through the rewrap detour
// and back (preflightRewrap … stageRewrap, planLiveManifests), to RunPump
// (pump), RunFinish (finished) and the papers' worker (filePapers); AUTO's
// chain presses GO again (pressGo), and STOP reaches the pump, the chain and
// the detour. A station's list of the deck names its own role and no other,
// so a hand-off that is not its own does not compile there; each method says
// the function that answers it. The conductor (RootView) implements every
// role in one line each, and a station holds no other: what a station tells
// whoever listens goes through RoadSignals instead (a launch, a settled run,
// a stopped one, STOP, CLEAR ALL). Deck thread only.

// ---- GO ------------------------------------------------------------------------
// What GoGate hands on.
class GateHandoffs {
public:
    // GoGate → RunLaunch: every refusal is passed; the run is planned.
    // Answered by RunLaunch::startRun.
    virtual void startRun() = 0;

protected:
    ~GateHandoffs() = default;
};

// ---- the launch and the rewrap detour --------------------------------------------
// What RunLaunch hands on: the job to the rewrap detour when takes wait for
// it, and to the run's event loop.
class LaunchHandoffs {
public:
    // RunLaunch → RewrapDetour: at a run's start with UNWRAP on, false (after
    // the deck's notice) when the rewrap tool is missing; otherwise the takes
    // waiting to be rewrapped are set. Answered by RewrapDetour::preflightRewrap.
    virtual bool preflightRewrap() = 0;
    // RunLaunch → RewrapDetour: the takes waiting for the detour, if any.
    // Answered by RewrapDetour::pending.
    virtual const std::optional<PendingRewrap>& pendingRewrap() const = 0;
    // RunLaunch → RewrapDetour: the launch takes the waiting takes over.
    // Answered by RewrapDetour::takePending.
    virtual std::optional<PendingRewrap> takePendingRewrap() = 0;
    // RunLaunch → RewrapDetour: a run starts without UNWRAP; no takes wait.
    // Answered by RewrapDetour::letTakesGo.
    virtual void letTakesGo() = 0;
    // RunLaunch → RewrapDetour: the job goes on to `launch` at once, or
    // takes the detour and its rewritten job goes on to `launch`.
    // Answered by RewrapDetour::stageRewrap.
    virtual void stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch) = 0;
    // RunLaunch → RunPump: the run before, if any, is stopped and let go.
    // Answered by RunPump::letGo.
    virtual void letGoRun() = 0;
    // RunLaunch → RunPump: the engine's stream of this job becomes the
    // deck's current run. Answered by RunPump::launch.
    virtual void pump(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job) = 0;

protected:
    ~LaunchHandoffs() = default;
};

// What RewrapDetour hands back to the launch.
class DetourHandoffs {
public:
    // RewrapDetour → RunLaunch: the live manifests of the job the detour
    // hands back, planned from the deck's names (its states set).
    // Answered by RunLaunch::planLiveManifests.
    virtual std::vector<ManifestWriter::Plan> planLiveManifests(const CopyJob& job) = 0;

protected:
    ~DetourHandoffs() = default;
};

// ---- the run ---------------------------------------------------------------------
// What RunPump hands on.
class PumpHandoffs {
public:
    // RunPump → RunFinish: the engine's finished result settles on the deck.
    // Answered by RunFinish::settle.
    virtual void finished(JobResult result) = 0;

protected:
    ~PumpHandoffs() = default;
};

// What RunFinish hands on.
class FinishHandoffs {
public:
    // RunFinish → FinishPapers: the papers are filed by a worker, never on
    // the deck's thread; what it wrote comes back through the input's hands.
    // Answered by FinishPapers::file, on a Background worker.
    virtual void filePapers(FinishPapersInput input) = 0;

protected:
    ~FinishHandoffs() = default;
};

// ---- AUTO ------------------------------------------------------------------------
// What AutoChain hands on.
class ChainHandoffs {
public:
    // AutoChain → GoGate: the chain presses GO for the next card.
    // Answered by GoGate::goPressed.
    virtual void pressGo() = 0;

protected:
    ~ChainHandoffs() = default;
};

// ---- STOP ------------------------------------------------------------------------
// What RunStop hands on.
class StopHandoffs {
public:
    // RunStop → RunPump: a hard stop is asked of the run going now.
    // Answered by RunPump::hardStop.
    virtual void hardStopRun() = 0;
    // RunStop → AutoChain: STOP ends AUTO's chain and files its session
    // report; true when there was a chain to end. Answered by
    // AutoChain::endedByStop.
    virtual bool endChainByStop() = 0;
    // RunStop → RewrapDetour: the rewrap pass under way ends at once; true
    // while a detour is still under way (it ends once its workers have).
    // Answered by RewrapDetour::stopRewrap.
    virtual bool stopRewrap() = 0;

protected:
    ~StopHandoffs() = default;
};

} // namespace tolvane::app
