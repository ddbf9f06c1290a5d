#include "recognition/FFprobe.h"

#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QDir>

namespace tolvane::FFprobe {

QStringList arguments(const QString& filePath)
{
    QString absolute = filePath;
    if (!absolute.startsWith(QLatin1Char('/')))
        absolute = PathText::appending(QDir::currentPath(), absolute);
    absolute = PathText::standardized(absolute);
    return {QStringLiteral("-v"), QStringLiteral("quiet"),
            QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
            QStringLiteral("-print_format"), QStringLiteral("json"),
            QStringLiteral("-show_format"), QStringLiteral("-show_streams"),
            QStringLiteral("file:") + absolute};
}

std::optional<nlohmann::json> probeJSON(const QString& ffprobe, const QString& filePath, const FFprobeLimits& limits)
{
    if (ffprobe.isEmpty() || filePath.isEmpty())
        return std::nullopt;
    ProcessRequest request;
    request.program = ffprobe;
    request.arguments = arguments(filePath);
    request.timeout = limits.timeout;
    request.shouldStop = limits.shouldStop;
    auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded())
        return std::nullopt;
    const QByteArray& out = result->standardOutput;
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
