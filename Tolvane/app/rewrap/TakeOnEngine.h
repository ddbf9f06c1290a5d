#pragma once

#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/TakeRewrap.h"
#include "app/rewrap/TakeVerdict.h"

#include "rewrap/UnwrapEngine.h"

#include <expected>
#include <functional>

namespace tolvane::app {

// One take rewrapped on an engine of its own, on the calling thread: the
// movie written into the take's folder and checked there. Sidecars are not
// copied beside it (the job delivers them as they are), and the movie is
// dated from the card's own files. progress hears the engine's phase word
// and the take's fraction. Never throws.
TakeVerdict rewrapTake(const TakeInputs& in, const TakeProgress& progress);

// The verdict of an engine's answer: a checked movie, or the cause why not.
// A container take's unfinished temporary is removed from COPY 1's folder.
TakeVerdict verdictFrom(const TakeInputs& in, const std::expected<UnwrapResult, UnwrapError>& outcome);

// Why a rewrap failed, in one line.
QString causeOf(const UnwrapError& error);

class Clock;
class Journal;
class MainQueue;

// The deck's side of a pass: its journal, its thread, its clock, the knob
// (both called on the deck's thread) and whether the pass's task was
// cancelled.
struct RewrapDeck {
    Journal& journal;
    MainQueue& main;
    const Clock& clock;
    std::function<void(const QString& word)> setPhaseWord;
    std::function<void(double fraction)> tick;
    std::function<bool()> cancelled;
    // One take's rewrap, on the take's own thread; rewrapTake when empty.
    std::function<TakeVerdict(const TakeInputs& in, const TakeProgress& progress)> rewrap = {};
};

// Every take of a staged pass rewrapped on the rewrap engine, as many at
// once as this machine's processors allow, each checked movie landed on the
// other drives by a copy job of its own. Blocks until every started take
// has its verdict: run it on the pass's worker thread. STOP is the engine's
// own flag (UnwrapEngine::stopAll).
RewrapPassBook rewrapPassOnEngine(const RewrapPassPlan& plan, const RewrapDeck& deck);

} // namespace tolvane::app
