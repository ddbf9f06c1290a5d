#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane::PlainFile {

// The head of a regular file (never a FIFO or device, never through a link),
// at most maxBytes; none when it cannot be opened as one.
std::optional<QByteArray> readHead(const QString& path, qint64 maxBytes);

// At most maxBytes from the start of a regular file already open, sized by
// what it holds (a file that says it is small costs little even when the
// bound is large). What came before a read error, which sets `failed` (when
// given) and leaves errno.
QByteArray readOpen(int fd, qint64 size, qint64 maxBytes, bool* failed = nullptr);

} // namespace tolvane::PlainFile
