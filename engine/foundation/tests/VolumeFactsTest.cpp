#include "foundation/VolumeFacts.h"

#include "VolumeFixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::VolumeFixture;

namespace {

// One laptop: NVMe system disk, a built-in SD slot, a USB SSD, a USB card
// reader, an encrypted LVM volume on a SATA disk, network shares and RAM
// disks.
class FixtureMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        const VolumeFixture& m = machine;
        m.mountinfo({
            // id parent maj:min root mountpoint options [optional] - type source superoptions
            QStringLiteral("22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw,errors=remount-ro"),
            QStringLiteral("23 22 259:1 / /boot/efi rw,relatime shared:2 - vfat /dev/nvme0n1p1 rw,fmask=0077"),
            QStringLiteral("24 22 0:21 / /proc rw,nosuid - proc proc rw"),
            QStringLiteral("100 22 179:1 / /media/u/EOS\\040DIGITAL rw,nosuid,nodev,relatime shared:50 - vfat /dev/mmcblk0p1 rw,fmask=0022"),
            QStringLiteral("101 22 8:1 / /media/u/T7 rw,nosuid,nodev,relatime shared:51 master:3 - exfat /dev/sda1 rw"),
            QStringLiteral("102 22 8:17 / /media/u/CARD\\134READER ro,nosuid,nodev - vfat /dev/sdb1 ro"),
            QStringLiteral("103 22 254:1 / /media/u/Vault rw,relatime - ext4 /dev/mapper/vg-footage rw"),
            QStringLiteral("104 22 0:55 / /mnt/nas rw,relatime - nfs4 nas:/export/footage rw,vers=4.2"),
            QStringLiteral("105 22 0:56 / /mnt/smb rw,relatime - cifs //server/share rw"),
            QStringLiteral("106 22 0:60 / /tmp/scratch rw - tmpfs tmpfs rw,size=1g"),
            QStringLiteral("107 22 0:61 / /tmp/other rw - tmpfs tmpfs rw,size=1g"),
            QStringLiteral("108 22 8:33 / /media/u/WIN rw - fuseblk /dev/sdc1 rw,user_id=0"),
            // A second mount on top of the first at the same point wins.
            QStringLiteral("109 22 0:62 / /mnt/stack rw - tmpfs first rw"),
            QStringLiteral("110 109 0:63 / /mnt/stack rw - tmpfs second rw"),
            QStringLiteral("this line is damaged"),
        });

        // NVMe system disk with two partitions.
        const QString nvme = QStringLiteral("/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1");
        m.disk(nvme, QStringLiteral("259:0"), false);
        m.partition(nvme, QStringLiteral("nvme0n1p1"), QStringLiteral("259:1"));
        m.partition(nvme, QStringLiteral("nvme0n1p2"), QStringLiteral("259:2"));
        m.write(nvme + QStringLiteral("/device/model"), "Samsung SSD 980 PRO 1TB                 \n");
        m.udev(QStringLiteral("259:2"), {QStringLiteral("ID_FS_TYPE=ext4"), QStringLiteral("ID_FS_UUID=0b5d3f2e-7c1a-4c0e-9d36-5b1c8e2f4a10")});

        // Built-in SD slot.
        const QString mmc = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.5/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0");
        m.disk(mmc, QStringLiteral("179:0"), false);
        m.partition(mmc, QStringLiteral("mmcblk0p1"), QStringLiteral("179:1"));
        m.write(mmc + QStringLiteral("/device/type"), "SD\n");
        m.write(mmc + QStringLiteral("/device/name"), "SD64G\n");
        m.udev(QStringLiteral("179:1"), {QStringLiteral("ID_FS_TYPE=vfat"), QStringLiteral("ID_FS_VERSION=FAT32"),
                                         QStringLiteral("ID_FS_UUID=3A2B-1C4D"), QStringLiteral("ID_FS_LABEL=EOS_DIGITAL"),
                                         QStringLiteral("ID_FS_LABEL_ENC=EOS\\x20DIGITAL")});

        // USB SSD behind a bridge that claims to spin; no udev data for the
        // partition, so UUID and label come from the /dev/disk links.
        const QString usb = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/target0:0:0/0:0:0:0/block/sda");
        m.disk(usb, QStringLiteral("8:0"), true);
        m.partition(usb, QStringLiteral("sda1"), QStringLiteral("8:1"));
        m.udev(QStringLiteral("8:0"), {QStringLiteral("ID_BUS=usb"), QStringLiteral("ID_MODEL=Portable_SSD_T7"),
                                       QStringLiteral("ID_MODEL_ENC=Portable\\x20SSD\\x20T7\\x20\\x20"), QStringLiteral("ID_VENDOR=Samsung")});
        m.link(QStringLiteral("/dev/disk/by-uuid/64A1-9F3C"), QStringLiteral("/dev/sda1"));
        m.link(QStringLiteral("/dev/disk/by-label/T7\\x20Shield"), QStringLiteral("/dev/sda1"));
        m.link(QStringLiteral("/dev/disk/by-uuid/0000-1111"), QStringLiteral("/dev/sdz1"));

        // USB multi-card reader: an SD slot seen as a SCSI disk.
        const QString reader = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/host1/target1:0:0/1:0:0:0/block/sdb");
        m.disk(reader, QStringLiteral("8:16"), true, true);
        m.partition(reader, QStringLiteral("sdb1"), QStringLiteral("8:17"));
        m.udev(QStringLiteral("8:16"), {QStringLiteral("ID_BUS=usb"), QStringLiteral("ID_DRIVE_FLASH_SD=1")});

        // LVM on dm-crypt on a partition of a SATA disk.
        const QString sata = QStringLiteral("/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sdd");
        m.disk(sata, QStringLiteral("8:48"), true);
        const QString sdd2 = m.partition(sata, QStringLiteral("sdd2"), QStringLiteral("8:50"));
        const QString crypt = QStringLiteral("/sys/devices/virtual/block/dm-0");
        m.disk(crypt, QStringLiteral("254:0"), false);
        m.write(crypt + QStringLiteral("/dm/name"), "luks-sdd2\n");
        m.link(crypt + QStringLiteral("/slaves/sdd2"), sdd2);
        const QString lvm = QStringLiteral("/sys/devices/virtual/block/dm-1");
        m.disk(lvm, QStringLiteral("254:1"), false);
        m.write(lvm + QStringLiteral("/dm/name"), "vg-footage\n");
        m.link(lvm + QStringLiteral("/slaves/dm-0"), crypt);
        m.udev(QStringLiteral("254:1"), {QStringLiteral("ID_FS_TYPE=ext4"), QStringLiteral("ID_FS_LABEL=Vault")});

        // NTFS through ntfs-3g (fuseblk) on a USB disk.
        const QString ntfs = QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-2/2-2:1.0/host3/target3:0:0/3:0:0:0/block/sdc");
        m.disk(ntfs, QStringLiteral("8:32"), false);
        m.partition(ntfs, QStringLiteral("sdc1"), QStringLiteral("8:33"));
        m.udev(QStringLiteral("8:33"), {QStringLiteral("ID_FS_TYPE=ntfs"), QStringLiteral("ID_FS_UUID=01D9A2B3C4D5E6F7")});
    }

    VolumeFacts factsOf(const char* path) const
    {
        const auto facts = VolumeFactsReader(machine.root()).facts(QString::fromUtf8(path));
        EXPECT_TRUE(facts.has_value()) << path;
        return facts.value_or(VolumeFacts{});
    }

    VolumeFixture machine;
};

TEST_F(FixtureMachine, MountPointIsTheLongestPrefixOnComponentBoundaries)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/home/u/Footage", "/"},
        {"/boot/efi/EFI/debian", "/boot/efi"},
        {"/boot/efix", "/"},
        {"/boot/efi", "/boot/efi"},
        {"/media/u/EOS DIGITAL/DCIM/../DCIM/100CANON", "/media/u/EOS DIGITAL"},
        {"/media/u/EOS DIGITAL/", "/media/u/EOS DIGITAL"},
        {"/media/u/CARD\\READER/x", "/media/u/CARD\\READER"},
        {"/mnt/nas/Day1", "/mnt/nas"},
    };
    const VolumeFactsReader reader(machine.root());
    for (const auto& [path, mountPoint] : cases) {
        const auto mount = reader.mountFor(QString::fromUtf8(path));
        ASSERT_TRUE(mount) << path;
        EXPECT_EQ(mount->mountPoint, QString::fromUtf8(mountPoint)) << path;
    }
    EXPECT_EQ(reader.mountFor(QStringLiteral("/mnt/stack/a"))->source, QStringLiteral("second"));
    EXPECT_EQ(reader.mounts().size(), 14u); // the damaged line is passed over
}

TEST_F(FixtureMachine, BuiltInSdSlot)
{
    const VolumeFacts f = factsOf("/media/u/EOS DIGITAL/DCIM");
    EXPECT_EQ(f.mount.mountID, 100);
    EXPECT_EQ(f.mount.source, QStringLiteral("/dev/mmcblk0p1"));
    EXPECT_EQ(f.deviceName, QStringLiteral("mmcblk0p1"));
    EXPECT_EQ(f.wholeDisk, QStringLiteral("mmcblk0"));
    EXPECT_EQ(f.fileSystem, QStringLiteral("vfat"));
    EXPECT_EQ(f.formatName, QStringLiteral("MS-DOS (FAT32)"));
    EXPECT_EQ(f.uuid, QStringLiteral("3A2B-1C4D"));
    EXPECT_EQ(f.label, QStringLiteral("EOS DIGITAL"));
    EXPECT_EQ(f.volumeName(), QStringLiteral("EOS DIGITAL"));
    EXPECT_EQ(f.transport, QStringLiteral("mmc"));
    EXPECT_TRUE(f.sdCard);
    EXPECT_EQ(f.model, QStringLiteral("SD64G"));
    EXPECT_TRUE(f.isLocal());
    EXPECT_FALSE(f.readOnly());
    EXPECT_FALSE(f.totalBytes); // fixture paths are never measured
}

TEST_F(FixtureMachine, UsbSsdBehindASpinningClaim)
{
    const VolumeFacts f = factsOf("/media/u/T7/Shoot");
    EXPECT_EQ(f.deviceName, QStringLiteral("sda1"));
    EXPECT_EQ(f.wholeDisk, QStringLiteral("sda"));
    EXPECT_EQ(f.transport, QStringLiteral("usb"));
    EXPECT_EQ(f.bus, QStringLiteral("usb"));
    EXPECT_EQ(f.rotational, true);
    EXPECT_EQ(f.solidState(), std::nullopt);
    EXPECT_FALSE(f.sdCard);
    EXPECT_EQ(f.formatName, QStringLiteral("ExFAT"));
    EXPECT_EQ(f.uuid, QStringLiteral("64A1-9F3C"));
    EXPECT_EQ(f.label, QStringLiteral("T7 Shield"));
    EXPECT_EQ(f.model, QStringLiteral("Portable SSD T7"));
    EXPECT_EQ(f.vendor, QStringLiteral("Samsung"));
    EXPECT_EQ(f.removable, false);
}

TEST_F(FixtureMachine, UsbCardReaderIsAnSdCard)
{
    const VolumeFacts f = factsOf("/media/u/CARD\\READER/DCIM");
    EXPECT_EQ(f.wholeDisk, QStringLiteral("sdb"));
    EXPECT_TRUE(f.sdCard);
    EXPECT_EQ(f.removable, true);
    EXPECT_TRUE(f.readOnly());
    EXPECT_EQ(f.formatName, QStringLiteral("MS-DOS (FAT)")); // no udev version known
}

TEST_F(FixtureMachine, NvmeSystemDisk)
{
    const VolumeFacts root = factsOf("/home/u/Footage");
    EXPECT_EQ(root.deviceName, QStringLiteral("nvme0n1p2"));
    EXPECT_EQ(root.wholeDisk, QStringLiteral("nvme0n1"));
    EXPECT_EQ(root.transport, QStringLiteral("nvme"));
    EXPECT_EQ(root.solidState(), true);
    EXPECT_EQ(root.formatName, QStringLiteral("Linux ext4"));
    EXPECT_EQ(root.uuid, QStringLiteral("0b5d3f2e-7c1a-4c0e-9d36-5b1c8e2f4a10"));
    EXPECT_EQ(root.volumeName(), std::nullopt);
    EXPECT_EQ(root.model, QStringLiteral("Samsung SSD 980 PRO 1TB"));
    EXPECT_EQ(factsOf("/boot/efi/EFI").wholeDisk, QStringLiteral("nvme0n1"));
}

TEST_F(FixtureMachine, EncryptedLvmReachesItsPhysicalDisk)
{
    const VolumeFacts f = factsOf("/media/u/Vault/2025");
    EXPECT_EQ(f.deviceName, QStringLiteral("dm-1"));
    EXPECT_EQ(f.wholeDisk, QStringLiteral("sdd"));
    EXPECT_EQ(f.transport, QStringLiteral("ata"));
    EXPECT_EQ(f.solidState(), false);
    EXPECT_EQ(f.label, QStringLiteral("Vault"));

    const VolumeFactsReader reader(machine.root());
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("dm-0")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("sdd2")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("sdd")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("nope")), std::nullopt);
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("../../etc")), std::nullopt);
}

TEST_F(FixtureMachine, MapperSourceFoundByNameWhenTheNumberIsUnknown)
{
    machine.mountinfo({QStringLiteral("103 22 0:99 / /media/u/Vault rw - btrfs /dev/mapper/vg-footage rw")});
    const VolumeFacts f = factsOf("/media/u/Vault");
    EXPECT_EQ(f.deviceName, QStringLiteral("dm-1"));
    EXPECT_EQ(f.wholeDisk, QStringLiteral("sdd"));
}

TEST_F(FixtureMachine, NetworkAndMemoryMounts)
{
    const VolumeFacts nfs = factsOf("/mnt/nas/Day1");
    EXPECT_TRUE(nfs.isNetwork);
    EXPECT_EQ(nfs.mount.source, QStringLiteral("nas:/export/footage"));
    EXPECT_TRUE(nfs.deviceName.isEmpty());
    EXPECT_EQ(nfs.formatName, QStringLiteral("NFS"));

    const VolumeFacts smb = factsOf("/mnt/smb");
    EXPECT_TRUE(smb.isNetwork);
    EXPECT_EQ(smb.formatName, QStringLiteral("SMB"));

    const VolumeFacts ram = factsOf("/tmp/scratch/x");
    EXPECT_FALSE(ram.isNetwork);
    EXPECT_EQ(ram.fileSystem, QStringLiteral("tmpfs"));
    EXPECT_TRUE(ram.wholeDisk.isEmpty());
}

TEST_F(FixtureMachine, FuseblkResolvedThroughUdev)
{
    const VolumeFacts f = factsOf("/media/u/WIN");
    EXPECT_EQ(f.fileSystem, QStringLiteral("ntfs"));
    EXPECT_EQ(f.formatName, QStringLiteral("Windows NT File System (NTFS)"));
    EXPECT_EQ(f.solidState(), true); // rotational=0 is believed even over USB
}

TEST(VolumeFactsReader, MountInfoFieldsAndEscapes)
{
    const QByteArray text =
        "36 35 98:0 /mnt1 /mnt/my\\040card\\011x rw,noatime master:1 shared:7 - ext3 /dev/root rw,errors=continue\n"
        "37 35 0:40 / /mnt/back\\134slash rw - tmpfs none\n"
        "38 35 0:41 / /no/separator rw shared:1 ext3 /dev/x rw\n"
        "39 35 x:41 / /bad/number rw - ext3 /dev/x rw\n"
        "40 35 0:42 / /mnt/nl\\012line ro - nfs4 host:/a\\040b rw\n";
    const auto entries = VolumeFactsReader::parseMountInfo(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mountID, 36);
    EXPECT_EQ(entries[0].parentID, 35);
    EXPECT_EQ(entries[0].major, 98);
    EXPECT_EQ(entries[0].root, QStringLiteral("/mnt1"));
    EXPECT_EQ(entries[0].mountPoint, QStringLiteral("/mnt/my card\tx"));
    EXPECT_EQ(entries[0].fsType, QStringLiteral("ext3"));
    EXPECT_EQ(entries[0].source, QStringLiteral("/dev/root"));
    EXPECT_FALSE(entries[0].readOnly());
    EXPECT_EQ(entries[1].mountPoint, QStringLiteral("/mnt/back\\slash"));
    EXPECT_TRUE(entries[1].superOptions.isEmpty());
    EXPECT_EQ(entries[2].mountPoint, QStringLiteral("/mnt/nl\nline"));
    EXPECT_EQ(entries[2].source, QStringLiteral("host:/a b"));
    EXPECT_TRUE(entries[2].readOnly());
}

TEST(VolumeFactsReader, FormatNamesAndNetworkTypes)
{
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"vfat", "FAT32", "MS-DOS (FAT32)"},
        {"vfat", "FAT16", "MS-DOS (FAT16)"},
        {"exfat", "1.0", "ExFAT"},
        {"ntfs", "", "Windows NT File System (NTFS)"},
        {"ntfs3", "", "Windows NT File System (NTFS)"},
        {"hfsplus", "", "Mac OS Extended"},
        {"ext4", "1.0", "Linux ext4"},
        {"xfs", "", "XFS"},
        {"btrfs", "", "Btrfs"},
        {"tmpfs", "", "RAM disk (tmpfs)"},
        {"squashfs", "", "squashfs"},
    };
    for (const auto& [fs, version, name] : names)
        EXPECT_EQ(VolumeFactsReader::formatName(QString::fromUtf8(fs), QString::fromUtf8(version)), QString::fromUtf8(name)) << fs;

    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "ceph", "glusterfs", "davfs", "afs"})
        EXPECT_TRUE(VolumeFactsReader::isNetworkType(QString::fromUtf8(type))) << type;
    for (const char* type : {"ext4", "tmpfs", "overlay", "fuseblk", "vfat", "fuse"})
        EXPECT_FALSE(VolumeFactsReader::isNetworkType(QString::fromUtf8(type))) << type;
}

TEST(VolumeFactsReader, MissingMountTableGivesNothing)
{
    QTemporaryDir empty;
    const VolumeFactsReader reader(empty.path());
    EXPECT_FALSE(reader.facts(QStringLiteral("/anything")));
    EXPECT_TRUE(reader.mounts().empty());
}

} // namespace
