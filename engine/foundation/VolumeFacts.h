#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

// One line of /proc/self/mountinfo, escapes decoded.
struct MountEntry {
    qint64 mountID = 0;
    qint64 parentID = 0;
    int major = 0;
    int minor = 0;
    QString root;       // the part of the file system mounted here
    QString mountPoint;
    QString options;    // per-mount options ("rw,nosuid,relatime")
    QString fsType;     // as the kernel names it ("vfat", "fuseblk", "nfs4")
    QString source;     // "/dev/sda1", "server:/export", "tmpfs"
    QString superOptions;

    bool readOnly() const;
    bool operator==(const MountEntry&) const = default;
};

// What sysfs and the udev database say about one block device and the
// physical disk that holds it. Empty texts and absent values mean "not known
// here".
struct BlockDeviceFacts {
    QString deviceName; // kernel name: "sdb1", "mmcblk0p1", "dm-0", "loop3"
    QString wholeDisk;  // "sdb", "mmcblk0"; for dm/md the first slave's disk
    QString diskSysPath; // the disk's folder under /sys/devices (below the reader's root)

    std::optional<bool> removable;  // sysfs removable
    std::optional<bool> rotational; // sysfs queue/rotational, as reported
    QString transport;              // "usb", "nvme", "mmc", "ata", "scsi", "virtio", "virtual" or empty
    QString bus;                    // udev ID_BUS
    bool sdCard = false;            // an SD/MMC card, in a built-in slot or a USB reader
    QString model;
    QString vendor;
    QString revision;               // firmware revision

    // Solid state or spinning, only when the disk's report can be trusted:
    // USB bridges and virtio disks often claim rotational=1 for flash, so
    // that claim counts as unknown there.
    std::optional<bool> solidState() const;

    bool operator==(const BlockDeviceFacts&) const = default;
};

// What the system knows about the volume holding a path. Empty texts and
// absent values mean "not known here", never a guess.
struct VolumeFacts {
    MountEntry mount;

    QString fileSystem;        // lower case; fuseblk resolved through udev, ntfs3 -> "ntfs"
    QString fileSystemVersion; // udev ID_FS_VERSION ("FAT32", "1.0")
    QString formatName;        // "MS-DOS (FAT32)", "ExFAT", "Windows NT File System (NTFS)" …
    std::optional<QString> uuid;
    std::optional<QString> label; // the file system's own, unescaped: the device manager's, else its superblock's
    std::optional<qint64> totalBytes; // statvfs, only for live paths
    std::optional<qint64> freeBytes;
    bool isNetwork = false;

    // The block device behind the mount and the physical disk that holds it.
    QString deviceName; // kernel name: "mmcblk0p1", "dm-0", "nvme0n1p2"; empty when not a block device
    QString wholeDisk;  // "mmcblk0", "sda", "nvme0n1"; for dm/md the first slave's disk

    // Facts of the whole disk.
    std::optional<bool> removable;  // sysfs removable
    std::optional<bool> rotational; // sysfs queue/rotational, as reported
    QString transport;              // "usb", "nvme", "mmc", "ata", "scsi", "virtio", "virtual" or empty
    QString bus;                    // udev ID_BUS
    bool sdCard = false;            // an SD/MMC card, in a built-in slot or a USB reader
    QString model;
    QString vendor;
    QString revision;

    // The device holding the file system did not answer when its own
    // superblock was read for what the device manager does not tell: its
    // UUID, its label and the type a driver program serves are unknown here,
    // not absent. The drive is not answering.
    bool notAnswering = false;

    bool isLocal() const { return !isNetwork; }
    QString mountPoint() const { return mount.mountPoint; }
    bool readOnly() const { return mount.readOnly(); }

    // The volume's name for people, the same wherever it is mounted and for
    // any folder on it: its label, else the last component of a mount point
    // other than "/"; none otherwise.
    std::optional<QString> volumeName() const;

    // Solid state or spinning, only when the disk's report can be trusted:
    // USB bridges and virtio disks often claim rotational=1 for flash, so
    // that claim counts as unknown there.
    std::optional<bool> solidState() const;

    bool operator==(const VolumeFacts&) const = default;
};

// Reads the facts from the kernel's mount table, sysfs and the udev database,
// all under one root folder ("/" for this machine). A different root holds a
// fixture tree of another machine: proc/self/mountinfo, sys/… and
// run/udev/data/…; its paths are then plain text and never stat'ed.
class VolumeFactsReader {
public:
    explicit VolumeFactsReader(QString root = QStringLiteral("/"));

    // The reader of this machine.
    static const VolumeFactsReader& system();

    const QString& root() const { return root_; }
    bool isLive() const { return live_; }

    // Facts of the volume that holds path; none when no mount holds it or the
    // mount table cannot be read. Of the block devices only the one holding
    // that file system is ever read, and only within SuperblockReads' bound.
    std::optional<VolumeFacts> facts(const QString& path) const;

    // The mount that holds path: the longest mount point that prefixes the
    // resolved path; for a live path, the one whose mount ID (or else device
    // number) matches the path's own.
    std::optional<MountEntry> mountFor(const QString& path) const;

    std::vector<MountEntry> mounts() const;

    // The outermost whole disk above a kernel block device name: a partition
    // gives its disk, a dm/md device the disk of its first slave in name
    // order. None when the device is unknown.
    std::optional<QString> wholeDiskName(const QString& deviceName) const;

    // The facts of one block device by its kernel name; none when the name is
    // not a single safe component or sysfs does not know it.
    std::optional<BlockDeviceFacts> blockDevice(const QString& deviceName) const;

    // The udev properties of a block device: through libudev on this machine,
    // from the database files (E: lines) under a fixture root.
    QHash<QString, QString> udevProperties(int major, int minor) const;

    static std::vector<MountEntry> parseMountInfo(const QByteArray& text);
    // Undoes the kernel's octal escapes ("\040" -> " ").
    static QString decodeOctalEscapes(const QByteArray& field);
    // Undoes udev's "\x20" escapes (ID_FS_LABEL_ENC, by-label link names).
    static QString decodeHexEscapes(const QString& text);
    // The display name of a file system type ("vfat" + "FAT32" -> "MS-DOS (FAT32)").
    static QString formatName(const QString& fileSystem, const QString& version);
    static bool isNetworkType(const QString& fsType);

private:
    QString under(const QString& absolute) const;
    QString sysBlockDir(int major, int minor) const;
    QString sysBlockDirByName(const QString& name) const;
    // The decoded name of the link in folder (/dev/disk/by-uuid …) that points at deviceName.
    std::optional<QString> linkNameFor(const QString& folder, const QString& deviceName) const;
    // Fills the device and disk facts from the device's sysfs folder;
    // deviceProps receives the device's own udev properties.
    BlockDeviceFacts describe(const QString& deviceDir, int fallbackMajor, int fallbackMinor,
                              QHash<QString, QString>& deviceProps) const;

    QString root_;
    bool live_;
};

} // namespace tolvane
