/*
 * Builds the argument lists that ffmpeg children start with and asks ffprobe for the length and
 * sample rate of a media file. Both probes hand the caller's time-out and stop check to
 * FFprobe::probeJSON and read its JSON through numberIn. A missing, unreadable or non-positive
 * figure becomes nullopt, so a caller gets a number it can compute with or none.
 */
#include "printed/MediaChild.h"

#include "foundation/MediaInput.h"
#include "recognition/FFprobe.h"

#include <cmath>

namespace tolvane::MediaChild {

namespace {

std::optional<double> numberIn(const nlohmann::json& object, const char* key)
{
    if (!object.is_object() || !object.contains(key))
        return std::nullopt;
    const nlohmann::json& v = object[key];
    double value = 0;
    if (v.is_number()) {
        value = v.get<double>();
    } else if (v.is_string()) {
        bool ok = false;
        value = QString::fromStdString(v.get<std::string>()).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

FFprobeLimits probeLimits(const Limits& limits)
{
    return FFprobeLimits{limits.timeout, limits.shouldStop};
}

} // namespace

QStringList inputArguments(const QString& path)
{
    QStringList arguments = MediaInput::mediaFileArguments(path);
    // The URL is the last element, so inserting at size - 1 puts "-i" directly before it: {a, b,
    // url} becomes {a, b, -i, url}.
    arguments.insert(arguments.size() - 1, QStringLiteral("-i"));
    return arguments;
}

QStringList leadingArguments()
{
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
            QStringLiteral("error")};
}

std::optional<double> durationSeconds(const FFmpegPrograms& programs, const QString& path, const Limits& limits)
{
    const auto probe = FFprobe::probeJSON(programs.ffprobe, path, probeLimits(limits),
                                          {QStringLiteral("-show_entries"), QStringLiteral("format=duration")});
    if (!probe || !probe->contains("format"))
        return std::nullopt;
    const auto seconds = numberIn((*probe)["format"], "duration");
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return seconds;
}

std::optional<AudioTrack> firstAudioTrack(const FFmpegPrograms& programs, const QString& path, const Limits& limits)
{
    const auto probe = FFprobe::probeJSON(
        programs.ffprobe, path, probeLimits(limits),
        {QStringLiteral("-select_streams"), QStringLiteral("a:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=sample_rate,duration:format=duration")});
    if (!probe || !probe->contains("streams") || !(*probe)["streams"].is_array() || (*probe)["streams"].empty())
        return std::nullopt;
    const nlohmann::json& stream = (*probe)["streams"][0];
    const auto rate = numberIn(stream, "sample_rate");
    if (!rate || *rate < 1)
        return std::nullopt;
    std::optional<double> seconds = numberIn(stream, "duration");
    // A track length of zero counts as missing too, and the container's length then takes its
    // place.
    if ((!seconds || *seconds <= 0) && probe->contains("format"))
        seconds = numberIn((*probe)["format"], "duration");
    if (!seconds || *seconds <= 0)
        return std::nullopt;
    return AudioTrack{qint64(std::llround(*rate)), *seconds};
}

} // namespace tolvane::MediaChild
