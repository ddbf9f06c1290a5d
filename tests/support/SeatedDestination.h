#pragma once

// Destinations as the deck hands them to the engine: the drive's identity is
// taken from the folder when it is "seated" (here, when the test builds the
// destination), as the intake takes it when a drive is seated on the deck.
// A test that later pulls, swaps or removes the folder then sees what the
// engine does with a destination that is no longer that drive.

#include "copy/CopyJob.h"
#include "foundation/DestinationDrive.h"
#include "foundation/DriveIdentity.h"
#include "foundation/PathText.h"
#include "foundation/SeatedDrive.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tolvane::fixtures {

// The identity of the folder at path now; empty when it cannot be read (a
// folder the test has not made yet), which the engine refuses.
inline DriveIdentity seatedIdentity(const QString& path)
{
    return DriveIdentity::ofFolder(path).value_or(DriveIdentity{});
}

// A destination seated on the folder at volume, its identity taken now.
inline EngineDestination seatedDestination(const QUuid& id, DestinationRole role, const QString& name,
                                           const QString& volume)
{
    return EngineDestination(id, role, name, volume, seatedIdentity(volume));
}

inline EngineDestination seatedDestination(DestinationRole role, const QString& name, const QString& volume)
{
    return seatedDestination(QUuid::createUuid(), role, name, volume);
}

// A deck drive as its seat leaves it: the identity of its folder read now.
inline DestinationDrive seatedDrive(DestinationDrive drive)
{
    drive.seatedAs = drive.volumeURL ? DriveIdentity::ofFolder(*drive.volumeURL) : std::nullopt;
    return drive;
}

// A drive seated on the folder at root now, for the papers written to it:
// the identity of the file system holding root, or its nearest folder that
// is there when the test has not made root yet (the same file system).
inline SeatedDrive seatedAt(const QString& root)
{
    QString at = root;
    std::optional<DriveIdentity> id = DriveIdentity::ofFolder(at);
    while (!id && !at.isEmpty() && at != u"/") {
        at = PathText::deletingLastComponent(at);
        id = DriveIdentity::ofFolder(at);
    }
    return SeatedDrive(root, id.value_or(DriveIdentity{}));
}

} // namespace tolvane::fixtures
