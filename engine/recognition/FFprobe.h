#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace tolvane {

// How long one ffprobe run may take and when its caller gives up on it.
struct FFprobeLimits {
    std::chrono::milliseconds timeout{20000};
    std::function<bool()> shouldStop; // the caller's stop; polled while it runs
};

namespace FFprobe {

// The argument vector for one file: only the local file protocol and the
// demuxers of camera, sound and still files are allowed, and the input is an
// absolute "file:" path, so neither a crafted file (a playlist or a list of
// files in disguise) nor a name that looks like a protocol or an option can
// make ffprobe open anything else.
QStringList arguments(const QString& filePath);
// The same with other sections to show in place of the format and streams
// ("-select_streams", "v:0", "-show_entries", "packet=size,flags" …).
QStringList arguments(const QString& filePath, const QStringList& sections);

// Runs the given ffprobe on one file and parses its standard output. None when
// the program cannot start, runs past the time-out or the caller's stop (it is
// killed then), exits non-zero, or prints something that is not a JSON object.
std::optional<nlohmann::json> probeJSON(const QString& ffprobe, const QString& filePath,
                                        const FFprobeLimits& limits = {});
std::optional<nlohmann::json> probeJSON(const QString& ffprobe, const QString& filePath, const FFprobeLimits& limits,
                                        const QStringList& sections);

// The same with the program from FFmpegTools::locate; none when FFmpeg is not
// available.
std::optional<nlohmann::json> probeJSON(const QString& filePath, const FFprobeLimits& limits = {});

} // namespace FFprobe

} // namespace tolvane
