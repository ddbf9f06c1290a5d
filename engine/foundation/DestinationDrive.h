#pragma once

#include "foundation/DriveCheck.h"
#include "foundation/DriveIdentity.h"
#include "foundation/DriveKind.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace tolvane {

class VolumeFactsReader;

// One destination as the deck shows it. Equality takes every field.
struct DestinationDrive {
    QUuid id = QUuid::createUuid();
    QString name;                       // the volume's name, else the chosen folder's name
    QString path;                       // the chosen folder (a volume root or any folder on it)
    double totalGB = 0;                 // the volume's capacity, bytes / 10^9
    double freeGB = 0;
    qint64 writeSpeedMBs = 0;           // measured sequential write speed; 0 until measured
    std::optional<QString> volumeURL;   // the path the destination was chosen by
    // volumeURL with its links followed, read when the drive was seated. The
    // deck tells which drive an unmount took from this text alone: asking a
    // drive that hangs would hold the window with it.
    std::optional<QString> seatedPath;
    bool speedTesting = false;
    std::optional<QString> volumeUUID;  // recognises the same volume later
    DriveKind kind = DriveKind::generic;
    std::optional<DriveVerdict> verdict; // the last destination test; none until tested
    // The file system at volumeURL when the drive was seated, read off the
    // deck's thread by the seat's own checks; none until they have read it
    // (or when the folder could not be looked at). A copy without it never
    // goes to the engine: only this tells the drive from the folder its
    // mount point leaves behind once it is pulled.
    std::optional<DriveIdentity> seatedAs;
    // The volume holding volumeURL (its mount point, device and UUID), read
    // by the same worker right after seatedAs, so it is that mount's while
    // GO finds seatedAs there: a drive pulled during its run is known again
    // by it when it is back. None until read.
    std::optional<DriveCheck::SeatedVolume> seatedOn;
    // The seat's worker is still reading seatedAs. GO waits for it: a copy
    // without seatedAs is only refused once its seat has had its look.
    bool seatReading = false;

    // A destination seated at path. Never fails: facts that cannot be read
    // leave capacity 0, the name from the path and no UUID.
    static DestinationDrive at(const QString& path);
    static DestinationDrive at(const QString& path, const VolumeFactsReader& reader);

    // The room left on the drive, in GB; none while it is not there: the
    // folder its mount point leaves behind shows the room of the disk
    // beneath, which says nothing of this drive.
    std::optional<double> roomGB() const;

    // "2 TB", "500 GB": whole units for the lane.
    QString capacityText() const;
    // "1.5 TB", "2 TB", "999 GB": one decimal only when terabytes are not whole.
    QString freeText() const;

    bool operator==(const DestinationDrive&) const = default;
};

} // namespace tolvane
