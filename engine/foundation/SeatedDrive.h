#pragma once

#include "foundation/Descriptor.h"
#include "foundation/DriveIdentity.h"
#include "foundation/Error.h"

#include <QString>

#include <cerrno>
#include <vector>

namespace tolvane {

// A drive's own folder together with the file system that was there when the
// drive was seated. Every paper a drive receives is written through one: a
// drive pulled from its mount point leaves that folder behind on the disk
// beneath, and only the identity taken at seating tells the two apart. There
// is no default: a paper is never written without naming the drive it is for.
class SeatedDrive {
public:
    SeatedDrive(QString root, DriveIdentity seated);

    const QString& root() const { return root_; }
    const DriveIdentity& seated() const { return seated_; }

    // The folder at path, which lies at or below root, opened once the drive
    // at root and every folder on the way down are the seated drive's. With
    // make, the missing folders below root are made on the way (root never
    // is), each parent flushed after a folder is made in it, and created,
    // when given, receives each one made, top first. A drive that is not the
    // seated one (pulled, another mounted in its place, an identity never
    // read) is refused with code awayCode before anything is made; a path
    // outside root is ENOTDIR. Whatever is then written through the folder
    // opened lands on that drive, even if it leaves while it is written.
    Result<Descriptor> openFolder(const QString& path, bool make, std::vector<QString>* created = nullptr) const;

    // The code a paper refused for its drive carries.
    static constexpr int awayCode = ENODEV;

    bool operator==(const SeatedDrive&) const = default;

private:
    QString root_;
    DriveIdentity seated_;
};

} // namespace tolvane
