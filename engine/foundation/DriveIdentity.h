#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tolvane {

// Which mounted file system a path lives on. The mount id changes with every
// mount, so a card swapped into the same reader slot (same device number, and
// on FAT often the same statfs id) is still told apart. The kernel hands a
// freed mount id to the next mount, so where it can it also tells the mount's
// id that is never used again: a drive mounted where another one was pulled
// is not taken for it.
struct DriveIdentity {
    quint64 mountId = 0;
    quint64 device = 0;
    quint64 uniqueMount = 0; // 0 where the kernel does not tell it

    bool operator==(const DriveIdentity&) const = default;

    // Nothing was read: no drive can be proven to be this one.
    bool isEmpty() const { return mountId == 0 && device == 0; }

    // The file system holding path now, links followed; none when the path
    // cannot be looked at.
    static std::optional<DriveIdentity> of(const QString& path);
    // The same of an open descriptor.
    static std::optional<DriveIdentity> ofDescriptor(int fd);
    // The file system holding the folder at path now; none when path is not
    // a folder (a pulled drive's mount point that is gone, a file in its place).
    static std::optional<DriveIdentity> ofFolder(const QString& path);

    // The file system this machine runs from, as "/" is mounted now.
    static std::optional<DriveIdentity> systemRoot();
    // The folder at path is there and lies on the file system this machine
    // runs from, "/" or a folder of it mounted again elsewhere: no drive. A
    // drive's mount folder, with the drive away, is such a folder.
    static bool onSystemRoot(const QString& folder);
};

} // namespace tolvane
