#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/DeckSettle.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "copy/CopyEngine.h"

#include <memory>

namespace tolvane::app {

// STOP and the engine's cancel: what waits to start is called off (the
// road's stopPressed), the clip checks still reading end between runs, AUTO's
// chain ends, a run still planning goes back to GO, a rewrap pass ends at
// once, and the copy stops — keeping what has landed where the engine can,
// hard otherwise. A finished run is put away. Deck thread only.
class RunStop {
public:
    // The services STOP reaches.
    struct Ports {
        Journal& journal;
        GlassNotices& notices;
        ClipCheck& clipCheck;
        RewrapStaging& rewrap;
    };
    // The deck's state STOP reads and moves, owned by the deck.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        // The card: a run stopped while planning arms the knob again for it.
        const DeckSeats& seats;
        // STOP is told there; the stations it hands on to are reached by name.
        RoadSignals& road;
        StopHandoffs& handoffs;
        // A finished run is put away.
        DeckSettle& settle;
    };

    RunStop(Ports ports, Deck deck, std::shared_ptr<CopyEngine> localEngine);
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // The operator's STOP.
    void stopRun();
    // The run going now stops hard: its unfinished copy is erased.
    void cancelEngineRun();

private:
    Ports s_;
    Deck d_;
    std::shared_ptr<CopyEngine> localEngine_;
};

} // namespace tolvane::app
