#pragma once

#include "recognition/FFmpegTools.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// Card files are outside input: every decode of one runs in a child program
// with a time-out, never in the application's process, so a damaged clip can
// neither crash nor stall a copy that runs beside the papers.
namespace tolvane::MediaChild {

struct Limits {
    std::chrono::milliseconds timeout{20000};
    std::function<bool()> shouldStop; // polled while the child runs
};

// ffmpeg's arguments that name one input, "-i" and its absolute "file:" URL
// last: only the local file protocol and the demuxers of camera, sound and
// still files, so neither a name that looks like a protocol or an option nor
// a playlist or a list of files in disguise opens anything else. Options for
// the input go before these.
QStringList inputArguments(const QString& path);

// ffmpeg's arguments before anything else: quiet and no terminal input.
QStringList leadingArguments();

// The length of a movie or sound file in seconds, from its container; none
// when ffprobe cannot read it or gives no positive length.
std::optional<double> durationSeconds(const FFmpegPrograms& programs, const QString& path, const Limits& limits = {});

// The first sound track of a file: its real sample rate and its length in
// seconds (the track's own, else the container's). None without a track.
struct AudioTrack {
    qint64 sampleRate = 0;
    double seconds = 0;
};
std::optional<AudioTrack> firstAudioTrack(const FFmpegPrograms& programs, const QString& path,
                                          const Limits& limits = {});

} // namespace tolvane::MediaChild
