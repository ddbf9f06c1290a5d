#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// The role of a source file; decides how it is counted, where it lands and
// where its capture time is looked for. Stored by its raw word.
enum class FileRole { video, image, audio, sidecar, metadata, other };

namespace FileRoles {
QString raw(FileRole role);                          // "video", "image", …
std::optional<FileRole> fromRaw(const QString& raw); // exact, lower case only
} // namespace FileRoles

} // namespace tolvane
