#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// The verdict of a destination test. Equal when the cases are equal and, for
// the cases with a text, the texts are equal.
struct DriveVerdict {
    enum class Case { ok, windowsFormatted, readOnlyVolume, permissionDenied, missing, fatFamily, unknownFailure };
    Case kase = Case::ok;
    QString text; // the format's name (windowsFormatted, fatFamily) or the failure text (unknownFailure)

    static DriveVerdict ok() { return {Case::ok, {}}; }
    static DriveVerdict readOnlyVolume() { return {Case::readOnlyVolume, {}}; }
    static DriveVerdict permissionDenied() { return {Case::permissionDenied, {}}; }
    static DriveVerdict missing() { return {Case::missing, {}}; }
    static DriveVerdict windowsFormatted(QString format) { return {Case::windowsFormatted, std::move(format)}; }
    static DriveVerdict fatFamily(QString format) { return {Case::fatFamily, std::move(format)}; }
    static DriveVerdict unknownFailure(QString text) { return {Case::unknownFailure, std::move(text)}; }

    bool operator==(const DriveVerdict&) const = default;
};

namespace DriveCheck {

// Free bytes of the volume holding path: statvfs f_bavail × f_frsize, with
// overflow checked; 0 when unknown or full. Never fails.
qint64 freeBytes(const QString& path);

// statvfs f_bsize of the volume holding path; none when statvfs fails.
std::optional<qint64> blockSize(const QString& path);

// Names the physical device behind the volume holding path, so destinations
// on one disk can share one verify queue: "disk:<whole disk>" for a block
// device (a partition, LVM or dm-crypt volume reaches its physical disk),
// "net:<mount source>" for a network or other mount; none when unknown.
std::optional<QString> diskKey(const QString& path);

} // namespace DriveCheck

// The same operation under the name the copy engine uses.
inline std::optional<QString> physicalDiskKey(const QString& path) { return DriveCheck::diskKey(path); }

} // namespace tolvane
