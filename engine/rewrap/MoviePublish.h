#pragma once

#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>

namespace tolvane {

class FileSystem;

// The last step of a rewrap: a verified movie written as "<name>.tolv" is
// flushed, read back from the drive for its hash of record and only then
// given its final name. Whatever already holds that name is never replaced
// or removed, even when it appears while the movie is being published.
namespace MoviePublish {

inline constexpr qint64 readBackBlock = 4194304; // 4 MiB

struct Outcome {
    bool published = false;
    QString hashText; // "%016llx" of the movie's bytes; empty unless published
    QString cause;    // the cause handed in, replaced by a failure's words
    QString location; // the final path when published, the temp otherwise
    bool operator==(const Outcome&) const = default;
};

// Does nothing (not published, cause unchanged) unless both verdicts hold.
Outcome publish(FileSystem& fs, const QString& tempPath, const QString& finalPath, bool essenceOK,
                bool structureOK, const QString& causeSoFar);

// A temp left by a take that did not finish is removed, with a journal line.
void removePartial(FileSystem& fs, const QString& tempPath);

// The files beside the take's first part that share its name up to the
// extension (any letter case) and are neither video nor image, in listing
// order.
QStringList sidecars(const LogicalClip& clip);

// Copies every sidecar of the take beside its movie as `name`.<sidecar's
// extension> in `folder`, each proven by reading both files back. One that is
// already there with equal bytes is left; one that differs is never touched
// and the copy goes to the next free name.
void copySidecars(FileSystem& fs, const LogicalClip& clip, const QString& name, const QString& folder);

// One copy through a hidden ".tolv" temp beside the destination, read back
// and compared with the source, at most twice; it takes its name only when
// proven and never replaces a file. Failures are journaled only.
void copyVerified(FileSystem& fs, const QString& source, const QString& destination);

// Removes the engine's temps and the hidden sync-table working movies lying
// directly in the folder; everything else stays.
void sweepLeftovers(FileSystem& fs, const QString& folder);

} // namespace MoviePublish
} // namespace tolvane
