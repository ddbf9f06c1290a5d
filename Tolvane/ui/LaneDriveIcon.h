#pragma once
#include "foundation/DestinationDrive.h"

#include <QIcon>
#include <QStringList>

#include <optional>

namespace tolvane {
class VolumeFactsReader;
struct BlockDeviceFacts;
} // namespace tolvane

// The picture a lane shows of its drive: the desktop's icon for the kind of
// volume that holds the drive's folder (a memory card, a USB disk, a solid
// state or spinning disk, a network share), or the deck's own drawing of a
// drive where the icon theme has none. Worked out once per drive path and
// kept for the life of the program, on the deck's thread. The volume is
// found from the mount table and the disk's facts from sysfs: the drive
// itself is never touched, so a drive that stops answering cannot stop the
// deck.
namespace tolvane::ui {

QIcon laneDriveIcon(const DestinationDrive& drive);
QIcon laneDriveIcon(const DestinationDrive& drive, const VolumeFactsReader& reader);

// The theme's names for a volume's icon, best first, ending in the plain
// hard disk: for a network file system, or else the disk's facts.
QStringList driveIconNames(bool network, const std::optional<BlockDeviceFacts>& disk);

} // namespace tolvane::ui
