/*
 * Runs ffprobe on one media file and returns its report as a JSON object. The shorter overloads
 * fill in the program's location or the default format and stream sections, and all end in the
 * probeJSON that takes sections. Every failure there gives an empty result, so a caller cannot
 * tell a failed run from unusable output.
 */
#include "recognition/FFprobe.h"

#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

namespace tolvane::FFprobe {

QStringList arguments(const QString& filePath)
{
    return arguments(filePath, {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
}

QStringList arguments(const QString& filePath, const QStringList& sections)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-print_format"),
                     QStringLiteral("json")};
    // The sections are options to ffprobe, so they go in before the arguments that name the file.
    args << sections << MediaInput::mediaFileArguments(filePath);
    return args;
}

std::optional<nlohmann::json> probeJSON(const QString& ffprobe, const QString& filePath, const FFprobeLimits& limits)
{
    return probeJSON(ffprobe, filePath, limits, {QStringLiteral("-show_format"), QStringLiteral("-show_streams")});
}

std::optional<nlohmann::json> probeJSON(const QString& ffprobe, const QString& filePath, const FFprobeLimits& limits,
                                        const QStringList& sections)
{
    // Refuses an empty program or path before any process is started.
    if (ffprobe.isEmpty() || filePath.isEmpty())
        return std::nullopt;
    ProcessRequest request;
    request.program = ffprobe;
    request.arguments = arguments(filePath, sections);
    request.timeout = limits.timeout;
    request.shouldStop = limits.shouldStop;
    auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded())
        return std::nullopt;
    const QByteArray& out = result->standardOutput;
    // The final false turns exceptions off: broken or empty output gives a discarded value, caught
    // below. The object check also turns away valid JSON of another shape, such as a bare array.
    auto parsed = nlohmann::json::parse(out.constData(), out.constData() + out.size(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::optional<nlohmann::json> probeJSON(const QString& filePath, const FFprobeLimits& limits)
{
    auto programs = FFmpegTools::locate();
    if (!programs)
        return std::nullopt;
    return probeJSON(programs->ffprobe, filePath, limits);
}

} // namespace tolvane::FFprobe
