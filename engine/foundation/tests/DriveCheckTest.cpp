/*
 * Tests the figures needed before copying to a drive: which physical disk a path lies on, how much
 * room a set of files takes there, and how much is free. Disk keys are worked out from a made-up
 * mount table and sysfs tree inside a VolumeFixture. The size arithmetic runs on plain tables, and
 * the free-space figures are compared with what statvfs says about a real temporary folder.
 */
#include "foundation/DriveCheck.h"
#include "foundation/VolumeFacts.h"

#include "VolumeFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <sys/statvfs.h>

using namespace tolvane;
using tolvane::testing::VolumeFixture;

namespace {

TEST(DriveCheck, DiskKeysNameThePhysicalDevice)
{
    VolumeFixture m;
    // Lines in the form of /proc/self/mountinfo: mount id, parent id, device number, root, mount
    // point and options, then after the dash the file system type and its source. The last line
    // has an empty source, hence its two spaces.
    m.mountinfo({
        QStringLiteral("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw"),
        QStringLiteral("23 22 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw"),
        QStringLiteral("30 22 179:1 / /media/u/CARD rw - exfat /dev/mmcblk0p1 rw"),
        QStringLiteral("31 22 254:0 / /media/u/Vault rw - ext4 /dev/mapper/luks-sdd2 rw"),
        QStringLiteral("32 22 0:55 / /mnt/nas rw - nfs4 nas:/export rw"),
        QStringLiteral("33 22 0:56 / /mnt/smb rw - cifs //server/share rw"),
        QStringLiteral("34 22 0:60 / /tmp/a rw - tmpfs tmpfs rw"),
        QStringLiteral("35 22 0:61 / /tmp/b rw - tmpfs tmpfs rw"),
        QStringLiteral("36 22 0:62 / /merged rw - overlay overlay rw,lowerdir=/l"),
        QStringLiteral("37 22 8:99 / /media/u/GONE rw - ext4 /dev/sdx9 rw"),
        QStringLiteral("38 22 0:63 / /mnt/empty rw - fuse.thing  rw"),
    });
    const QString nvme = QStringLiteral("/sys/devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1");
    // The mounts name partitions 259:1 and 259:2; both sit below this disk in sysfs, so "/" and
    // /boot/efi get the same key.
    m.disk(nvme, QStringLiteral("259:0"), false);
    m.partition(nvme, QStringLiteral("nvme0n1p1"), QStringLiteral("259:1"));
    m.partition(nvme, QStringLiteral("nvme0n1p2"), QStringLiteral("259:2"));
    const QString mmc = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:1/block/mmcblk0");
    m.disk(mmc, QStringLiteral("179:0"), false);
    m.partition(mmc, QStringLiteral("mmcblk0p1"), QStringLiteral("179:1"));
    const QString sata = QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdd");
    m.disk(sata, QStringLiteral("8:48"), true);
    const QString sdd2 = m.partition(sata, QStringLiteral("sdd2"), QStringLiteral("8:50"));
    m.disk(QStringLiteral("/sys/devices/virtual/block/dm-0"), QStringLiteral("254:0"), false);
    // Leads from the encrypted volume to its disk: the mount names 254:0, which is dm-0, whose
    // slave is sdd2, a partition of sdd.
    m.link(QStringLiteral("/sys/devices/virtual/block/dm-0/slaves/sdd2"), sdd2);

    const VolumeFactsReader reader(m.root());
    // A path belongs to the mount that contains it, so /home/u falls to "/". Local disks are keyed
    // by device and network shares by their source. The two tmpfs mounts have the same source and
    // are told apart by mount id, 34 and 35. Without a source there is no key.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"/home/u", QStringLiteral("disk:nvme0n1")},
        {"/boot/efi/EFI", QStringLiteral("disk:nvme0n1")},
        {"/media/u/CARD/DCIM", QStringLiteral("disk:mmcblk0")},
        {"/media/u/Vault", QStringLiteral("disk:sdd")},
        {"/mnt/nas/Day1", QStringLiteral("net:nas:/export")},
        {"/mnt/smb", QStringLiteral("net://server/share")},
        {"/tmp/a/x", QStringLiteral("fs:34")},
        {"/tmp/b", QStringLiteral("fs:35")},
        {"/merged/x", QStringLiteral("fs:36")},
        {"/media/u/GONE", QStringLiteral("disk:sdx9")}, // no sysfs entry: its own device name
        {"/mnt/empty", std::nullopt},
    };
    for (const auto& [path, key] : cases)
        EXPECT_EQ(DriveCheck::diskKey(QString::fromUtf8(path), reader), key) << path;

    EXPECT_FALSE(DriveCheck::diskKey(QStringLiteral("/x"), VolumeFactsReader(m.root() + QStringLiteral("/nothing"))));
}

TEST(DriveCheck, BytesOnDisk)
{
    struct Case {
        std::vector<qint64> sizes;
        std::optional<qint64> block;
        qint64 expected;
    };
    // With a block of 131072, sizes 1 and 5000 take one block each, 262144 together, and 131073
    // takes two. A block of 4096 adds no rounding here: 1 + 5000 stays 5001. Empty and negative
    // sizes add nothing, and a sum or rounding that would overflow stops at LLONG_MAX.
    const Case cases[] = {
        {{1, 5000}, 4096, 5001},
        {{1, 5000}, std::nullopt, 5001},
        {{1, 5000}, 131072, 262144},
        {{0, 131072, 131073}, 131072, 393216},
        {{}, 131072, 0},
        {{-1, 10}, 32768, 32768},
        {{LLONG_MAX, 1}, std::nullopt, LLONG_MAX},
        {{LLONG_MAX - 5}, 1 << 20, LLONG_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveCheck::bytesOnDisk(c.sizes, c.block), c.expected);
}

TEST(DriveCheck, LargestPositiveFreeFigure)
{
    using DriveCheck::FreeSpace::largestPositive;
    // Missing, zero and negative figures are passed over; with nothing positive left the answer is
    // 0.
    EXPECT_EQ(largestPositive(0, std::nullopt, 5), 5);
    EXPECT_EQ(largestPositive(std::nullopt, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(largestPositive(-1, 0, std::nullopt), 0);
    EXPECT_EQ(largestPositive(7, 9, 8), 9);
}

TEST(DriveCheck, LiveFreeRoomAndBlockSize)
{
    QTemporaryDir dir;
    struct statvfs sv {};
    ASSERT_EQ(::statvfs(QFile::encodeName(dir.path()).constData(), &sv), 0);
    EXPECT_EQ(DriveCheck::blockSize(dir.path()), qint64(sv.f_bsize));
    EXPECT_GT(DriveCheck::freeBytes(dir.path()), 0);
    // Other programs write to the same disk meanwhile: the two readings are
    // compared once the disk held still across them.
    std::optional<qint64> before, after;
    qint64 free = 0;
    // An equal reading before and after means the one between them can be compared; otherwise it
    // tries again, up to 50 times.
    for (int tries = 0; tries < 50; ++tries) {
        before = DriveCheck::FreeSpace::statfsAvailable(dir.path());
        free = DriveCheck::freeBytes(dir.path());
        after = DriveCheck::FreeSpace::statfsAvailable(dir.path());
        if (before == after)
            break;
    }
    // statfsAvailable() answers nullopt where freeBytes() answers 0, so a zero is translated
    // before comparing.
    EXPECT_EQ(before, free > 0 ? std::optional<qint64>(free) : std::nullopt);

    // For a path that does not exist the free room is 0, while the block size and the raw reading
    // are absent.
    const QString gone = dir.path() + QStringLiteral("/missing/deeper");
    EXPECT_EQ(DriveCheck::freeBytes(gone), 0);
    EXPECT_EQ(DriveCheck::blockSize(gone), std::nullopt);
    EXPECT_EQ(DriveCheck::FreeSpace::statfsAvailable(gone), std::nullopt);
    EXPECT_EQ(DriveCheck::freeBytes(QString()), 0);
}

} // namespace
