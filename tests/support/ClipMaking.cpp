#include "ClipMaking.h"

#include "foundation/ProcessRunner.h"

#include <QFile>

namespace tolvane::testsupport {

bool haveFFmpeg()
{
    return ProcessRunner::findOnPath(QStringLiteral("ffmpeg")).has_value();
}

bool makeClip(const QString& path, int seconds, const QString& size)
{
    ProcessRequest r;
    r.program = QStringLiteral("ffmpeg");
    r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"),
                              QStringLiteral("testsrc2=s=%1:r=25:d=%2").arg(size).arg(seconds),
                              QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                              QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                              QStringLiteral("-movflags"), QStringLiteral("+faststart"), path};
    r.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(r);
    return result && result->succeeded() && QFile::exists(path);
}

bool makeGoProChapter(const QString& path, int seconds, const QString& size)
{
    ProcessRequest r;
    r.program = QStringLiteral("ffmpeg");
    r.arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                              QStringLiteral("-i"),
                              QStringLiteral("testsrc2=s=%1:r=25:d=%2").arg(size).arg(seconds),
                              QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                              QStringLiteral("sine=d=%1:r=48000").arg(seconds), QStringLiteral("-ac"),
                              QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                              QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
                              QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                              QStringLiteral("-shortest"), path};
    r.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(r);
    return result && result->succeeded() && QFile::exists(path);
}

bool damageMidFile(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.size() * 3 / 4;
    for (qsizetype i = at; i < at + 4096 && i < bytes.size(); ++i)
        bytes[i] = char((i * 7) & 0xff);
    QFile out(to);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

} // namespace tolvane::testsupport
