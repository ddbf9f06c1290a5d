#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tolvane::AtomicFile {

// Replaces the file at path with bytes so that a reader sees the old content
// or the new, never a part: a hidden temporary beside it (created exclusively,
// never through a link, with mode from its first byte), written, flushed and
// renamed over the file, then the folder flushed. The folder must exist. A
// failure leaves the old file as it was and carries the errno in its code.
Result<void> write(const QString& path, const QByteArray& bytes, mode_t mode = 0644);

// Writes all of the bytes to an open descriptor, through short writes and
// interruptions. False on failure with errno set (EIO where the file took
// nothing and said no more).
bool writeAll(int fd, const char* data, qint64 count);
bool writeAll(int fd, const QByteArray& bytes);

// Moves a file that cannot be read aside, beside itself as "<name>.damaged"
// (then "<name>.2.damaged" and on), never over an older damaged copy, and
// flushes the folder. The new path, or none when it could not be moved.
std::optional<QString> moveAside(const QString& path);

} // namespace tolvane::AtomicFile
