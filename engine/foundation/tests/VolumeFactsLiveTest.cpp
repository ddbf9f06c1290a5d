/*
 * Runs the volume reader and the drive checks against the running Linux system, using its root
 * folder and small file systems that the tests mount themselves. The fixtures build an image or a
 * tmpfs inside a temporary folder, mount it and record what they mounted, so that TearDown can
 * undo it even after a setup that failed halfway. Setup helpers return false when a privilege,
 * tool or device is missing, and the test then skips instead of failing. Expected values come from
 * the kernel's own answers or from the sizes and labels chosen here.
 */
#include "foundation/DestinationDrive.h"
#include "foundation/DriveCheck.h"
#include "foundation/ProcessRunner.h"
#include "foundation/VolumeFacts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

// Asks the kernel directly for the mount id of a path, as a second source to hold against the id
// the reader reports. Returns -1 when there is no answer.
qint64 mountIDOf(const QString& path)
{
    struct statx sx {};
    // The mask is checked as well as the return value: a kernel that doesn't know STATX_MNT_ID
    // still succeeds but leaves the bit clear, and the zeroed field would pass for a real id.
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID))
        return -1;
    return qint64(sx.stx_mnt_id);
}

TEST(VolumeFactsLive, RootVolume)
{
    const auto facts = VolumeFactsReader::system().facts(QStringLiteral("/"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mountPoint(), QStringLiteral("/"));
    EXPECT_EQ(facts->mount.mountID, mountIDOf(QStringLiteral("/")));
    ASSERT_TRUE(facts->totalBytes);
    EXPECT_GT(*facts->totalBytes, 0);
    ASSERT_TRUE(facts->freeBytes);
    // Less or equal, not less: a file system may report all of its space as free.
    EXPECT_LE(*facts->freeBytes, *facts->totalBytes);
    EXPECT_FALSE(facts->fileSystem.isEmpty());
    EXPECT_TRUE(DriveCheck::diskKey(QStringLiteral("/")));
}

TEST(VolumeFactsLive, MissingFolderBelongsToItsNearestExistingParent)
{
    QTemporaryDir dir;
    // None of the three folders exists, so the reader has to climb to the temporary folder and
    // answer for the mount that holds it.
    const QString ghost = dir.path() + QStringLiteral("/not/yet/made");
    const auto facts = VolumeFactsReader::system().facts(ghost);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mount.mountID, mountIDOf(dir.path()));
    EXPECT_TRUE(facts->freeBytes);
}

// Mounts made by the test itself: needs root; skipped otherwise.
class ScratchMount : public ::testing::Test {
protected:
    // Unmounts before detaching the loop device, since a device still in use can't be released at
    // once. The temporary folder is a member and is removed after this has run, when the volume is
    // no longer mounted inside it.
    void TearDown() override
    {
        // A plain unmount fails while something still holds the volume; MNT_DETACH then takes it
        // out of the folder tree at once and lets the kernel finish when the last user is gone.
        if (mounted_ && ::umount2(QFile::encodeName(point_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
        if (!loop_.isEmpty())
            (void)run(QStringLiteral("losetup"), {QStringLiteral("-d"), loop_});
    }

    // An NTFS image on a loop device served by its driver program: the
    // mount table names it only "fuseblk".
    bool mountNtfsByDriver()
    {
        if (::geteuid() != 0 || !QFile::exists(QStringLiteral("/dev/fuse")))
            return false;
        const QString image = dir_.path() + QStringLiteral("/card.img");
        {
            // The block closes the file before other programs work on it. Resizing writes no data,
            // so the 16 MiB image (16 << 20 = 16777216 bytes) starts out sparse.
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(16LL << 20))
                return false;
        }
        // -F is needed because the target is a regular file and not a block device; -Q skips
        // zeroing the volume and looking for bad sectors.
        const auto mkfs = run(QStringLiteral("mkntfs"), {QStringLiteral("-F"), QStringLiteral("-Q"), QStringLiteral("-q"),
                                                         QStringLiteral("-L"), QStringLiteral("CARD"), image});
        if (!mkfs || !mkfs->succeeded())
            return false;
        const auto loop = run(QStringLiteral("losetup"), {QStringLiteral("--find"), QStringLiteral("--show"), image});
        if (!loop || !loop->succeeded())
            return false;
        // losetup prints the device path with a line end, hence the trim. The path is stored
        // before mounting is tried, so TearDown releases the device even if the next steps fail.
        loop_ = QString::fromUtf8(loop->standardOutput).trimmed();
        point_ = dir_.path() + QStringLiteral("/card");
        ::mkdir(QFile::encodeName(point_).constData(), 0755);
        const QString parent = dir_.path();
        // The driver stays behind to serve the mount: it is started in a
        // session of its own, or the runner's sweep of the group it leaves
        // would kill it and leave a dead mount.
        const auto mount = run(QStringLiteral("setsid"), {QStringLiteral("--wait"), QStringLiteral("ntfs-3g"), loop_, point_});
        mounted_ = mount && mount->succeeded();
        // The driver may return before it answers for its mount: the folder
        // is waited for until it reads as a volume of its own.
        const auto standsAlone = [&] {
            struct stat own {}, beneath {};
            return ::stat(QFile::encodeName(point_).constData(), &own) == 0
                && ::stat(QFile::encodeName(parent).constData(), &beneath) == 0 && own.st_dev != beneath.st_dev;
        };
        // At most 500 waits of 10 ms, about 5 seconds. If time runs out the helper returns false,
        // but `mounted_` stays true and TearDown still unmounts.
        for (int tries = 0; mounted_ && tries < 500 && !standsAlone(); ++tries)
            ::usleep(10000);
        return mounted_ && standsAlone();
    }

    bool mountTmpfs()
    {
        if (::geteuid() != 0)
            return false;
        // The blank in the folder name is deliberate work for the reader: the mount table writes
        // it as an octal escape, which must be decoded before the path can match.
        point_ = dir_.path() + QStringLiteral("/ram disk");
        ::mkdir(QFile::encodeName(point_).constData(), 0755);
        mounted_ = ::mount("tmpfs", QFile::encodeName(point_).constData(), "tmpfs", 0, "size=8m") == 0;
        return mounted_;
    }

    // An ext4 image on a loop device, its file system labelled `label` (none
    // when empty), mounted at a folder named `folder`.
    bool mountExt4Image(const QString& label = QStringLiteral("TOLVTEST"), const QString& folder = QStringLiteral("mnt"))
    {
        if (::geteuid() != 0)
            return false;
        const QString image = dir_.path() + QStringLiteral("/disk.img");
        {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(32LL << 20))
                return false;
        }
        // The options come first and the image is appended last, as the operand. An empty label
        // leaves out -L altogether, so the file system has none.
        QStringList arguments{QStringLiteral("-q"), QStringLiteral("-F")};
        if (!label.isEmpty())
            arguments << QStringLiteral("-L") << label;
        const auto mkfs = run(QStringLiteral("mkfs.ext4"), arguments << image);
        if (!mkfs || !mkfs->succeeded())
            return false;
        point_ = dir_.path() + u'/' + folder;
        ::mkdir(QFile::encodeName(point_).constData(), 0755);
        // Here the mount program picks the loop device itself and the kernel frees it on unmount,
        // so `loop_` stays empty and TearDown has nothing to detach.
        const auto mount = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, point_});
        mounted_ = mount && mount->succeeded();
        return mounted_;
    }

    // Runs a tool with a limit of 60 seconds. Callers check two things: that there is a result at
    // all, and that the program reported success.
    static Result<ProcessResult> run(const QString& program, const QStringList& arguments)
    {
        ProcessRequest request;
        request.program = program;
        request.arguments = arguments;
        request.timeout = std::chrono::seconds(60);
        return ProcessRunner::run(request);
    }

    QTemporaryDir dir_;
    QString point_;
    QString loop_;
    bool mounted_ = false;
};

TEST_F(ScratchMount, Tmpfs)
{
    if (!mountTmpfs())
        GTEST_SKIP() << "needs root and tmpfs";
    // The folders below the mount point are never created, so this also covers a missing path on a
    // mounted volume.
    const auto facts = VolumeFactsReader::system().facts(point_ + QStringLiteral("/sub/folder"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mountPoint(), point_);
    EXPECT_EQ(facts->mount.mountID, mountIDOf(point_));
    EXPECT_EQ(facts->fileSystem, QStringLiteral("tmpfs"));
    EXPECT_FALSE(facts->isNetwork);
    EXPECT_EQ(facts->totalBytes, 8LL << 20);
    // A tmpfs has no disk behind it, so its key is built from the mount id: mount 412 would give
    // "fs:412".
    EXPECT_EQ(DriveCheck::diskKey(point_), QStringLiteral("fs:%1").arg(mountIDOf(point_)));
    EXPECT_NE(DriveCheck::diskKey(point_), DriveCheck::diskKey(dir_.path()));
    // Nothing has been written to the mount, so the full 8 MiB (8388608 bytes) is still free.
    EXPECT_EQ(DriveCheck::freeBytes(point_), 8LL << 20);
}

TEST_F(ScratchMount, LoopExt4Image)
{
    if (!mountExt4Image())
        GTEST_SKIP() << "needs root, mkfs.ext4 and loop devices";
    const auto facts = VolumeFactsReader::system().facts(point_);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mountPoint(), point_);
    EXPECT_EQ(facts->fileSystem, QStringLiteral("ext4"));
    EXPECT_TRUE(facts->deviceName.startsWith(u"loop")) << facts->deviceName.toStdString();
    // The image holds a bare file system without a partition table, so the device is its own whole
    // disk.
    EXPECT_EQ(facts->wholeDisk, facts->deviceName);
    EXPECT_EQ(facts->transport, QStringLiteral("virtual"));
    EXPECT_EQ(facts->solidState(), std::nullopt);
    EXPECT_EQ(DriveCheck::diskKey(point_ + QStringLiteral("/lost+found")), QStringLiteral("disk:") + facts->wholeDisk);
    ASSERT_TRUE(facts->totalBytes);
    // ext4 keeps part of the 32 MiB image for its own tables, so the total is given as a range and
    // not as an exact figure.
    EXPECT_GT(*facts->totalBytes, 16LL << 20);
    EXPECT_LE(*facts->totalBytes, 32LL << 20);
}

// A drive's name is its file system's label, as stored, wherever it is
// mounted and for any folder on it; only a drive without one is named by
// the folder it is mounted on.
struct Labelled {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique among the rows.
    const char* name;
    const char* label;  // "" for none
    const char* folder; // where it is mounted
    const char* expectedName;
    // Lets GoogleTest show a row by its name instead of dumping the bytes of the struct, which are
    // just pointers.
    friend void PrintTo(const Labelled& c, std::ostream* os) { *os << c.name; }
};

class LabelledMount : public ScratchMount, public ::testing::WithParamInterface<Labelled> {};

TEST_P(LabelledMount, IsNamedByItsLabelWhereverItIsMounted)
{
    const Labelled c = GetParam();
    if (!mountExt4Image(QString::fromUtf8(c.label), QString::fromUtf8(c.folder)))
        GTEST_SKIP() << "needs root, mkfs.ext4 and loop devices";
    const QString inside = point_ + QStringLiteral("/Day 1");
    ASSERT_TRUE(QDir().mkpath(inside));
    const std::string none = "(none)";
    for (const QString& path : {point_, inside}) {
        SCOPED_TRACE(path.toStdString());
        const auto facts = VolumeFactsReader::system().facts(path);
        ASSERT_TRUE(facts);
        EXPECT_EQ(facts->mountPoint(), point_);
        // Both sides become plain text, with "(none)" standing for no label. A label that is
        // present but empty would become "" and fail, so the two cases stay apart.
        EXPECT_EQ(facts->label ? facts->label->toStdString() : none, *c.label ? std::string(c.label) : none);
        EXPECT_EQ(facts->volumeName().value_or(QString()).toStdString(), c.expectedName);
        EXPECT_EQ(DestinationDrive::at(path).name.toStdString(), c.expectedName);
        EXPECT_TRUE(facts->uuid);
    }
}

// For "SHUTTLE_B" mounted at "SHUTTLE_B2" the label wins; with no label, the folder "VAULT" gives
// the name. An ext4 label holds at most 16 bytes, which new rows must respect.
INSTANTIATE_TEST_SUITE_P(
    Labels, LabelledMount,
    ::testing::Values(
        // Mounted again where its own folder was taken.
        Labelled{"MountedAtAnotherFolder", "SHUTTLE_B", "SHUTTLE_B2", "SHUTTLE_B"},
        // A blank in both (the mount table writes it "\\040"), and a backslash
        // that is the label's own, never read as an escape.
        Labelled{"BlanksAndABackslash", "SHUT B\\x20", "SHUT B 2", "SHUT B\\x20"},
        Labelled{"NotAscii", "Café Ø", "CAFE", "Café Ø"},
        Labelled{"NoLabel", "", "VAULT", "VAULT"}),
    [](const ::testing::TestParamInfo<Labelled>& info) { return std::string(info.param.name); });

TEST_F(ScratchMount, AVolumeServedByItsDriverIsNamedByItsOwnFileSystem)
{
    if (!mountNtfsByDriver())
        GTEST_SKIP() << "needs root, mkntfs, ntfs-3g and loop devices";
    const auto facts = VolumeFactsReader::system().facts(point_);
    ASSERT_TRUE(facts);
    // The mount entry keeps the type as the kernel lists it, while `fileSystem` holds the resolved
    // one.
    EXPECT_EQ(facts->mount.fsType, QStringLiteral("fuseblk"));
    EXPECT_EQ(facts->fileSystem, QStringLiteral("ntfs")) << "device " << facts->deviceName.toStdString();
    EXPECT_EQ(facts->formatName, QStringLiteral("Windows NT File System (NTFS)"));
}

// Two partitions of one loop disk: both reach the same whole disk, so their
// copies would share one verify queue.
class LoopDisk : public ::testing::Test {
protected:
    void TearDown() override
    {
        // `points_` lists only mounts that succeeded, so a setup that stopped after the first
        // partition is undone correctly. Both must be unmounted before the device is detached.
        for (const QString& point : points_) {
            if (::umount2(QFile::encodeName(point).constData(), 0) != 0)
                ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
        }
        if (!device_.isEmpty()) {
            ProcessRequest detach;
            detach.program = QStringLiteral("losetup");
            detach.arguments = {QStringLiteral("-d"), device_};
            detach.timeout = std::chrono::seconds(30);
            (void)ProcessRunner::run(detach);
        }
    }

    // A 64 MiB image with an MBR naming two 16 MiB Linux partitions, each
    // formatted ext4 in place.
    bool attach()
    {
        if (::geteuid() != 0)
            return false;
        const QString image = dir_.path() + QStringLiteral("/disk.img");
        {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(64LL << 20))
                return false;
            QByteArray mbr(512, '\0');
            // Writes a number in little-endian order, as the partition table needs: 2048 (0x800)
            // becomes the bytes 00 08 00 00.
            const auto put32 = [&mbr](int at, quint32 v) {
                for (int i = 0; i < 4; ++i)
                    mbr[at + i] = char((v >> (8 * i)) & 0xff);
            };
            // Start sectors of 512 bytes. The first partition covers 2048 to 34815, the second
            // 36864 to 69631; they don't overlap, and both end well inside the image's 131072
            // sectors.
            const quint32 starts[2] = {2048, 36864};
            for (int p = 0; p < 2; ++p) {
                // Table entries are 16 bytes each from byte 446, so these two begin at 446 and
                // 462. Within an entry, byte 4 is the type, bytes 8 to 11 the start and 12 to 15
                // the length.
                const int entry = 446 + 16 * p;
                mbr[entry + 4] = char(0x83);
                put32(entry + 8, starts[p]);
                put32(entry + 12, 32768);
            }
            // Without these two closing bytes the kernel doesn't accept the sector as a partition
            // table.
            mbr[510] = char(0x55);
            mbr[511] = char(0xAA);
            file.seek(0);
            file.write(mbr);
        }
        // Formats straight into the image at byte offsets 2048 * 512 = 1048576 and 36864 * 512 =
        // 18874368. The starts must equal those in the table above, and 16M matches its 32768
        // sectors, so neither file system runs past its partition.
        for (const quint32 start : {2048u, 36864u}) {
            ProcessRequest mkfs;
            mkfs.program = QStringLiteral("mkfs.ext4");
            mkfs.arguments = {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-E"),
                              QStringLiteral("offset=%1").arg(qint64(start) * 512), image, QStringLiteral("16M")};
            mkfs.timeout = std::chrono::seconds(60);
            const auto made = ProcessRunner::run(mkfs);
            if (!made || !made->succeeded())
                return false;
        }
        ProcessRequest setup;
        setup.program = QStringLiteral("losetup");
        // -P makes the kernel read the partition table, which gives the p1 and p2 devices mounted
        // below.
        setup.arguments = {QStringLiteral("-f"), QStringLiteral("-P"), QStringLiteral("--show"), image};
        setup.timeout = std::chrono::seconds(30);
        const auto attached = ProcessRunner::run(setup);
        if (!attached || !attached->succeeded())
            return false;
        device_ = QString::fromUtf8(attached->standardOutput.trimmed());
        for (int p = 1; p <= 2; ++p) {
            const QString node = device_ + QStringLiteral("p%1").arg(p);
            const QString point = dir_.path() + QStringLiteral("/part%1").arg(p);
            ::mkdir(QFile::encodeName(point).constData(), 0755);
            if (::mount(QFile::encodeName(node).constData(), QFile::encodeName(point).constData(), "ext4", 0, nullptr) != 0)
                return false;
            points_.push_back(point);
        }
        return true;
    }

    QTemporaryDir dir_;
    QString device_;
    QStringList points_;
};

TEST_F(LoopDisk, PartitionsShareTheirDisk)
{
    if (!attach())
        GTEST_SKIP() << "needs root, losetup with partitions and mkfs.ext4";
    // Drops the five characters of "/dev/".
    const QString disk = device_.mid(5); // "loop3"
    const auto first = VolumeFactsReader::system().facts(points_[0]);
    const auto second = VolumeFactsReader::system().facts(points_[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->deviceName, disk + QStringLiteral("p1"));
    EXPECT_EQ(second->deviceName, disk + QStringLiteral("p2"));
    EXPECT_EQ(first->wholeDisk, disk);
    EXPECT_EQ(DriveCheck::diskKey(points_[0]), QStringLiteral("disk:") + disk);
    EXPECT_EQ(DriveCheck::diskKey(points_[1]), DriveCheck::diskKey(points_[0]));
    EXPECT_EQ(DriveCheck::wholeDiskName(disk + QStringLiteral("p2")), disk);
}

} // namespace
