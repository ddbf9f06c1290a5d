#pragma once

#include "app/rewrap/TakeRewrap.h"
#include "app/rewrap/TakeVerdict.h"

#include "rewrap/UnwrapEngine.h"

#include <expected>
#include <functional>

namespace tolvane::app {

// One take rewrapped on an engine of its own, on the calling thread: the
// movie written into the take's folder and checked there. Sidecars are not
// copied beside it (the job delivers them as they are), and the movie is
// dated from the card's own files. Never throws.
TakeVerdict rewrapTake(const TakeInputs& in, const std::function<void(double)>& progress);

// The verdict of an engine's answer: a checked movie, or the cause why not.
// A container take's unfinished temporary is removed from COPY 1's folder.
TakeVerdict verdictFrom(const TakeInputs& in, const std::expected<UnwrapResult, UnwrapError>& outcome);

// Why a rewrap failed, in one line.
QString causeOf(const UnwrapError& error);

} // namespace tolvane::app
