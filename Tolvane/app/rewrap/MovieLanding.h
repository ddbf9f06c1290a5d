#pragma once

#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/TakeVerdict.h"

#include "copy/CopyEngine.h"

#include <functional>
#include <memory>
#include <optional>

namespace tolvane::app {

class Journal;

// Lands a checked take's movie on the drives that do not have it yet, as
// soon as it is checked, with a copy job of its own: every destination of
// the job, but COPY 1 for a container take (its movie was published there).
// The rewritten job still lists the movie for every drive, so a landing
// that fails is only said in the journal; the run delivers and verifies the
// movie again.
struct MovieLanding {
    // A new copy engine for each landing (its own run gate).
    std::function<std::shared_ptr<CopyEngine>()> makeEngine;
    Journal& journal;
    // The pass was cancelled or STOP was pressed: nothing more is landed.
    std::function<bool()> stopped;

    // True when every copy verified, false when the landing ran and some did
    // not; none when nothing was landed (no planned file, no drive to land
    // on, or stopped). Journals "REWRAP LANDED · …" when it ran.
    std::optional<bool> land(const RewrapPassPlan& plan, const TakeVerdict& verdict) const;
};

namespace RewrapWords {
QString landedLine(const QString& movieName, qint64 drives, bool clean);
} // namespace RewrapWords

} // namespace tolvane::app
