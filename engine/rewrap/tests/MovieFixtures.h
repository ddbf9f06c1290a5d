#pragma once
// Small movies made with ffmpeg at test time for the field-label and
// sync-table tests, and the ffprobe reads that check what came out.
#include "ClipMaking.h"
#include "FixtureTool.h"
#include "foundation/ProcessRunner.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>

namespace tolvane::rewraptest {

inline QString ffmpegProgram() { return QStringLiteral("ffmpeg"); }

// Runs ffmpeg quietly with the given arguments (output path last).
inline bool ffmpeg(QStringList arguments)
{
    arguments.prepend(QStringLiteral("error"));
    arguments.prepend(QStringLiteral("-loglevel"));
    arguments.prepend(QStringLiteral("-y"));
    arguments.prepend(QStringLiteral("-nostdin"));
    return testsupport::runFixtureTool(ffmpegProgram(), arguments);
}

inline QStringList lavfiVideo(const QString& spec)
{
    return {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), spec};
}

// Ten frames of H.264 at 25 fps in a QuickTime movie, moov at the end.
inline bool makeMovie(const QString& path, QStringList extra = {})
{
    QStringList a = lavfiVideo(QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"));
    a << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset") << QStringLiteral("ultrafast")
      << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << extra << QStringLiteral("-f") << QStringLiteral("mov")
      << path;
    return ffmpeg(a);
}

// The same, with a sound track mapped before the picture.
inline bool makeMovieSoundFirst(const QString& path)
{
    QStringList a = lavfiVideo(QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"));
    a << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
      << QStringLiteral("sine=f=440:d=0.4:sample_rate=48000") << QStringLiteral("-map") << QStringLiteral("1:a")
      << QStringLiteral("-map") << QStringLiteral("0:v") << QStringLiteral("-c:v") << QStringLiteral("libx264")
      << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt")
      << QStringLiteral("yuv420p") << QStringLiteral("-c:a") << QStringLiteral("pcm_s16le") << QStringLiteral("-f")
      << QStringLiteral("mov") << path;
    return ffmpeg(a);
}

// One ffprobe entry of a movie's first video stream (or of `section`).
inline QString probe(const QString& path, const QString& entries, const QString& select = QStringLiteral("v:0"))
{
    ProcessRequest r;
    r.program = QStringLiteral("ffprobe");
    r.arguments = {QStringLiteral("-v"), QStringLiteral("error")};
    if (!select.isEmpty())
        r.arguments << QStringLiteral("-select_streams") << select;
    r.arguments << QStringLiteral("-show_entries") << entries << QStringLiteral("-of")
                << QStringLiteral("default=nw=1:nk=1") << path;
    r.timeout = std::chrono::seconds(30);
    const auto result = ProcessRunner::run(r);
    return result ? QString::fromUtf8(result->standardOutput).trimmed() : QString();
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace tolvane::rewraptest
