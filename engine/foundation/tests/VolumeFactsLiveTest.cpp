#include "foundation/DriveCheck.h"
#include "foundation/ProcessRunner.h"
#include "foundation/VolumeFacts.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tolvane;

namespace {

qint64 mountIDOf(const QString& path)
{
    struct statx sx {};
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
    EXPECT_LE(*facts->freeBytes, *facts->totalBytes);
    EXPECT_FALSE(facts->fileSystem.isEmpty());
    EXPECT_TRUE(DriveCheck::diskKey(QStringLiteral("/")));
}

TEST(VolumeFactsLive, MissingFolderBelongsToItsNearestExistingParent)
{
    QTemporaryDir dir;
    const QString ghost = dir.path() + QStringLiteral("/not/yet/made");
    const auto facts = VolumeFactsReader::system().facts(ghost);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mount.mountID, mountIDOf(dir.path()));
    EXPECT_TRUE(facts->freeBytes);
}

// Mounts made by the test itself: needs root; skipped otherwise.
class ScratchMount : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (mounted_ && ::umount2(QFile::encodeName(point_).constData(), 0) != 0)
            ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH);
    }

    bool mountTmpfs()
    {
        if (::geteuid() != 0)
            return false;
        point_ = dir_.path() + QStringLiteral("/ram disk");
        ::mkdir(QFile::encodeName(point_).constData(), 0755);
        mounted_ = ::mount("tmpfs", QFile::encodeName(point_).constData(), "tmpfs", 0, "size=8m") == 0;
        return mounted_;
    }

    bool mountExt4Image()
    {
        if (::geteuid() != 0)
            return false;
        const QString image = dir_.path() + QStringLiteral("/disk.img");
        {
            QFile file(image);
            if (!file.open(QIODevice::WriteOnly) || !file.resize(32LL << 20))
                return false;
        }
        const auto mkfs = run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"),
                                                            QStringLiteral("TOLVTEST"), image});
        if (!mkfs || !mkfs->succeeded())
            return false;
        point_ = dir_.path() + QStringLiteral("/mnt");
        ::mkdir(QFile::encodeName(point_).constData(), 0755);
        const auto mount = run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, point_});
        mounted_ = mount && mount->succeeded();
        return mounted_;
    }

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
    bool mounted_ = false;
};

TEST_F(ScratchMount, Tmpfs)
{
    if (!mountTmpfs())
        GTEST_SKIP() << "needs root and tmpfs";
    const auto facts = VolumeFactsReader::system().facts(point_ + QStringLiteral("/sub/folder"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->mountPoint(), point_);
    EXPECT_EQ(facts->mount.mountID, mountIDOf(point_));
    EXPECT_EQ(facts->fileSystem, QStringLiteral("tmpfs"));
    EXPECT_FALSE(facts->isNetwork);
    EXPECT_EQ(facts->totalBytes, 8LL << 20);
    EXPECT_EQ(DriveCheck::diskKey(point_), QStringLiteral("fs:%1").arg(mountIDOf(point_)));
    EXPECT_NE(DriveCheck::diskKey(point_), DriveCheck::diskKey(dir_.path()));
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
    EXPECT_EQ(facts->wholeDisk, facts->deviceName);
    EXPECT_EQ(facts->transport, QStringLiteral("virtual"));
    EXPECT_EQ(facts->solidState(), std::nullopt);
    EXPECT_EQ(DriveCheck::diskKey(point_ + QStringLiteral("/lost+found")), QStringLiteral("disk:") + facts->wholeDisk);
    ASSERT_TRUE(facts->totalBytes);
    EXPECT_GT(*facts->totalBytes, 16LL << 20);
    EXPECT_LE(*facts->totalBytes, 32LL << 20);
}

} // namespace
