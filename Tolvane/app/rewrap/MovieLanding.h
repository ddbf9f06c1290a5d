#pragma once

#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/TakeVerdict.h"

#include "copy/CopyEngine.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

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

    // Where the landing verified the movie, clean when on every drive it was
    // landed on; none when nothing was landed (no planned file, no drive to
    // land on, or stopped). Journals "REWRAP LANDED · …" when it ran.
    std::optional<Landing> land(const RewrapPassPlan& plan, const TakeVerdict& verdict) const;

    // The movie at `movie` (with the xxHash64 it was proven with) copied to
    // its final path on each target drive, read back there and proven
    // against that hash: a landing never delivers other bytes than those
    // proven. Journals "REWRAP LANDED · …".
    Landing copy(const QString& movie, const QString& original, const std::vector<EngineDestination>& targets,
                 const std::map<QUuid, QString>& finals, const QString& hash, const QString& check) const;
};

// A movie is delivered under one name with one set of bytes: its name on a
// drive that already holds another file by it (a movie an earlier attempt
// made of the same take: a rewrap never makes the same bytes twice) keeps
// this movie from every drive. The drive's name in the words "<drive>
// already holds another <movie>", or none when no drive of the job holds
// other bytes at the movie's final path (the movie itself, a copy of the
// same bytes or nothing at all). Reads such a file whole.
std::optional<QString> heldUnderItsName(const RewrapPassPlan& plan, const TakeVerdict& verdict);
// The same before a container take is rewrapped: its movie is published
// straight into COPY 1's folder, so while COPY 1 holds nothing by its name
// and another drive holds a file by it, the take is not rewrapped at all
// (nothing is published on COPY 1 that the other drive contradicts).
std::optional<QString> heldBeforeItsRewrap(const RewrapPassPlan& plan, const PlannedFile& firstPart);

namespace RewrapWords {
QString landedLine(const QString& movieName, qint64 drives, bool clean);
QString nameHeldCause(const QString& drive, const QString& movieName);
} // namespace RewrapWords

} // namespace tolvane::app
