#pragma once

#include <QString>

#include <optional>

namespace tolvane {

class VolumeFactsReader;
struct VolumeFacts;

// What sort of storage a destination is.
enum class DriveKind {
    ssd,
    hdd,
    sd,      // a memory card
    network, // not a local volume
    generic, // not known yet; every new destination starts here
};

namespace DriveKinds {

// Decides the kind from the volume's facts and the measured write speed
// (0 when none was measured), first rule that applies:
//   a network volume -> network;
//   an SD/MMC card (built-in slot or a USB reader's SD slot) -> sd;
//   a trustworthy rotational report -> hdd or ssd (a USB bridge or virtio
//   disk claiming to spin, and virtual devices, are not trusted);
//   the speed: below 1 MB/s generic, below 220 MB/s hdd, else ssd.
DriveKind decide(const std::optional<VolumeFacts>& facts, double measuredMBs);

// The same for the volume holding path, facts read from this machine (or the
// given reader). Blocks on the file system; call it off the main thread.
DriveKind detect(const QString& path, double measuredMBs);
DriveKind detect(const QString& path, double measuredMBs, const VolumeFactsReader& reader);

} // namespace DriveKinds

} // namespace tolvane
