// A destination drive that stops answering, for real: two ext4 file systems
// on loop devices, the second reached through a device-mapper target that the
// test suspends in the middle of the run. Suspended without freezing its file
// system, the target keeps every request sent to it queued in the kernel, as
// a drive that stopped answering does: writes, flushes and reads of the
// device never come back until it is resumed. Needs root, losetup, mkfs.ext4,
// dmsetup and the kernel's device-mapper (scripts/install-deps installs the
// programs); skipped cleanly without any of them. Where the kernel has no
// device-mapper, HangingFuseDriveTest.cpp hangs a FUSE drive the same way.

#include "CopyFixtures.h"

#include "copy/DriveWatch.h"
#include "copy/LocalCopyEngine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <functional>
#include <memory>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing;
using namespace std::chrono_literals;

namespace {

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

bool runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// Takes events until `enough` holds for all taken so far, or the stream
// ends; the bound only keeps a run that never gets there from holding the
// test for ever.
void takeUntil(EventStream<CopyEvent>& stream, std::vector<CopyEvent>& events,
               const std::function<bool()>& enough, std::chrono::seconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!enough() && std::chrono::steady_clock::now() < deadline) {
        auto e = stream.nextFor(100ms);
        if (e)
            events.push_back(std::move(*e));
        else if (stream.isDone())
            break;
    }
}

size_t verifiedOn(const std::vector<CopyEvent>& events, const QUuid& dest)
{
    size_t n = 0;
    for (const EngineFileResult& r : fileResults(events))
        n += r.destinationID == dest && r.status == FileStatus::verified ? 1 : 0;
    return n;
}

class SuspendedDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (loop devices, device-mapper and mounts)";
        losetup_ = tool("losetup");
        mkfs_ = tool("mkfs.ext4");
        dmsetup_ = tool("dmsetup");
        if (losetup_.isEmpty() || mkfs_.isEmpty() || dmsetup_.isEmpty())
            GTEST_SKIP() << "losetup, mkfs.ext4 or dmsetup is not installed (scripts/install-deps)";
        if (!runTool(dmsetup_, {"version"}))
            GTEST_SKIP() << "this kernel has no device-mapper (no /dev/mapper/control)";
        scene_ = std::make_unique<Scene>(2);
        for (int i = 0; i < 2; ++i) {
            const QString image = scene_->dir.path() + QStringLiteral("/drive%1.img").arg(i + 1);
            {
                QFile f(image);
                if (!f.open(QIODevice::WriteOnly) || !f.resize(imageBytes))
                    GTEST_SKIP() << "cannot make the image";
            }
            QByteArray out;
            if (!runTool(losetup_, {"--find", "--show", image}, &out))
                GTEST_SKIP() << "no free loop device";
            loops_.push_back(QString::fromLocal8Bit(out).trimmed());
        }
        // The second drive through a linear target over its loop device, so
        // that the test can hold its requests.
        target_ = QStringLiteral("tolvane-hung-%1").arg(::getpid());
        const QString table = QStringLiteral("0 %1 linear %2 0").arg(imageBytes / 512).arg(loops_[1]);
        if (!runTool(dmsetup_, {"create", target_, "--table", table}))
            GTEST_SKIP() << "dmsetup could not make the target (is the dm-mod module loaded?)";
        created_ = true;
        // Without udev the node may be missing.
        runTool(dmsetup_, {"mknodes", target_});
        const QString devices[2] = {loops_[0], QStringLiteral("/dev/mapper/") + target_};
        for (int i = 0; i < 2; ++i) {
            if (!runTool(mkfs_, {"-q", "-F", devices[i]}))
                GTEST_SKIP() << "mkfs.ext4 failed on " << devices[i].toStdString();
            const QString at = *scene_->dests[size_t(i)].volumeURL;
            if (::mount(QFile::encodeName(devices[i]).constData(), QFile::encodeName(at).constData(), "ext4", 0,
                        nullptr)
                != 0)
                GTEST_SKIP() << "cannot mount ext4 on " << devices[i].toStdString();
            mounted_.push_back(at);
        }
    }

    void TearDown() override
    {
        // On every path the target answers again before anything is let go.
        resume();
        for (const QString& at : mounted_)
            unmount(at);
        if (created_) {
            for (int i = 0; i < 100 && !runTool(dmsetup_, {"remove", target_}); ++i)
                std::this_thread::sleep_for(100ms);
        }
        for (const QString& loop : loops_) {
            for (int i = 0; i < 50 && !runTool(losetup_, {"-d", loop}); ++i)
                std::this_thread::sleep_for(100ms);
        }
    }

    // Holds every request to the second drive in the kernel. The file system
    // is not frozen: calls above the device go on as long as memory serves them.
    bool suspend()
    {
        suspended_ = runTool(dmsetup_, {"suspend", "--nolockfs", target_});
        return suspended_;
    }
    bool suspended() const { return suspended_; }

    void resume()
    {
        if (suspended_ && runTool(dmsetup_, {"resume", target_}))
            suspended_ = false;
    }

    static void unmount(const QString& at)
    {
        // Threads that were held by the drive close their descriptors a
        // moment after it answers again.
        const QByteArray path = QFile::encodeName(at);
        for (int i = 0; i < 300; ++i) {
            if (::umount2(path.constData(), 0) == 0)
                return;
            if (errno != EBUSY)
                break;
            std::this_thread::sleep_for(100ms);
        }
        ::umount2(path.constData(), MNT_DETACH);
    }

    static constexpr qint64 imageBytes = 256LL * 1024 * 1024;
    std::unique_ptr<Scene> scene_;

private:
    QString losetup_;
    QString mkfs_;
    QString dmsetup_;
    std::vector<QString> loops_;
    QString target_;
    bool created_ = false;
    std::vector<QString> mounted_;
    bool suspended_ = false;
};

} // namespace

// The second drive stops answering once its first copy has landed. Its
// time-out is a minute, so it is never dropped while the test looks: every
// file must be verified on the first drive while the second is suspended.
TEST_F(SuspendedDrive, TheHealthyDriveGetsEveryFileVerifiedWhileTheOtherIsSuspended)
{
    Scene& s = *scene_;
    for (int i = 0; i < 3; ++i)
        s.addFile(QStringLiteral("CLIP/A00%1.MOV").arg(i), 24 * 1024 * 1024 + 7 + i, unsigned(i + 1));
    for (int i = 0; i < 40; ++i)
        s.addFile(QStringLiteral("DCIM/IMG_%1.JPG").arg(i), 150000 + i, unsigned(i + 10));
    const QUuid healthy = s.dests[0].id;
    const QUuid held = s.dests[1].id;
    CopyEngineOptions o = options(); // the real file system
    o.driveTimeout = 60s;
    o.driveLag = 2s;
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(s.job());
    std::vector<CopyEvent> events;
    takeUntil(
        stream, events,
        [&] {
            for (const CopyEvent& e : events) {
                if (auto l = std::get_if<CopyEvents::Landed>(&e); l && l->destinationID == held)
                    return true;
            }
            return false;
        },
        60s);
    ASSERT_EQ(countFinished(events), 0) << "the run ended before the drive could be suspended";
    ASSERT_TRUE(suspend()) << "dmsetup could not suspend the target";

    takeUntil(stream, events, [&] { return verifiedOn(events, healthy) == s.files.size(); }, 90s);
    // As things stand now, with the second drive still suspended.
    const size_t verified = verifiedOn(events, healthy);
    size_t dropped = 0;
    for (const EngineFileResult& r : fileResults(events))
        dropped += r.destinationID == held && r.reason == DriveWords::notResponding ? 1 : 0;
    const bool finishedEarly = countFinished(events) > 0;

    engine->cancel();
    takeUntil(stream, events, [&] { return countFinished(events) > 0; }, 30s);
    const bool ended = countFinished(events) == 1;
    resume();
    ASSERT_TRUE(ended) << "the stopped run never ended";
    EXPECT_EQ(verified, s.files.size()) << "the healthy drive waited for the suspended one";
    EXPECT_EQ(dropped, 0u);
    EXPECT_FALSE(finishedEarly);
    for (size_t f = 0; f < s.files.size(); ++f)
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]) << f;
    EXPECT_EQ(temporariesUnder(*s.dests[0].volumeURL), QStringList());
}
