#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// A file's creation (birth) date where its file system keeps one, else its
// modification date; none when the file cannot be read. Symbolic links are
// followed. The result is in UTC.
std::optional<QDateTime> readFileDate(const QString& path);

} // namespace tolvane
