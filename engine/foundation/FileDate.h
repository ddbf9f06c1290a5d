#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace tolvane {

// A file's creation (birth) date where its file system keeps one, else its
// modification date; none when the file cannot be read. Symbolic links are
// followed. The result is in UTC.
std::optional<QDateTime> readFileDate(const QString& path);

// The same rule on metadata already read with STATX_BTIME and STATX_MTIME.
// Every reader of file dates applies this one rule.
std::optional<QDateTime> fileDate(const struct statx& sx);

// The birth time alone, where the file system keeps a real one.
std::optional<QDateTime> birthDate(const struct statx& sx);

// statx(2) for readers of file dates: the caller's flags and mask, with
// STATX_BTIME and STATX_MTIME added. Answers as statx does (0, or -1 and
// errno).
int statForFileDate(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out);

// Test seam: rewrites what statForFileDate read (path as given to it), the
// way a file system with habits of its own would answer. Empty: none.
void setFileDateStatRewrite(std::function<void(const char* path, struct statx& sx)> rewrite);

} // namespace tolvane
