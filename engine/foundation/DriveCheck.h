#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

class VolumeFactsReader;

// The verdict of a destination test. Equal when the cases are equal and, for
// the cases with a text, the texts are equal.
struct DriveVerdict {
    enum class Case { ok, windowsFormatted, readOnlyVolume, permissionDenied, fatFamily, missing, unknownFailure, notAnswering };
    Case kase = Case::ok;
    QString text; // the format's name (windowsFormatted, fatFamily) or the failure text (unknownFailure)

    static DriveVerdict ok() { return {Case::ok, {}}; }
    static DriveVerdict readOnlyVolume() { return {Case::readOnlyVolume, {}}; }
    static DriveVerdict permissionDenied() { return {Case::permissionDenied, {}}; }
    static DriveVerdict missing() { return {Case::missing, {}}; }
    static DriveVerdict windowsFormatted(QString format) { return {Case::windowsFormatted, std::move(format)}; }
    static DriveVerdict fatFamily(QString format) { return {Case::fatFamily, std::move(format)}; }
    static DriveVerdict unknownFailure(QString text) { return {Case::unknownFailure, std::move(text)}; }
    // Its device did not answer a read within the bound: nothing more is
    // asked of it until it is seated again.
    static DriveVerdict notAnswering() { return {Case::notAnswering, {}}; }

    // The deck's headline in capitals; empty for ok.
    QString headline() const;
    // The line shown under the headline; empty for ok.
    QString detail() const;
    // Every case but ok and fatFamily keeps a run from starting: an older
    // format is worth knowing, not a reason to refuse.
    bool blocksRun() const;
    // The words the deck has for a verdict that keeps a run from starting
    // (its headline); empty for the others.
    QString faultWord() const;

    bool operator==(const DriveVerdict&) const = default;
};

size_t qHash(const DriveVerdict& verdict, size_t seed = 0);

namespace DriveCheck {

// The volume a destination was seated on. A drive pulled from the machine
// leaves its mount folder behind, empty, on the system disk: a later test
// compares the mount it finds with this one, so nothing is ever written to
// the system disk in the drive's place.
struct SeatedVolume {
    QString mountPoint;
    QString source;              // the mount's device or network source
    std::optional<QString> uuid; // the file system's UUID, when it has one

    bool operator==(const SeatedVolume&) const = default;
};

// Free room arithmetic. Linux has no separate "available for important
// usage" figure: statvfs answers alone, and the other two figures stay
// absent.
namespace FreeSpace {
// statvfs f_bavail × f_frsize of the volume holding path; none when statvfs
// fails or the product does not fit in 64 bits.
std::optional<qint64> statfsAvailable(const QString& path);
// The largest of the present figures that is above 0; 0 when none is.
qint64 largestPositive(std::optional<qint64> importantUsage, std::optional<qint64> available,
                       std::optional<qint64> statfs);
// Free bytes of the volume holding path; 0 means unknown or full. Never fails.
qint64 available(const QString& path);
} // namespace FreeSpace

// Free bytes of the volume holding path: FreeSpace::available. Never fails.
qint64 freeBytes(const QString& path);

// statvfs f_bsize of the volume holding path (the cluster size on FAT and
// exFAT); none when statvfs fails.
std::optional<qint64> blockSize(const QString& path);

// Bytes the files will occupy: with a block size above 4096 each size is
// rounded up to whole blocks (0 stays 0); otherwise the plain sum. Sizes
// below 0 (unreadable) count as 0; the sum saturates instead of wrapping.
qint64 bytesOnDisk(const std::vector<qint64>& sizes, std::optional<qint64> blockSize);

// Names the physical device behind the volume holding path, so destinations
// on one disk can share one verify queue:
//   "disk:<whole disk>"  a block device; a partition, LVM or dm-crypt volume
//                        reaches its physical disk ("disk:<device>" when no
//                        disk is found above it);
//   "net:<mount source>" a network file system;
//   "fs:<mount id>"      any other mount (tmpfs, overlay, FUSE …). Their
//                        sources ("tmpfs", "none") are shared by unrelated
//                        mounts and would merge queues that have nothing in
//                        common; the mount ID names this mount alone.
// None when no mount holds the path or its source is empty.
std::optional<QString> diskKey(const QString& path);
std::optional<QString> diskKey(const QString& path, const VolumeFactsReader& reader);

// The outermost whole disk above a kernel block device name ("sdb1" -> "sdb",
// "dm-0" -> the disk under its first slave); none when the device is unknown.
std::optional<QString> wholeDiskName(const QString& deviceName);

} // namespace DriveCheck

// The same operation under the name the copy engine uses.
inline std::optional<QString> physicalDiskKey(const QString& path) { return DriveCheck::diskKey(path); }

} // namespace tolvane
