/*
 * Compares what DeviceObservation says about the drive behind a path with what is expected, first
 * on a made-up machine and then on the real one. The fixture case writes a sysfs tree and a mount
 * table, gives observe() a VolumeFactsReader on that root, and holds the result against a table
 * row. The JSON case needs no device: it pins the dumped text and what fromJson() takes or
 * refuses. The live case calls observe() without a reader on a scratch ext4 mount, and skips where
 * none can be made.
 */
#include "devices/DeviceObservation.h"
#include "foundation/VolumeFacts.h"

#include "DevicesTestSupport.h"
#include "foundation/tests/VolumeFixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::say;
using tolvane::testing::ScratchVolume;
using tolvane::testing::VolumeFixture;

namespace {

std::optional<QString> text(const char* value)
{
    // A null in the table means the field must be absent, which is not the same as an empty
    // string.
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST(DeviceObservation, FromTheMachinesDevices)
{
    VolumeFixture m;
    tolvane::testing::buildLaptop(m);
    const QString nvme = QStringLiteral("/sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1");
    m.write(nvme + QStringLiteral("/device/firmware_rev"), "5B2QGXA7\n");
    // The padding is there to be trimmed: "0" with three spaces and a newline must come back as
    // the revision "0" in the T7 row.
    m.write(QStringLiteral("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host0/target0:0:0/0:0:0:0/block/sda/device/rev"), "0   \n");
    // A disk on a bus nobody names, with a blank model.
    m.mountinfo({QStringLiteral("22 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw"),
                 QStringLiteral("100 22 179:1 / /media/u/EOS\\040DIGITAL rw - vfat /dev/mmcblk0p1 rw"),
                 QStringLiteral("101 22 8:1 / /media/u/T7 rw - exfat /dev/sda1 rw"),
                 QStringLiteral("102 22 8:17 / /media/u/CARD\\134READER ro - vfat /dev/sdb1 ro"),
                 QStringLiteral("103 22 254:1 / /media/u/Vault rw - ext4 /dev/mapper/vg-footage rw"),
                 QStringLiteral("104 22 0:55 / /mnt/nas rw - nfs4 nas:/export/footage rw"),
                 QStringLiteral("106 22 0:60 / /tmp/scratch rw - tmpfs tmpfs rw"),
                 QStringLiteral("120 22 240:1 / /media/u/ODD rw - ext4 /dev/odd1 rw")});
    // Both the bus and the model of this disk say nothing, so /media/u/ODD must give no
    // observation at all, although it is a block device with a partition.
    const QString odd = QStringLiteral("/sys/devices/platform/odd-controller/block/odd");
    m.disk(odd, QStringLiteral("240:0"), false);
    m.partition(odd, QStringLiteral("odd1"), QStringLiteral("240:1"));
    m.write(odd + QStringLiteral("/device/model"), "   \n");

    const VolumeFactsReader reader(m.root());
    struct Row {
        const char* path;
        bool described;
        const char* model;
        const char* vendor;
        const char* protocol;
        const char* revision;
        std::optional<bool> internal;
        const char* bsd;
        const char* summary;
    };
    // Paths are in their decoded form: the mount table writes a space as \040 and a backslash as
    // \134, so CARD\134READER is asked for as CARD\READER. Several paths lie below their mount
    // point and must still lead to its device. Vault is mounted from /dev/mapper/vg-footage but
    // must be named dm-1.
    const Row rows[] = {
        {"/home/u/Movies", true, "Samsung SSD 980 PRO 1TB", nullptr, "PCI-Express", "5B2QGXA7", true, "nvme0n1p2",
         "Samsung SSD 980 PRO 1TB · PCI-Express"},
        {"/media/u/T7/Day 1/A001", true, "Portable SSD T7", "Samsung", "USB", "0", false, "sda1", "Samsung · Portable SSD T7 · USB"},
        {"/media/u/EOS DIGITAL", true, "SD64G", nullptr, "Secure Digital", nullptr, true, "mmcblk0p1", "SD64G · Secure Digital"},
        {"/media/u/CARD\\READER/DCIM", true, nullptr, nullptr, "USB", nullptr, false, "sdb1", "USB"},
        {"/media/u/Vault", true, nullptr, nullptr, "SATA", nullptr, true, "dm-1", "SATA"},
        {"/mnt/nas/Day 1", false, nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, nullptr},
        {"/tmp/scratch", false, nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, nullptr},
        {"/media/u/ODD", false, nullptr, nullptr, nullptr, nullptr, std::nullopt, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        const auto o = DeviceObservation::observe(QString::fromUtf8(row.path), reader);
        ASSERT_EQ(bool(o), row.described) << row.path;
        // Rows without a device stop here, so their null fields are never compared.
        if (!o)
            continue;
        say(QStringLiteral("%1 → %2 %3").arg(QString::fromUtf8(row.path), o->summary(), QString::fromStdString(o->toJson().dump())));
        EXPECT_EQ(o->model, text(row.model)) << row.path;
        EXPECT_EQ(o->vendor, text(row.vendor)) << row.path;
        EXPECT_EQ(o->protocolName, text(row.protocol)) << row.path;
        EXPECT_EQ(o->revision, text(row.revision)) << row.path;
        EXPECT_EQ(o->isInternal, row.internal) << row.path;
        EXPECT_EQ(o->bsdName, text(row.bsd)) << row.path;
        // The summary joins vendor, model and protocol with dots and leaves out what is absent:
        // the card reader has neither vendor nor model, which leaves just "USB".
        EXPECT_EQ(o->summary(), QString::fromUtf8(row.summary)) << row.path;
    }
}

TEST(DeviceObservation, JsonForm)
{
    DeviceObservation only;
    only.bsdName = QStringLiteral("sdb1");
    // An absent field writes no key, not a null one.
    EXPECT_EQ(only.toJson().dump(), R"({"bsdName":"sdb1"})");
    EXPECT_EQ(DeviceObservation().toJson().dump(), "{}");
    EXPECT_EQ(DeviceObservation().summary(), QStringLiteral("—"));

    const auto empty = DeviceObservation::fromJson(nlohmann::json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, DeviceObservation());

    DeviceObservation full{QStringLiteral("Portable SSD T7"), QStringLiteral("Samsung"), QStringLiteral("USB"),
                           QStringLiteral("0"),             false,                     QStringLiteral("sda1")};
    // nlohmann::json keeps object keys sorted, so the text can be compared whole. isInternal is
    // written even when false, because a missing key means unknown.
    EXPECT_EQ(full.toJson().dump(),
              R"({"bsdName":"sda1","isInternal":false,"model":"Portable SSD T7","protocolName":"USB","revision":"0","vendor":"Samsung"})");
    EXPECT_EQ(DeviceObservation::fromJson(full.toJson()), full);
    // A null counts as absent and an unknown key is passed over, but below, one value of the wrong
    // type refuses the whole object.
    EXPECT_EQ(DeviceObservation::fromJson(nlohmann::json::parse(R"({"model":null,"unknown":5})")), DeviceObservation());
    EXPECT_FALSE(DeviceObservation::fromJson(nlohmann::json::parse(R"({"isInternal":"yes"})")));
    EXPECT_FALSE(DeviceObservation::fromJson(nlohmann::json::parse(R"({"model":7})")));
    EXPECT_FALSE(DeviceObservation::fromJson(nlohmann::json::parse(R"([])")));
}

TEST(DeviceObservationLive, ThisMachine)
{
    // The machine's own root drive can be anything, so it is printed and not asserted.
    const auto root = DeviceObservation::observe(QStringLiteral("/"));
    say(QStringLiteral("/ → ") + (root ? root->summary() + QLatin1Char(' ') + QString::fromStdString(root->toJson().dump()) : QStringLiteral("no device described")));

    QTemporaryDir dir;
    // Declared after dir so that it is destroyed first: the volume must be unmounted before the
    // temporary folder that holds its mount point is removed.
    ScratchVolume volume;
    const QString point = dir.filePath(QStringLiteral("IMAGE"));
    if (!volume.create(32LL << 20) || !volume.mount(point))
        GTEST_SKIP() << "needs root, mkfs.ext4 and a loop device";
    // mkfs.ext4 makes lost+found itself, which gives a path below the mount point without writing
    // one.
    const auto o = DeviceObservation::observe(point + QStringLiteral("/lost+found"));
    ASSERT_TRUE(o);
    say(QStringLiteral("%1 → %2 %3").arg(point, o->summary(), QString::fromStdString(o->toJson().dump())));
    EXPECT_EQ(o->protocolName, QStringLiteral("Virtual Interface"));
    // deviceName() reads the name from the mount table on its own, so the two answers are reached
    // separately.
    EXPECT_EQ(o->bsdName, volume.deviceName());
    EXPECT_EQ(o->isInternal, false);
}

} // namespace
