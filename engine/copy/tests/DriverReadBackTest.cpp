#include "CopyFixtures.h"
#include "FaultFileSystem.h"

#include "copy/BlockDeviceOpener.h"
#include "copy/DeviceIO.h"
#include "copy/LocalCopyEngine.h"
#include "copy/Publisher.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/mount.h>
#include <unistd.h>

using namespace tolvane;
using namespace tolvane::testing;
using Op = FaultFileSystem::Op;
using Kind = FaultFileSystem::Kind;

// Drives served by a FUSE driver (exFAT and NTFS on Linux, mostly): the
// driver reads its block device through the device's own page cache, so the
// read-back of a copy must empty that cache first, or say that it could not.

namespace {

QByteArray readAll(DeviceReader& reader)
{
    AlignedBuffer buffer;
    QByteArray out;
    for (;;) {
        const qint64 n = reader.read(buffer.data(), buffer.size());
        if (n <= 0)
            break;
        out.append(buffer.data(), n);
    }
    return out;
}

struct ReaderCase {
    const char* name;
    bool served;    // the fake says the file is on a driver-served volume
    QString device; // the driver's block device
    int dropError;  // what dropping its cache answers
    bool dropAsked;
    bool throughDriver;
};

void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class DriverReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(DriverReaderTest, TheDevicesCacheIsDroppedOrTheReadSaysItCameThroughTheDriver)
{
    const ReaderCase c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.path() + "/copy.tolv";
    const QByteArray data = randomBytes(3 * 4096 + 17, 3);
    writeFile(path, data);
    FaultFileSystem fs;
    if (c.served)
        fs.add({Op::servedByDriver, "/copy.tolv", Kind::driver, 0, 0, 1, -1, c.device});
    if (c.dropError != 0)
        fs.add({Op::dropDeviceCache, c.device, Kind::error, c.dropError});
    DeviceReader reader(fs);
    ASSERT_EQ(reader.open(path), 0);
    EXPECT_EQ(readAll(reader), data);
    EXPECT_EQ(reader.throughDriver(), c.throughDriver);
    EXPECT_EQ(fs.devicesDropped(), c.dropAsked ? std::vector<QString>{c.device} : std::vector<QString>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverReaderTest,
    ::testing::Values(ReaderCase{"kernelFileSystem", false, QString(), 0, false, false},
                      ReaderCase{"deviceDropped", true, QStringLiteral("fake:sdb1"), 0, true, false},
                      ReaderCase{"deviceUnreadable", true, QStringLiteral("fake:sdb1"), EACCES, true, true},
                      ReaderCase{"noDevice", true, QString(), 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct RunCase {
    const char* name;
    QString device;
    int dropError;
    bool pipelined;
    bool alreadyThere; // the second drive already holds the card's file
    bool flagged;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class DriverRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(DriverRunTest, TheResultSaysWhenCopiesWereReadBackThroughTheDriversSoftware)
{
    const RunCase c = GetParam();
    Scene s(2);
    s.addFile("A001.MOV", 9 * 1024 * 1024 + 3, 1);
    s.addFile("DCIM/IMG_0001.JPG", 150000, 2);
    if (c.alreadyThere) {
        for (size_t f = 0; f < s.files.size(); ++f)
            writeFile(s.output(f, 1), s.contents[f]);
    }
    auto fs = std::make_shared<FaultFileSystem>();
    // The last copy of a drive is always verified after the copying: with the
    // pipeline, only the first file (read back on its queue) is on the driver.
    fs->add({Op::servedByDriver, c.pipelined ? "/DRIVE2/Card/A001.MOV" : "/DRIVE2/", Kind::driver, 0, 0, 1, -1,
             c.device});
    if (c.dropError != 0)
        fs->add({Op::dropDeviceCache, c.device, Kind::error, c.dropError});
    CopyEngineOptions o = options(fs, c.pipelined);
    o.pipelineHandoffBytes = 1;
    auto stream = LocalCopyEngine::create(o)->run(s.job());
    const auto events = collect(stream);
    const JobResult& r = *finishedOf(events);
    // The copies are still verified: the flag tells how far the read reached,
    // and a run read back through the driver is delivered but never clears
    // the card, whoever asks.
    EXPECT_TRUE(r.isClean());
    EXPECT_TRUE(r.deliveredClean());
    EXPECT_FALSE(r.destinations[0].readBackThroughDriver);
    EXPECT_EQ(r.destinations[1].readBackThroughDriver, c.flagged);
    EXPECT_EQ(r.clearsCard(), !c.flagged);
    if (!c.device.isEmpty()) {
        EXPECT_FALSE(fs->devicesDropped().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRunTest,
    ::testing::Values(RunCase{"deviceDropped", QStringLiteral("fake:sdb1"), 0, false, false, false},
                      RunCase{"deviceUnreadable", QStringLiteral("fake:sdb1"), EACCES, false, false, true},
                      RunCase{"noDevice", QString(), 0, false, false, true},
                      RunCase{"noDevicePipelined", QString(), 0, true, false, true},
                      RunCase{"noDeviceAlreadyThere", QString(), 0, false, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A real NTFS drive through ntfs-3g on a loop device (as root, with /dev/fuse)

namespace {

QString tool(const QString& name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

bool runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// An NTFS file system in an image file, on a loop device, mounted through
// ntfs-3g: what a Linux machine does with a Windows shuttle drive.
class NtfsDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (loop devices and mounts)";
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no usable /dev/fuse";
        const QString mkntfs = tool("mkntfs");
        const QString ntfs3g = tool("ntfs-3g");
        const QString losetup = tool("losetup");
        if (mkntfs.isEmpty() || ntfs3g.isEmpty() || losetup.isEmpty())
            GTEST_SKIP() << "ntfs-3g or losetup is not installed";
        image = dir.path() + "/ntfs.img";
        mountPoint = dir.path() + "/mnt";
        QDir().mkpath(mountPoint);
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(64 * 1024 * 1024))
                GTEST_SKIP() << "cannot make the image";
        }
        QByteArray out;
        if (!runTool(losetup, {"--find", "--show", image}, &out))
            GTEST_SKIP() << "no loop device";
        loop = QString::fromLocal8Bit(out).trimmed();
        if (!runTool(mkntfs, {"-F", "-Q", "-q", loop}))
            GTEST_SKIP() << "mkntfs failed";
        if (!runTool(ntfs3g, {loop, mountPoint}))
            GTEST_SKIP() << "ntfs-3g could not mount";
        mounted = true;
    }

    void TearDown() override
    {
        if (mounted && ::umount2(mountPoint.toLocal8Bit().constData(), 0) != 0)
            ::umount2(mountPoint.toLocal8Bit().constData(), MNT_DETACH);
        if (!loop.isEmpty()) {
            // The driver lets go of the device a moment after the unmount.
            for (int i = 0; i < 50 && !runTool(tool("losetup"), {"-d", loop}); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    QTemporaryDir dir;
    QString image;
    QString mountPoint;
    QString loop;
    bool mounted = false;
};

} // namespace

TEST_F(NtfsDrive, TheDriverAndItsDeviceAreRecognised)
{
    PosixFileSystem fs;
    const QString onDrive = mountPoint + "/probe.bin";
    writeFile(onDrive, "probe");
    const int fd = fs.openRead(onDrive, false);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fs.servedByDriver(fd), DriverServed{loop});
    fs.close(fd);
    const int local = fs.openRead(image, false);
    ASSERT_GE(local, 0);
    EXPECT_FALSE(fs.servedByDriver(local).has_value());
    fs.close(local);
}

TEST_F(NtfsDrive, TheReadBackReachesTheDeviceNotTheDriversCache)
{
    // A copy written through the driver, then changed on the device itself
    // underneath every cache: the read-back must see the change.
    const QByteArray written = randomBytes(1024 * 1024, 11);
    const QString copy = mountPoint + "/A001.MOV.tolv";
    {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(written), written.size());
        f.flush();
        ASSERT_EQ(::fsync(f.handle()), 0);
    }
    {
        const int dev = ::open(loop.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(dev, 0);
        ::fsync(dev);
        ::close(dev);
    }
    QByteArray onDevice = written;
    {
        QFile img(image);
        ASSERT_TRUE(img.open(QIODevice::ReadWrite));
        const qint64 at = img.readAll().indexOf(written.left(4096));
        ASSERT_GE(at, 0) << "the copy's bytes are not in the image";
        for (int i = 100; i < 164; ++i)
            onDevice[i] = char(~onDevice[i]);
        ASSERT_TRUE(img.seek(at + 100));
        ASSERT_EQ(img.write(onDevice.mid(100, 64)), 64);
        img.flush();
        ASSERT_EQ(::fsync(img.handle()), 0);
    }
    PosixFileSystem fs;
    DeviceReader reader(fs);
    ASSERT_EQ(reader.open(copy), 0);
    const QByteArray read = readAll(reader);
    EXPECT_FALSE(reader.throughDriver());
    EXPECT_EQ(read.size(), written.size());
    EXPECT_TRUE(read == onDevice) << "the read-back came from the cache, not the drive";
}

TEST_F(NtfsDrive, ARunToTheDriveIsVerifiedFromTheDevice)
{
    Scene s(1);
    s.seat(0, mountPoint);
    s.addFile("A001.MOV", 9 * 1024 * 1024 + 3, 1);
    s.addFile("DCIM/IMG_0001.JPG", 150000, 2);
    auto stream = LocalCopyEngine::create(options())->run(s.job());
    const auto events = collect(stream);
    const JobResult& r = *finishedOf(events);
    EXPECT_TRUE(r.isClean());
    EXPECT_FALSE(r.destinations[0].readBackThroughDriver);
    for (size_t f = 0; f < s.files.size(); ++f)
        EXPECT_EQ(readFile(s.output(f, 0)), s.contents[f]);
}

// ---------------------------------------------------------------------------
// A device node the user may not read, opened through the desktop's disk
// service instead (as root, on a loop device standing for the drive)

namespace {

// Hands out descriptors of the devices it is asked for, or refuses them.
class CountingOpener final : public BlockDeviceOpener {
public:
    explicit CountingOpener(bool gives) : gives_(gives) {}
    int open(const QString& device) override
    {
        std::lock_guard guard(lock); // the engine's read-back threads ask
        asked << device;
        if (!gives_)
            return -EACCES;
        const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            handed.push_back(fd);
        return fd >= 0 ? fd : -errno;
    }
    std::mutex lock;
    QStringList asked;
    std::vector<int> handed;

private:
    bool gives_;
};

// Installs an opener for one test and takes it away after, whatever happens.
struct OpenerInstalled {
    explicit OpenerInstalled(std::shared_ptr<BlockDeviceOpener> opener) { BlockDeviceOpener::install(std::move(opener)); }
    ~OpenerInstalled() { BlockDeviceOpener::install(nullptr); }
};

// A loop device over an image file: a block device a test may read as root.
class LoopDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (loop devices)";
        const QString losetup = tool("losetup");
        if (losetup.isEmpty())
            GTEST_SKIP() << "losetup is not installed";
        const QString image = dir.path() + "/drive.img";
        {
            QFile f(image);
            if (!f.open(QIODevice::WriteOnly) || !f.resize(8 * 1024 * 1024))
                GTEST_SKIP() << "cannot make the image";
        }
        QByteArray out;
        if (!runTool(losetup, {"--find", "--show", image}, &out))
            GTEST_SKIP() << "no loop device";
        loop = QString::fromLocal8Bit(out).trimmed();
    }
    void TearDown() override
    {
        if (!loop.isEmpty())
            runTool(tool("losetup"), {"-d", loop});
    }
    QTemporaryDir dir;
    QString loop;
};

struct OpenerCase {
    const char* name;
    int installed; // 0: no opener, 1: one that gives a descriptor, 2: one that refuses
    bool throughDriver;
};
void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }

} // namespace

class DeviceOpenerTest : public LoopDevice, public ::testing::WithParamInterface<OpenerCase> {};

// The driver's device refuses the read-back's own open (EACCES, as /dev/sdX
// does for a desktop user). With a descriptor from the installed opener the
// device's cache is emptied all the same and the copy is proven on the
// device; without one, or when the service refuses too, the read says it came
// through the driver.
TEST_P(DeviceOpenerTest, ARefusedDeviceNodeIsReachedThroughTheInstalledOpener)
{
    const OpenerCase c = GetParam();
    const QString path = dir.path() + "/copy.tolv";
    const QByteArray data = randomBytes(3 * 4096 + 17, 5);
    writeFile(path, data);
    FaultFileSystem fs;
    fs.add({Op::servedByDriver, "/copy.tolv", Kind::driver, 0, 0, 1, -1, loop});
    fs.add({Op::openDeviceNode, loop, Kind::error, EACCES});
    auto opener = c.installed == 0 ? nullptr : std::make_shared<CountingOpener>(c.installed == 1);
    OpenerInstalled installed(opener);
    DeviceReader reader(fs);
    ASSERT_EQ(reader.open(path), 0);
    EXPECT_EQ(readAll(reader), data);
    reader.close();
    EXPECT_EQ(reader.throughDriver(), c.throughDriver);
    if (opener) {
        EXPECT_EQ(opener->asked, QStringList{loop}) << "asked only once the node refused";
        for (const int fd : opener->handed)
            EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor handed over is closed after the drop";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeviceOpenerTest,
                         ::testing::Values(OpenerCase{"noOpener", 0, true}, OpenerCase{"openerGives", 1, false},
                                           OpenerCase{"openerRefuses", 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoopDevice, AReadableDeviceNodeNeverAsksTheOpener)
{
    const QString path = dir.path() + "/copy.tolv";
    writeFile(path, randomBytes(4096, 6));
    FaultFileSystem fs;
    fs.add({Op::servedByDriver, "/copy.tolv", Kind::driver, 0, 0, 1, -1, loop});
    auto opener = std::make_shared<CountingOpener>(true);
    OpenerInstalled installed(opener);
    DeviceReader reader(fs);
    ASSERT_EQ(reader.open(path), 0);
    EXPECT_FALSE(reader.throughDriver());
    EXPECT_TRUE(opener->asked.isEmpty());
}

// A whole run to a real NTFS drive through ntfs-3g whose device node refuses
// the engine: through the opener the copies are proven on the device and the
// card is safe to format; without it they are checked through the driver
// only, and the card is not.
TEST_F(NtfsDrive, ARefusedDeviceIsProvenThroughTheOpenerOrTheCardIsNotCleared)
{
    for (const bool withOpener : {true, false}) {
        SCOPED_TRACE(withOpener ? "with an opener" : "without");
        Scene s(1);
        const QString day = mountPoint + (withOpener ? "/DAY1" : "/DAY2");
        QDir().mkpath(day);
        s.seat(0, day);
        s.addFile("A001.MOV", 3 * 1024 * 1024 + 3, 1);
        s.addFile("DCIM/IMG_0001.JPG", 150000, 2);
        auto fs = std::make_shared<FaultFileSystem>();
        fs->add({Op::openDeviceNode, loop, Kind::error, EACCES});
        auto opener = withOpener ? std::make_shared<CountingOpener>(true) : nullptr;
        OpenerInstalled installed(opener);
        auto stream = LocalCopyEngine::create(options(fs))->run(s.job());
        const auto events = collect(stream);
        ASSERT_TRUE(finishedOf(events));
        const JobResult& r = *finishedOf(events);
        EXPECT_TRUE(r.isClean());
        EXPECT_EQ(r.destinations[0].readBackThroughDriver, !withOpener);
        EXPECT_EQ(r.verdict(false, true, false), withOpener ? RunVerdict::safeToFormat : RunVerdict::verifiedCopy);
        EXPECT_TRUE(r.deliveredClean());
        EXPECT_EQ(r.clearsCard(), withOpener);
        if (opener) {
            EXPECT_FALSE(opener->asked.isEmpty());
        }
    }
}
