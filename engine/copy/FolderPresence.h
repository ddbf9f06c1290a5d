#pragma once

#include "copy/FileSystem.h"

#include <QString>

#include <map>
#include <QSet>

namespace tolvane {

// What each destination folder held when the run first looked at it, so
// that a card's files can be known absent there without asking the drive
// for every name. On a drive that lanes are writing to, every lookup in a
// folder waits behind the files being created in it; one listing per folder
// replaces thousands of those waits.
//
// Only ever an answer of "not there": a name that the first listing holds
// (compared with case and composition folded, so a drive that folds names
// is never taken for lacking one it holds) is still looked up on the drive.
// A file that appears after the listing is met by the publish step, which
// never replaces a name and settles a clash by reading what is there, so a
// stale answer costs a copy, never a file. The run's own copies are kept
// apart by the run itself. Used by the run's own thread only.
class FolderPresence {
public:
    explicit FolderPresence(FileSystem& fs) : fs_(fs) {}

    // False when the path's folder, as first listed in this run, cannot
    // hold a file of that name; true when it may (or could not be listed).
    bool mayHold(const QString& path);

private:
    struct Folder {
        bool known = false; // listed, or known missing
        QSet<QString> keys;
    };

    FileSystem& fs_;
    std::map<QString, Folder> folders_;
};

} // namespace tolvane
