#pragma once
#include "app/run/GoKnob.h"
#include "foundation/DestinationDrive.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// Rules the run and the deck's pictures of it both read: each is written once
// here, so what the header shows and what the run does cannot drift apart.
namespace tolvane::app::DeckRules {

using CopyLanes = std::array<std::optional<DestinationDrive>, 3>;

// The drives seated in the copy lanes, in lane order.
std::vector<DestinationDrive> seatedCopies(const CopyLanes& copies);

// Whether a lane's drive is the drive a stopped job's papers were found on.
bool holdsStoppedJob(const std::optional<DestinationDrive>& drive, const QString& stoppedLane);

// Whether any seated drive is that drive.
bool seatsStoppedJob(const CopyLanes& copies, const QString& stoppedLane);

// A run reads safe unless GO stands in error or its result leaves the card
// unsafe to format; with no result yet nothing says otherwise.
bool runSafe(GoState state, bool resultPresent, bool resultClearsCard);

// A folder as the drive resolves it through its links; the clean path when
// it cannot be resolved.
QString resolvedPath(const QString& path);

} // namespace tolvane::app::DeckRules
