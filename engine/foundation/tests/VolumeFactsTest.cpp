/*
 * Checks how mount table lines and device details become facts about a volume, without touching
 * real drives. Most tests lay out a made-up machine under a temporary root and point a reader at
 * it, so a path such as /media/u/T7 is looked up in that machine's tables. The rest call the
 * reader's static parsing and naming functions directly, or give it an empty root.
 */
#include "foundation/VolumeFacts.h"

#include "VolumeFixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::buildLaptop;
using tolvane::testing::VolumeFixture;

namespace {

// GoogleTest builds a new fixture for each test, so one that changes the machine's mount table
// can't affect the others.
class FixtureMachine : public ::testing::Test {
protected:
    void SetUp() override { buildLaptop(machine); }

    // Makes a new reader on each call, so changes made to the machine beforehand are seen. A
    // missing result is recorded as a failure and replaced by empty facts: ASSERT_TRUE can't be
    // used in a function that returns a value, and the caller's checks can go on without reading
    // an empty optional.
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
    // "/boot/efix" begins with the text "/boot/efi" but isn't inside it, so it belongs to "/".
    // Other rows cover "..", a trailing slash, and a blank and a backslash in folder names.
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
    // The count is tied to the table that buildLaptop writes, so a mount added there changes it.
    EXPECT_EQ(reader.mounts().size(), 14u); // the damaged line is passed over
}

TEST_F(FixtureMachine, BuiltInSdSlot)
{
    const VolumeFacts f = factsOf("/media/u/EOS DIGITAL/DCIM");
    EXPECT_EQ(f.mount.mountID, 100);
    EXPECT_EQ(f.mount.source, QStringLiteral("/dev/mmcblk0p1"));
    EXPECT_EQ(f.deviceName, QStringLiteral("mmcblk0p1"));
    // The partition suffix here is "p1", not just "1", because the disk's own name ends in a
    // digit; cutting only digits would leave "mmcblk0p".
    EXPECT_EQ(f.wholeDisk, QStringLiteral("mmcblk0"));
    EXPECT_EQ(f.fileSystem, QStringLiteral("vfat"));
    EXPECT_EQ(f.formatName, QStringLiteral("MS-DOS (FAT32)"));
    EXPECT_EQ(f.uuid, QStringLiteral("3A2B-1C4D"));
    EXPECT_EQ(f.label, QStringLiteral("EOS DIGITAL"));
    // The label and the mount folder have the same text here, so this line alone doesn't show
    // which of them gave the name.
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
    // A USB device that claims to spin isn't believed, so the answer is unknown and not false. The
    // same claim from the ATA disk in the encrypted case below does give false.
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
    // The disk has an ordinary sd name and not an mmcblk one, so the device name alone can't tell
    // a card from a drive such as the T7.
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
    // A volume mounted at "/" has no folder name to fall back on, so it stays without a name.
    EXPECT_EQ(root.volumeName(), std::nullopt);
    EXPECT_EQ(root.model, QStringLiteral("Samsung SSD 980 PRO 1TB"));
    // A second mount on another partition leads to the same disk as the root volume.
    EXPECT_EQ(factsOf("/boot/efi/EFI").wholeDisk, QStringLiteral("nvme0n1"));
}

TEST_F(FixtureMachine, EncryptedLvmReachesItsPhysicalDisk)
{
    const VolumeFacts f = factsOf("/media/u/Vault/2025");
    // The facts keep the mapped device as the volume's own, while disk, transport and spin come
    // from the hardware beneath it.
    EXPECT_EQ(f.deviceName, QStringLiteral("dm-1"));
    EXPECT_EQ(f.wholeDisk, QStringLiteral("sdd"));
    EXPECT_EQ(f.transport, QStringLiteral("ata"));
    EXPECT_EQ(f.solidState(), false);
    EXPECT_EQ(f.label, QStringLiteral("Vault"));

    const VolumeFactsReader reader(machine.root());
    // Whether the search starts at a mapped device, a partition or the disk itself, it ends at
    // "sdd".
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("dm-0")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("sdd2")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("sdd")), QStringLiteral("sdd"));
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("nope")), std::nullopt);
    // A name containing path steps gets no answer, so a lookup can't wander out of the folder of
    // block devices.
    EXPECT_EQ(reader.wholeDiskName(QStringLiteral("../../etc")), std::nullopt);
}

TEST_F(FixtureMachine, MapperSourceFoundByNameWhenTheNumberIsUnknown)
{
    // btrfs reports a device number with major 0 that belongs to no block device, so 0:99 leads
    // nowhere and the /dev/mapper name in the source field has to identify the device.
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
    // The source is a host and a path, not a device, so there is no device name to report.
    EXPECT_TRUE(nfs.deviceName.isEmpty());
    EXPECT_EQ(nfs.formatName, QStringLiteral("NFS"));

    const VolumeFacts smb = factsOf("/mnt/smb");
    EXPECT_TRUE(smb.isNetwork);
    EXPECT_EQ(smb.formatName, QStringLiteral("SMB"));

    const VolumeFacts ram = factsOf("/tmp/scratch/x");
    EXPECT_FALSE(ram.isNetwork);
    EXPECT_EQ(ram.fileSystem, QStringLiteral("tmpfs"));
    // Memory mounts have no disk either, yet they don't count as network volumes; the two must be
    // told apart by type.
    EXPECT_TRUE(ram.wholeDisk.isEmpty());
}

TEST_F(FixtureMachine, FuseblkResolvedThroughUdev)
{
    const VolumeFacts f = factsOf("/media/u/WIN");
    EXPECT_EQ(f.fileSystem, QStringLiteral("ntfs"));
    EXPECT_EQ(f.formatName, QStringLiteral("Windows NT File System (NTFS)"));
    EXPECT_EQ(f.solidState(), true); // rotational=0 is believed even over USB
}

TEST_F(FixtureMachine, RootReachedThroughALink)
{
    QTemporaryDir other;
    const QString alias = other.path() + QStringLiteral("/machine");
    ASSERT_TRUE(QFile::link(machine.root(), alias));
    // The root is given through a symbolic link and with a trailing slash. Resolved paths start
    // with the real folder and not with the alias, so comparing them with the root as typed would
    // lose the disk.
    const auto facts = VolumeFactsReader(alias + QLatin1Char('/')).facts(QStringLiteral("/media/u/T7"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->transport, QStringLiteral("usb"));
    EXPECT_EQ(facts->wholeDisk, QStringLiteral("sda"));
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
    // The mount itself is "ro" while the file system's own options say "rw"; either one being
    // read-only is not cancelled by the other.
    EXPECT_TRUE(entries[2].readOnly());
}

TEST(VolumeFactsReader, FormatNamesAndNetworkTypes)
{
    // The version changes the name for vfat, while exfat and ext4 ignore theirs. A type without a
    // name of its own, such as squashfs, is returned unchanged.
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

    // A FUSE mount counts as network storage by its subtype: "fuse.sshfs" does, while plain "fuse"
    // and "fuseblk" don't.
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "ceph", "glusterfs", "davfs", "afs"})
        EXPECT_TRUE(VolumeFactsReader::isNetworkType(QString::fromUtf8(type))) << type;
    for (const char* type : {"ext4", "tmpfs", "overlay", "fuseblk", "vfat", "fuse"})
        EXPECT_FALSE(VolumeFactsReader::isNetworkType(QString::fromUtf8(type))) << type;
}

TEST(VolumeFactsReader, MissingMountTableGivesNothing)
{
    QTemporaryDir empty;
    // With no mount table under the given root the reader returns nothing; it doesn't fall back on
    // the tables of the machine running the test.
    const VolumeFactsReader reader(empty.path());
    EXPECT_FALSE(reader.facts(QStringLiteral("/anything")));
    EXPECT_TRUE(reader.mounts().empty());
}

} // namespace
