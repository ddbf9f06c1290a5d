#pragma once

#include "foundation/Descriptor.h"

#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace tolvane {
struct DriveIdentity;
}

namespace tolvane::FolderMaking {

// The part of a standardised path below root ("" for root itself), or nothing
// when it lies outside.
std::optional<QString> below(const QString& path, const QString& root);

// What a bounded folder walk ended on: 0 or the errno, and the folder it
// could not open or make.
struct Outcome {
    int error = 0;
    QString at;
};

// Makes the folders of path that lie below within, each inside the one
// opened before it, starting from within itself. within is never made: when
// a drive is gone its folder cannot be opened, or a folder already deleted
// refuses anything new in it, so nothing is ever made on the disk beneath in
// its place. The same folder reached through a link on either side counts as
// inside; a path outside within is ENOTDIR. created, when given, receives
// each folder the walk made, top first. With flushParents a parent is flushed
// after each folder made in it, so the new name is durable on return.
// A drive pulled by a lazy unmount leaves its mount point behind as an
// empty folder that opens like any other: with drive, within and every
// folder on the way must be on the file system it names, else the walk ends
// with ENODEV there, nothing made on it (an empty drive ends it at within).
Outcome makeWithin(const QString& path, const QString& within, std::vector<QString>* created = nullptr,
                   bool flushParents = false, const DriveIdentity* drive = nullptr);

// The same walk where no link may stand, from a folder already open
// (within, whose path is withinPath): each folder below is opened from the
// one before without following a link, never by its path again, so a caller
// that makes many folders opens the place once, and a place moved or swapped
// for a link meanwhile cannot split what it builds between two trees. A link
// standing where a folder goes ends the walk with ELOOP at it, nothing made
// through it. A file standing at path itself ends it with ENOTDIR at path.
// opened, when given, receives the folder at path, open. Folders are made
// with mode (less the umask), each parent flushed after a folder is made in
// it.
Outcome makeBelowNoLinks(int within, const QString& withinPath, const QString& path, mode_t mode,
                         std::vector<QString>* created = nullptr, Descriptor* opened = nullptr);
// The walk of makeWithin (links followed, parents flushed) that stays on
// one drive: within and every folder opened on the way down must be on the
// file system drive names, else the walk ends with ENODEV there, nothing
// made on it. An empty drive ends it at within. With make false nothing is
// made. opened, when given, receives the folder at path, open.
Outcome walkOnDrive(const QString& path, const QString& within, const DriveIdentity& drive, bool make,
                    std::vector<QString>* created, Descriptor* opened);

// The same walk making nothing: the folder at path, opened.
Outcome openBelowNoLinks(int within, const QString& withinPath, const QString& path, Descriptor& opened);

} // namespace tolvane::FolderMaking
