#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// Where the two FFmpeg programs live. Both are needed; either missing means
// FFmpeg is not available.
struct FFmpegPrograms {
    QString ffmpeg;
    QString ffprobe;

    bool operator==(const FFmpegPrograms&) const = default;
};

namespace FFmpegTools {

// The environment variable that points at a folder holding both programs
// (tests and portable set-ups put stand-in programs there).
inline constexpr const char* overrideVariable = "TOLVANE_FFMPEG_DIR";

// Looks, in this order, in the folder named by the override variable (only
// there, when it is set), in the application's own libexec folder
// (<exe dir>/../libexec/tolvane), then on PATH. A program counts only under
// its exact name without extension, as an executable regular file. Nothing
// is cached: every call looks again.
std::optional<FFmpegPrograms> locate();

// The pair found in one folder, or none.
std::optional<FFmpegPrograms> locateIn(const QString& folder);

} // namespace FFmpegTools

} // namespace tolvane
