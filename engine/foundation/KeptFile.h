#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

// The files this application keeps for itself (its settings, owed records,
// droplet memories, sync state, speed table, and the old files it imports),
// read and written the one way. Whatever stands at a kept file's name, the
// application neither waits on it nor loses it:
// - it is opened without blocking and without opening whatever is not a
//   regular file, so a pipe or a device in its place (or at the end of its
//   link) never holds the caller;
// - it is taken only as a regular file within its bound; anything else (a
//   pipe, a device, a socket, a folder, a link that never reaches a file, a
//   file larger than any of its kind) is moved out of the way as
//   "<name>.damaged" and said, so the next write cannot replace it unseen;
// - a link is followed for reading and for writing alike: a dotfile
//   manager's link to a file it keeps elsewhere stays a link, and what it
//   leads to is replaced atomically.
namespace tolvane::KeptFile {

// No file this application keeps comes near this size: a larger one is
// damage, and reading it whole would hold the memory it claims.
inline constexpr qint64 largestFile = 64LL << 20;

// What a kind of kept file is called where a refusal is said.
struct Kind {
    // Leads the journal line: "PENDING", "SETTINGS", "DROPLET memory".
    QString word;
    // One of them, in "larger than any record".
    QString noun;
};

// Where a refusal is said: the run journal unless the caller keeps its own.
using Say = std::function<void(const QString& line)>;

struct Read {
    // The file's bytes, when it was taken.
    std::optional<QByteArray> bytes;
    // Why what stands at the name was not taken; empty when it was, or
    // when nothing is there.
    QString refused;
    // Where it went, when it was moved out of the way.
    std::optional<QString> aside;
    // A plain file that could not be read now (no permission, an I/O
    // error): left where it is, for it may read again and nothing about it
    // says damage. The caller must not write over it.
    bool leftInPlace = false;
};

// The whole of the kept file at path, no larger than `largest`. Nothing
// there (or a link to nothing yet) is no bytes and no refusal, said nowhere.
// Anything else that cannot be taken is set aside (setAside) with why.
Read read(const QString& path, const Kind& kind, qint64 largest = largestFile, const Say& say = {});

// Moves what stands at a kept file's name beside itself as "<name>.damaged"
// (AtomicFile::moveAside), and says "<word> unreadable · <name> — set aside
// as <name>.damaged · <why>" (or "— kept, as it could not be set aside").
// The link itself is moved when it is one: whatever it led to stays as it
// was. Says nothing when the name went away meanwhile (another reader set it
// aside and said so). The new path, or none.
std::optional<QString> setAside(const QString& path, const Kind& kind, const QString& why, const Say& say = {});

// The path a kept file's writes land on: where its links lead, the path
// itself when it is no link (or nothing yet). None for a link that never
// ends, with errno ELOOP.
std::optional<QString> target(const QString& path);

// Replaces the kept file atomically (AtomicFile::write) where its link leads,
// keeping the link.
Result<void> write(const QString& path, const QByteArray& bytes, mode_t mode = 0644);

} // namespace tolvane::KeptFile
