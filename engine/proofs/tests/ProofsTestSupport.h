#pragma once

#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace tolvane::prooftest {

// Painting text needs a GUI application; the offscreen platform needs no display.
inline void ensureGui()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "TolvaneProofsTests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

inline bool have(const char* program)
{
    return ProcessRunner::findOnPath(QString::fromLatin1(program)).has_value();
}

// Runs a tool that makes a fixture; true when it exited 0.
inline bool runTool(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << " failed: "
                      << (result ? result->standardError.toStdString() : std::string("did not start"));
        return false;
    }
    return true;
}

inline bool ffmpeg(QStringList arguments)
{
    arguments.prepend(QStringLiteral("error"));
    arguments.prepend(QStringLiteral("-loglevel"));
    arguments.prepend(QStringLiteral("-y"));
    arguments.prepend(QStringLiteral("-nostdin"));
    return runTool(QStringLiteral("ffmpeg"), arguments);
}

// Where samples for a reviewer are left: the build folder's proofs-samples.
inline QString samplesFolder()
{
#ifdef TOLVANE_PROOFS_SAMPLES
    const QString folder = QStringLiteral(TOLVANE_PROOFS_SAMPLES);
#else
    const QString folder = QDir::tempPath() + QStringLiteral("/proofs-samples");
#endif
    QDir().mkpath(folder);
    return folder;
}

// How much of a column is covered by ink of the given red value on white,
// in pixels (blended edge pixels count by their share).
inline double inkedHeight(const QImage& image, int x, int inkRed)
{
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const int r = qRed(image.pixel(x, y));
        total += std::clamp(double(255 - r) / double(255 - inkRed), 0.0, 1.0);
    }
    return total;
}

inline bool isReddish(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }
inline bool isBluish(QRgb c) { return qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90; }

} // namespace tolvane::prooftest
