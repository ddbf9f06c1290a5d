#pragma once

#include "FixtureTool.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QFile>

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Media fixtures are made at test time by the tools themselves (ffmpeg,
// exiv2, python3); these run them and read the colours of what came out.
// The proof papers' tests use them too.
namespace tolvane::mediatest {

inline bool have(const char* program)
{
    return ProcessRunner::findOnPath(QString::fromLatin1(program)).has_value();
}

// Runs a tool that makes a fixture; true when it exited 0.
inline bool runTool(const QString& program, const QStringList& arguments)
{
    return testsupport::runFixtureTool(program, arguments);
}

inline bool ffmpeg(QStringList arguments)
{
    arguments = QStringList{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"),
                            QStringLiteral("error")}
        + arguments;
    return runTool(QStringLiteral("ffmpeg"), arguments);
}

// A stand-in ffmpeg and ffprobe in `folder`: ffmpeg never finishes, ffprobe
// prints `probeAnswer`. Tests of time-outs run them in place of the real ones.
inline FFmpegPrograms hangingDecoder(const QString& folder, const QByteArray& probeAnswer)
{
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = folder + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    return FFmpegPrograms{script(QStringLiteral("ffmpeg"), "exec sleep 60\n"),
                          script(QStringLiteral("ffprobe"), "echo '" + probeAnswer + "'\n")};
}

inline bool isReddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool isBluish(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }

} // namespace tolvane::mediatest
