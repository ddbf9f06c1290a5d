#pragma once

// Helpers of the devices tests: the Qt application the event-driven cases
// need, child programs, scratch ext4 images mounted through loop devices (as
// root), and the lines a reviewer reads in the test log.

#include "foundation/ProcessRunner.h"
#include "CardFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace tolvane::testing {

inline QCoreApplication& coreApplication()
{
    static int argc = 1;
    static char name[] = "TolvaneDevicesTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Runs the event loop until done() holds or the time is up.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    coreApplication();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void spinFor(std::chrono::milliseconds span)
{
    spinUntil([] { return false; }, span);
}

// A line for the reviewer, in the test log.
inline void say(const QString& line)
{
    std::printf("[devices] %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

inline Result<ProcessResult> runProgram(const QString& program, const QStringList& arguments,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = timeout;
    return ProcessRunner::run(request);
}

// A small ext4 image on a loop device, mounted at a folder of the caller's.
// Needs root, mkfs.ext4 and a free loop device; every method answers false
// otherwise, and the test skips.
class ScratchVolume {
public:
    ScratchVolume() = default;
    ~ScratchVolume() { unmount(); }
    ScratchVolume(const ScratchVolume&) = delete;
    ScratchVolume& operator=(const ScratchVolume&) = delete;

    // mkfsOptions: extra mkfs.ext4 arguments ("-m", "0" so root meets a
    // full disk like anyone else).
    bool create(qint64 bytes, const QStringList& mkfsOptions = {})
    {
        if (!isRoot() || !dir_.isValid())
            return false;
        image_ = dir_.filePath(QStringLiteral("volume.img"));
        {
            QFile file(image_);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(bytes))
                return false;
        }
        QStringList args = {QStringLiteral("-q"), QStringLiteral("-F")};
        args << mkfsOptions << image_;
        const auto made = runProgram(QStringLiteral("mkfs.ext4"), args);
        return made && made->succeeded();
    }

    bool mount(const QString& point, const QStringList& options = {})
    {
        if (image_.isEmpty())
            return false;
        QDir().mkpath(point);
        QStringList opts = {QStringLiteral("loop")};
        opts << options;
        const auto mounted = runProgram(QStringLiteral("mount"), {QStringLiteral("-o"), opts.join(QLatin1Char(',')), image_, point});
        if (!mounted || !mounted->succeeded())
            return false;
        point_ = point;
        return true;
    }

    bool unmount()
    {
        if (point_.isEmpty())
            return true;
        const QByteArray native = QFile::encodeName(point_);
        bool ok = ::umount2(native.constData(), 0) == 0;
        if (!ok && errno == EINVAL) // already gone (an eject took it)
            ok = true;
        if (!ok)
            ::umount2(native.constData(), MNT_DETACH);
        point_.clear();
        return ok;
    }

    // The loop device's kernel name, from the mount table.
    QString deviceName() const
    {
        QFile table(QStringLiteral("/proc/self/mountinfo"));
        if (!table.open(QIODevice::ReadOnly))
            return {};
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() > 9 && QFile::decodeName(f[4]) == point_) {
                const qsizetype dash = f.indexOf("-");
                if (dash > 0 && dash + 2 < f.size())
                    return QFile::decodeName(f[dash + 2]).section(QLatin1Char('/'), -1);
            }
        }
        return {};
    }

    const QString& mountPoint() const { return point_; }

private:
    QTemporaryDir dir_;
    QString image_;
    QString point_;
};

} // namespace tolvane::testing
