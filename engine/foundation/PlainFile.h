#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tolvane::PlainFile {

// The head of a regular file (never a FIFO or device, never through a link),
// at most maxBytes; none when it cannot be opened as one.
std::optional<QByteArray> readHead(const QString& path, qint64 maxBytes);

} // namespace tolvane::PlainFile
