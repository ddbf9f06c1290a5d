#pragma once

// A small stand-in for another machine's /proc, /sys, /dev and /run/udev, so
// the volume-facts reader can be tested on card readers, USB drives and
// encrypted disks this machine does not have.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace tolvane::testing {

class VolumeFixture {
public:
    VolumeFixture() { EXPECT_TRUE(dir_.isValid()); }

    QString root() const { return dir_.path(); }

    void write(const QString& path, const QByteArray& text) const
    {
        const QString full = root() + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        file.write(text);
    }

    // A relative symbolic link, as sysfs and /dev/disk use.
    void link(const QString& path, const QString& target) const
    {
        const QString full = root() + path;
        const QString folder = QFileInfo(full).path();
        QDir().mkpath(folder);
        QDir().mkpath(root() + target);
        const QString relative = QDir(folder).relativeFilePath(root() + target);
        ASSERT_EQ(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(full).constData()), 0)
            << full.toStdString();
    }

    void mountinfo(const QStringList& lines) const { write(QStringLiteral("/proc/self/mountinfo"), lines.join(u'\n').toUtf8() + "\n"); }

    // A whole disk at its sysfs folder (below /sys/devices/…/block/).
    void disk(const QString& sysDir, const QString& numbers, std::optional<bool> rotational, bool removable = false) const
    {
        device(sysDir, numbers);
        if (rotational)
            write(sysDir + QStringLiteral("/queue/rotational"), *rotational ? "1\n" : "0\n");
        write(sysDir + QStringLiteral("/removable"), removable ? "1\n" : "0\n");
    }

    // A partition inside a disk's folder.
    QString partition(const QString& diskDir, const QString& name, const QString& numbers) const
    {
        const QString dir = diskDir + QLatin1Char('/') + name;
        device(dir, numbers);
        write(dir + QStringLiteral("/partition"), "1\n");
        return dir;
    }

    void udev(const QString& numbers, const QStringList& properties) const
    {
        QByteArray text = "I:123456\n";
        for (const QString& p : properties)
            text += "E:" + p.toUtf8() + "\n";
        text += "G:systemd\n";
        write(QStringLiteral("/run/udev/data/b") + numbers, text);
    }

private:
    void device(const QString& dir, const QString& numbers) const
    {
        write(dir + QStringLiteral("/dev"), numbers.toUtf8() + "\n");
        link(QStringLiteral("/sys/dev/block/") + numbers, dir);
        link(QStringLiteral("/sys/class/block/") + QFileInfo(dir).fileName(), dir);
    }

    QTemporaryDir dir_;
};

// One laptop: NVMe system disk, a built-in SD slot, a USB SSD, a USB card
// reader, an encrypted LVM volume on a SATA disk, NTFS through FUSE, network
// shares and RAM disks.
inline void buildLaptop(const VolumeFixture& m)
{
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

} // namespace tolvane::testing
