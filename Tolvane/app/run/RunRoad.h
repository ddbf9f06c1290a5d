#pragma once
#include "app/seats/DeckSeats.h"
#include "papers/ManifestWriter.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QtGlobal>

#include <vector>

namespace tolvane::app {

// The takes of the seated card waiting to be rewrapped before its copy.
struct PendingRewrap {
    std::vector<LogicalClip> clips;
};

// An unfinished run of the seated card found on a drive through its live
// manifest, as the seats hold it.
using StoppedJobSeen = DeckSeats::StoppedJobSeen;

} // namespace tolvane::app
