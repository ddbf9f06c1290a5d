#pragma once
#include "app/base/Signal.h"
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
    // A job launched on the engine; inChain: AUTO was on at the launch.
    Signal<bool> runLaunched;
    // The finish settled the knob on the run's result (before its papers are filed).
    Signal<const RunSettled&> runSettled;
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
