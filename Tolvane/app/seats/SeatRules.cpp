/*
 * Compares the copy lanes with the folder a stopped job was found in; seatsStoppedJob puts
 * holdsStoppedJob to each lane, so both match by one rule.
 */
#include "app/seats/SeatRules.h"

#include <QDir>

namespace tolvane::app::DeckRules {

std::vector<DestinationDrive> seatedCopies(const CopyLanes& copies)
{
    std::vector<DestinationDrive> out;
    for (const auto& drive : copies) {
        if (drive)
            out.push_back(*drive);
    }
    return out;
}

bool holdsStoppedJob(const std::optional<DestinationDrive>& drive, const QString& stoppedLane)
{
    // Cleaned on both sides, so "/a/b/" and "/a/b" are the same folder.
    return drive && drive->volumeURL && QDir::cleanPath(*drive->volumeURL) == QDir::cleanPath(stoppedLane);
}

bool seatsStoppedJob(const CopyLanes& copies, const QString& stoppedLane)
{
    for (const auto& drive : copies) {
        if (holdsStoppedJob(drive, stoppedLane))
            return true;
    }
    return false;
}

} // namespace tolvane::app::DeckRules
