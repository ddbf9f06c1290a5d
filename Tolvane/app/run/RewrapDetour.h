#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadQuestions.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunRoad.h"
#include "app/run/RunSession.h"
#include "app/seats/SeatedCard.h"
#include "copy/CopyEngine.h"
#include "copy/CopyJob.h"
#include "papers/ManifestWriter.h"
#include "rewrap/LogicalClip.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane::app {

class RewrapSession;
struct RewrapPassPlan;
struct RewrapPassBook;
namespace RewrapResume {
struct EarlierDelivery;
}

// The rewrap detour of the run road: with UNWRAP on, the card's takes are
// turned into one movie each before the copy, and the copy delivers the
// movies in place of their parts. Deck thread only; the pass's staging
// copy, its rewraps and its landings run on Background and come back
// through MainQueue.
class RewrapDetour {
public:
    using PendingRewrap = ::tolvane::app::PendingRewrap;

    // The outside services the detour reaches.
    struct Services {
        Clock& clock;
        Journal& journal;
        MainQueue& main;
        Background& background;
        VolumeFacts& volumes;
        RunHistory& history;
        RewrapStaging& rewrap;
        // The deck's notice line, where the detour says what it did.
        GlassNotices& notices;
    };

    // The deck's shared models the detour reads and moves, the road's events
    // (a run begins, a run ended, a pass stopped), the questions it asks the
    // deck (the card's read speed) and the launch it hands the job back to.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        const SeatedCard& card;
        RoadSignals& road;
        RoadQuestions& questions;
        DetourHandoffs& handoffs;
    };

    RewrapDetour(Services services, Deck deck, std::shared_ptr<CopyEngine> localEngine);
    ~RewrapDetour();
    RewrapDetour(const RewrapDetour&) = delete;
    RewrapDetour& operator=(const RewrapDetour&) = delete;

    // At a run's start with UNWRAP on: false (after the deck notice) when
    // the rewrap tool is missing; otherwise the waiting takes are set.
    bool preflightRewrap();
    // The launch's hand-over while takes wait: either `launch` at once (the
    // job as it is) or the detour, whose rewritten job goes to `launch`.
    void stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch);
    // STOP: the pass under way ends at once; true while the detour is still
    // under way (until its workers have ended).
    bool stopRewrap();
    // Removes this run's session folder from COPY 1 (after a run, on STOP).
    void clearRewrapSession();
    std::optional<QString> rewrapSessionFolder() const;

    // A detour is under way (from its launch to the hand-back).
    const bool& active() const { return rewrapActive; }
    // The takes waiting for the detour, set at a run's start.
    const std::optional<PendingRewrap>& pending() const { return pendingRewrap; }
    // The launch takes the waiting takes over (none left waiting).
    std::optional<PendingRewrap> takePending() { return std::exchange(pendingRewrap, std::nullopt); }
    // A run starts without UNWRAP: no takes wait.
    void letTakesGo() { pendingRewrap.reset(); }

private:
    struct RewrapPass;
    void postNotice(const QString& line);
    void rewrapChecked(const std::shared_ptr<RewrapPass>& pass, const RewrapResume::EarlierDelivery& delivered,
                       const QString& sourceWord);
    void rewrapPassEnded(const std::shared_ptr<RewrapPass>& pass, const RewrapPassPlan& plan,
                         const RewrapPassBook& book);
    void endRewrap(const std::shared_ptr<RewrapPass>& pass);
    // Writes the live manifests of the job the detour hands back (the job as
    // it was, or the rewritten one), then launches it.
    // `refused`: the planned parts of the takes the pass refused, which the
    // run delivers as the originals.
    void handBack(CopyJob job, std::function<void(CopyJob)> launch, std::set<QUuid> refused = {});

    Services s_;
    GoKnob& go;
    RunSession& run;
    const SeatedCard& card;
    RoadSignals& road_;
    RoadQuestions& questions_;
    std::optional<PendingRewrap> pendingRewrap;
    bool rewrapActive = false;
    DetourHandoffs& handoffs_;
    std::shared_ptr<CopyEngine> localEngine_;
    std::shared_ptr<RewrapPass> rewrapPass_;
    std::unique_ptr<RewrapSession> rewrapSession_;
    // Lives as long as the detour; the pass's workers hold it weakly to find
    // out whether the deck is still there when their answer comes back.
    std::shared_ptr<RewrapDetour*> alive_;
};

} // namespace tolvane::app
