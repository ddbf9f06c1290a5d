#include "HungLoopDrive.h"

#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace tolvane::fixtures {

namespace {

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/bin")});
}

// A tool run to its end within a minute; its output, or none when it failed.
std::optional<QByteArray> run(const char* name, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = tool(name);
    request.arguments = arguments;
    request.timeout = 60s;
    if (request.program.isEmpty())
        return std::nullopt;
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded())
        return std::nullopt;
    return result->standardOutput;
}

} // namespace

QString HungLoopDrive::unavailable()
{
    if (const QString why = HangableDrive::unavailable(); !why.isEmpty())
        return why;
    if (tool("losetup").isEmpty() || tool("mkfs.ext4").isEmpty())
        return QStringLiteral("losetup or mkfs.ext4 is not installed (scripts/install-deps)");
    return {};
}

HungLoopDrive::HungLoopDrive(const QString& mountPoint, const QString& label)
    : mountPoint_(QDir::cleanPath(QDir(mountPoint).absolutePath()))
{
    if (failure_ = unavailable(); !failure_.isEmpty())
        return;
    fuse_ = std::make_unique<HangableDrive>(mountPoint_ + QStringLiteral(".served"));
    if (!fuse_->mounted()) {
        failure_ = fuse_->failure();
        return;
    }
    // Made in the backing folder itself, so nothing of it is in the served
    // file's memory until the device reads it.
    const QString made = fuse_->backing() + QStringLiteral("/drive.img");
    image_ = fuse_->mountPoint() + QStringLiteral("/drive.img");
    uuid_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    QFile file(made);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(64LL << 20)) {
        failure_ = QStringLiteral("cannot make the image %1").arg(made);
        return;
    }
    file.close();
    if (!run("mkfs.ext4", {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label, QStringLiteral("-U"), uuid_, made})) {
        failure_ = QStringLiteral("mkfs.ext4 failed on %1").arg(made);
        return;
    }
    const auto attached = run("losetup", {QStringLiteral("--find"), QStringLiteral("--show"), image_});
    if (!attached) {
        failure_ = QStringLiteral("no loop device for %1").arg(image_);
        return;
    }
    device_ = QString::fromUtf8(attached->trimmed());
    QDir().mkpath(mountPoint_);
    // Read-only, without its journal: the drive never writes, so nothing
    // waits to be written back while it hangs.
    if (!run("mount", {QStringLiteral("-o"), QStringLiteral("ro,noload"), device_, mountPoint_})) {
        failure_ = QStringLiteral("cannot mount %1 at %2").arg(device_, mountPoint_);
        return;
    }
    mounted_ = true;
}

HungLoopDrive::~HungLoopDrive()
{
    tearDown();
}

bool HungLoopDrive::hang(std::chrono::milliseconds letGoAfter)
{
    if (!mounted_ || !fuse_ || watch_.joinable())
        return false;
    // What the device and the served file hold in memory goes, so the next
    // look at the device reaches the drive.
    const int dev = ::open(QFile::encodeName(device_).constData(), O_RDONLY | O_CLOEXEC);
    if (dev < 0)
        return false;
    const bool flushed = ::ioctl(dev, BLKFLSBUF, 0) == 0;
    ::close(dev);
    const int served = ::open(QFile::encodeName(image_).constData(), O_RDONLY | O_CLOEXEC);
    if (served < 0)
        return false;
    const bool dropped = ::posix_fadvise(served, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(served);
    if (!flushed || !dropped || !fuse_->hang())
        return false;
    stopping_ = false;
    watch_ = std::thread([this, letGoAfter] {
        std::unique_lock lock(watchLock_);
        if (watchStop_.wait_for(lock, letGoAfter, [this] { return stopping_; }))
            return;
        letGoByItself_ = true;
        fuse_->release();
    });
    return true;
}

void HungLoopDrive::stopWatch()
{
    {
        std::lock_guard lock(watchLock_);
        stopping_ = true;
    }
    watchStop_.notify_all();
    if (watch_.joinable())
        watch_.join();
}

bool HungLoopDrive::release()
{
    stopWatch();
    return fuse_ && fuse_->release();
}

int HungLoopDrive::heldReads() const
{
    return fuse_ ? fuse_->heldCalls() : 0;
}

bool HungLoopDrive::waitForHeld(int count, std::chrono::milliseconds bound) const
{
    return fuse_ && fuse_->waitForHeld(count, bound);
}

void HungLoopDrive::tearDown()
{
    stopWatch();
    if (!fuse_)
        return;
    // The reads held come back first: what waited on the device lets go of it.
    fuse_->release();
    if (mounted_) {
        const QByteArray at = QFile::encodeName(mountPoint_);
        bool unmounted = false;
        for (int i = 0; i < 100 && !unmounted; ++i) {
            unmounted = ::umount2(at.constData(), 0) == 0 || errno == EINVAL;
            if (!unmounted)
                std::this_thread::sleep_for(50ms);
        }
        if (!unmounted)
            ::umount2(at.constData(), MNT_DETACH);
        mounted_ = false;
    }
    if (!device_.isEmpty()) {
        // Still open for a moment by a look that was let go: the detach
        // then waits for it to close.
        for (int i = 0; i < 100 && !run("losetup", {QStringLiteral("-d"), device_}); ++i)
            std::this_thread::sleep_for(50ms);
        device_.clear();
    }
    // The kernel lets go of the served file once the loop device is gone.
    for (int i = 0; i < 100; ++i) {
        const auto left = run("losetup", {QStringLiteral("--associated"), image_});
        if (!left || left->trimmed().isEmpty())
            break;
        std::this_thread::sleep_for(50ms);
    }
    fuse_.reset();
}

} // namespace tolvane::fixtures
