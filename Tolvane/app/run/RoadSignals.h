#pragma once
#include "app/base/Signal.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "report/SessionReport.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace tolvane::app {

// A run's verdict as the machine's lifetime counters take it. countsCard: the
// verdict lets the card go (safe to format, or a verified copy); steady: the
// result is clean and the source stayed stable.
struct RunCount {
    bool countsCard = false;
    bool steady = false;
    qint64 verifiedFiles = 0;
    qint64 verifiedBytes = 0;
};

// A run's end as the finish settled it: the verdict, and whether the run
// delivered clean (the knob went to done rather than error). Whether the card
// may be cleared is the verdict's word.
struct RunSettled {
    std::optional<RunVerdict> verdict;
    bool done = false;
};

// The run road's events. The stations tell them where they happen; whoever
// needs one listens, in the order they connected. Deck thread only.
struct RoadSignals {
    // A run's planning began, or its job launched: the set-up's undo steps go and learn walks stop.
    Signal<> runBegan;
    // A job launched on the engine (AUTO hears whether it was on at the launch).
    Signal<> runLaunched;
    // The finish settled the knob on the run's result (before its papers are filed); AUTO looks at a
    // card the knob took to done a while later.
    Signal<const RunSettled&> runSettled;
    // STOP was pressed: whatever waits to start is called off (a press resolving its drives, a plan being
    // made, AUTO's last card called for); GoGate, RunLaunch and AutoChain hear it, before STOP goes on.
    Signal<> stopPressed;
    // A stopped run, or a stopped rewrap pass, left these results of this job on the drives: the card
    // history records its verified files (sourceWord: the word the history keeps the source's movies
    // under; empty for the seated card's own). Told as the stop is met; RunFinish hears it.
    Signal<const CopyJob&, const std::vector<EngineFileResult>&, const QString&> runStoppedWith;
    // A run's copy is over, finished or stopped, its results held: the rewrap pass's session on COPY 1
    // goes (its movies were this run's sources) and the knob's floor above the pass with it;
    // RewrapDetour hears it.
    Signal<> runEnded;
    // A stopped run left its live manifests on the drives: the drives are read again for what it left.
    Signal<> runStopped;
    // The finished run's papers are filed, with the run's line for the session report (no PDFs: no line there).
    Signal<const SessionRun&> papersFiled;
    // A run's papers went out without these drives (by their names on the deck), owed under this record.
    Signal<const QUuid&, const std::vector<QString>&> papersOwed;
    // A clip check let go of an owed-paper record still owing papers: the owed papers are looked at again.
    Signal<> owedPapersFreed;
    // A run reached its verdict: the machine's lifetime counters and their milestones hear of it.
    Signal<const RunCount&> runCounted;
    // CLEAR ALL emptied the deck: AUTO's chain ends.
    Signal<> cleared;
};

} // namespace tolvane::app
