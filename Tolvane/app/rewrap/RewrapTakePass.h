#pragma once

#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/TakeRewrap.h"
#include "app/rewrap/TakeVerdict.h"

#include <functional>
#include <optional>

namespace tolvane::app {

class Clock;
class Journal;
class MainQueue;

// Rewraps every take of a pass, a few at a time, and takes their verdicts
// one by one as they come: the next take starts when a verdict is taken, a
// spanned take's staged originals are removed from COPY 1, each take is
// journalled as checked or failed, a checked movie is landed on the other
// drives at once, and the knob moves from where the staging left it towards
// 0.92. After a stop or a cancel no take starts and nothing is landed; the
// takes already running finish (the engine ends their programs) and are
// still journalled and booked.
//
// run() blocks until every started take has its verdict: call it from the
// pass's own worker thread, never from the deck's.
class RewrapTakePass {
public:
    struct Ports {
        Journal& journal;
        MainQueue& main;  // the knob is touched only on the deck's thread
        const Clock& clock;
        std::function<void(const QString& word)> setPhaseWord; // runs on the deck's thread
        std::function<void(double fraction)> tick;             // runs on the deck's thread
        std::function<bool()> cancelled;     // the pass's task was cancelled
        std::function<bool()> engineStopped; // STOP set the rewrap engine's flag
        // One take's rewrap, on its own thread, reporting its own fraction;
        // must not throw.
        std::function<TakeVerdict(const TakeInputs& in, const std::function<void(double)>& progress)> rewrap;
        // Lands a checked movie; blocks until its copy job ends.
        std::function<std::optional<Landing>(const TakeVerdict& verdict)> land;
        // Why a checked movie may not be delivered under its name (a drive
        // holds other bytes there); none when it may. Asked before its
        // landing, stopped or not.
        std::function<std::optional<QString>(const TakeVerdict& verdict)> nameHeld;
        int width = 2;
    };

    explicit RewrapTakePass(Ports ports) : ports_(std::move(ports)) {}

    RewrapPassBook run(const RewrapPassPlan& plan);

private:
    bool halted() const;
    Ports ports_;
};

} // namespace tolvane::app
