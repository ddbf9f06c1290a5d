#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "app/run/GoKnob.h"
#include "app/run/RoadHandoffs.h"
#include "app/run/RoadSignals.h"
#include "app/run/RunSession.h"
#include "app/seats/DeckSeats.h"
#include "copy/CopyEngine.h"
#include "copy/JobResult.h"
#include "foundation/DestinationDrive.h"
#include "records/RunLogger.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane::app {

// The event loop over the copy engine: a run's events are taken from its
// stream a slice at a time on the deck's thread and shown on the knob, the
// run's records and its live manifests; a stream that ends without a
// finished result is a stopped run. Deck thread only.
class RunPump {
public:
    // The services the loop reaches.
    struct Ports {
        Clock& clock;
        Scheduler& scheduler;
        Journal& journal;
        MainQueue& main;
        Background& background;
        GlassNotices& notices;
        VolumeFacts& volumes;
        RunHistory& history;
    };
    // The deck's state the loop reads and moves, owned by the deck.
    struct Deck {
        GoKnob& go;
        RunSession& run;
        // The card, and whether its format check is still running.
        const DeckSeats& seats;
        RunLogger& runLogger;
        // The road's events: a stopped run is told there; the finished
        // result is handed on by name.
        RoadSignals& road;
        PumpHandoffs& handoffs;
    };
    RunPump(Ports ports, Deck deck);
    ~RunPump();
    RunPump(const RunPump&) = delete;
    RunPump& operator=(const RunPump&) = delete;

    // The engine's stream of this job becomes the deck's current run,
    // polled until it ends.
    void launch(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job);
    // The current run, if any, is stopped and let go: its stream's end
    // belongs to a run that is over.
    void letGo();
    // The current stream is cancelled and let go without a word (the deck
    // is going away).
    void close();
    // A hard stop is asked of the current run.
    void hardStop();
    // A run task is consuming an engine stream.
    bool live() const { return task_ != nullptr; }

private:
    struct RunTask;

    void pump(const std::shared_ptr<RunTask>& task);
    void deliver(const std::shared_ptr<RunTask>& task, CopyEvent event);
    void endOfStream(const std::shared_ptr<RunTask>& task);
    void handleCopyEvent(const CopyEvent& event);
    void flushCheckpoint();
    void learnOnePhysicalDrive();

    Ports s_;
    Deck d_;
    std::shared_ptr<RunTask> task_;
    // Lives as long as the loop; work posted back holds it weakly to find
    // out whether the loop is still there when it comes back.
    std::shared_ptr<RunPump*> alive_;
};

} // namespace tolvane::app
