#pragma once

#include <QString>

#include <optional>

// A short fingerprint of one file from its size and a few 64 KiB windows of
// its content, read from the device rather than the page cache. "qp1" hashes
// the head and tail, "qp2" (current) the head, three middle windows and the
// tail; a file up to the windows' total is hashed whole.
namespace tolvane::FootagePrint {

inline constexpr const char* currentPrefix = "qp2:";
inline constexpr const char* olderPrefix = "qp1:";
inline constexpr qint64 windowBytes = 65536;

// "qp2:" or "qp1:" and 16 lower-case hex digits; none when the file cannot be
// opened, is not a regular file, or gives fewer bytes than it claims.
std::optional<QString> quickPrint(const QString& path, const QString& version = QStringLiteral("qp2"));
// "qp1" or "qp2" from a print text; none otherwise.
std::optional<QString> printVersion(const QString& print);

} // namespace tolvane::FootagePrint
