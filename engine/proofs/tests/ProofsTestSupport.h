#pragma once

#include "MediaTestTools.h"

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

using mediatest::ffmpeg;
using mediatest::have;
using mediatest::isBluish;
using mediatest::isReddish;
using mediatest::runTool;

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


} // namespace tolvane::prooftest
