#pragma once
#include "foundation/DestinationDrive.h"

#include <QString>

#include <array>
#include <optional>
#include <vector>

// The rules of what sits on the deck's lanes, read by the seats and by the
// deck's pictures of them: each is written once here.
namespace tolvane::app::DeckRules {

using CopyLanes = std::array<std::optional<DestinationDrive>, 3>;

// The drives seated in the copy lanes, in lane order.
std::vector<DestinationDrive> seatedCopies(const CopyLanes& copies);

// Whether a lane's drive is the drive a stopped job's papers were found on.
bool holdsStoppedJob(const std::optional<DestinationDrive>& drive, const QString& stoppedLane);

// Whether any seated drive is that drive.
bool seatsStoppedJob(const CopyLanes& copies, const QString& stoppedLane);

} // namespace tolvane::app::DeckRules
