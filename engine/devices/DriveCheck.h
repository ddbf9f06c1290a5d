#pragma once

#include "foundation/DriveCheck.h"

#include <QString>

#include <optional>

namespace tolvane {

class VolumeFactsReader;
struct VolumeFacts;

// The destination test before a run, beside the volume arithmetic the
// foundation's DriveCheck holds: can the run write where it will deliver, in
// which format, with how much room. Every operation blocks on the
// file system; callers run them off the main thread. Nothing here throws or
// journals: every failure is in the verdict.
namespace DriveCheck {

struct VolumeInfo {
    std::optional<QString> format; // the kernel's file-system type, lower case ("vfat", "exfat", "ntfs")
    bool isReadOnly = false;
    double freeGB = 0;
    double totalGB = 0;

    bool operator==(const VolumeInfo&) const = default;
};

inline constexpr char probePrefix[] = ".tolvane-write-check-";

// The volume holding folder as seated now; none when no mount holds it.
std::optional<SeatedVolume> seatedVolume(const QString& folder);
std::optional<SeatedVolume> seatedVolume(const QString& folder, const VolumeFactsReader& reader);

// The mounted volume whose file system has this UUID, wherever it is mounted
// now (a drive mounted again may come back at another mount point); only a
// mount of the whole file system counts, and one whose device does not answer
// is none. None when no mount holds it. Reads only the devices of mounted
// file systems, each once, each within the superblock reads' bound.
std::optional<SeatedVolume> mountedWithUUID(const QString& uuid, const VolumeFactsReader& reader);
std::optional<SeatedVolume> mountedWithUUID(const QString& uuid);

// Whether the facts read now describe the seated volume: the same mount point
// and the same file system (by UUID, else by mount source).
bool isSameVolume(const SeatedVolume& seated, const VolumeFacts& now);

// Walks from the seated folder down the delivery path (folder names joined
// with "/") as far as its folders exist and probes the deepest one. A name on
// the path taken by something that is not a folder fails before any probe.
// With a seated volume, a folder that now lies on another volume is missing.
DriveVerdict check(const QString& folder, const std::optional<QString>& relativePath,
                   const std::optional<SeatedVolume>& seated = std::nullopt);

// Writes and removes a one-byte probe file in folder and judges the volume.
DriveVerdict probe(const QString& folder, const std::optional<SeatedVolume>& seated = std::nullopt);

// Facts of the volume holding folder; never fails.
VolumeInfo volumeInfo(const QString& folder);

// EACCES or EPERM.
bool isPermissionError(int code);

// The verdict for a probe write the volume refused with code (first rule that
// holds: NTFS, read-only, permission, anything else in the system's words).
DriveVerdict refusedWrite(const VolumeInfo& info, int code);
// The verdict for a probe that was written: a FAT-family format is worth a
// warning.
DriveVerdict acceptedWrite(const VolumeInfo& info);

} // namespace DriveCheck

} // namespace tolvane
