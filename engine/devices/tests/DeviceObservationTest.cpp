#include "devices/DeviceObservation.h"
#include "devices/SmartProbe.h"
#include "foundation/VolumeFacts.h"

#include "../../foundation/tests/VolumeFixture.h"

#include <gtest/gtest.h>

using namespace tolvane;
using tolvane::testing::VolumeFixture;

TEST(DeviceObservationTest, JsonAndSummary)
{
    DeviceObservation only;
    only.bsdName = QStringLiteral("disk4s1");
    EXPECT_EQ(only.toJson().dump(), R"({"bsdName":"disk4s1"})");
    const auto empty = DeviceObservation::fromJson(nlohmann::json::object());
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, DeviceObservation{});
    EXPECT_FALSE(DeviceObservation::fromJson(nlohmann::json::parse(R"({"isInternal":"yes"})")));

    DeviceObservation reader;
    reader.model = QStringLiteral("SDDR-C531");
    reader.protocolName = QStringLiteral("USB");
    EXPECT_EQ(reader.summary(), QStringLiteral("SDDR-C531 · USB"));
    reader.vendor = QStringLiteral("SanDisk");
    EXPECT_EQ(reader.summary(), QStringLiteral("SanDisk · SDDR-C531 · USB"));
    EXPECT_EQ(DeviceObservation{}.summary(), QStringLiteral("—"));
    const auto back = DeviceObservation::fromJson(reader.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, reader);
}

TEST(DeviceObservationTest, ObservesTheDiskBehindAPath)
{
    VolumeFixture m;
    tolvane::testing::buildLaptop(m);
    const VolumeFactsReader reader(m.root());

    const auto nvme = DeviceObservation::observe(QStringLiteral("/home/u/footage"), reader);
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->model, QStringLiteral("Samsung SSD 980 PRO 1TB"));
    EXPECT_EQ(nvme->protocolName, QStringLiteral("PCI-Express"));
    EXPECT_EQ(nvme->isInternal, true);
    EXPECT_EQ(nvme->bsdName, QStringLiteral("nvme0n1p2"));

    const auto usb = DeviceObservation::observe(QStringLiteral("/media/u/T7/Project"), reader);
    ASSERT_TRUE(usb);
    EXPECT_EQ(usb->protocolName, QStringLiteral("USB"));
    EXPECT_EQ(usb->isInternal, false);
    EXPECT_EQ(usb->bsdName, QStringLiteral("sda1"));

    // Network shares and RAM disks have no device behind them.
    EXPECT_FALSE(DeviceObservation::observe(QStringLiteral("/mnt/nas/x"), reader));
    EXPECT_FALSE(DeviceObservation::observe(QStringLiteral("/tmp/scratch"), reader));
}

TEST(SmartProbeTest, NamesThatAskNothing)
{
    VolumeFixture m;
    tolvane::testing::buildLaptop(m);
    SmartProbe::setSystemRoot(m.root());
    EXPECT_EQ(SmartProbe::read(std::nullopt), SmartReading::absent());
    EXPECT_EQ(SmartProbe::read(QString()), SmartReading::absent());
    EXPECT_EQ(SmartProbe::read(QStringLiteral("sdz9")), SmartReading::absent(QStringLiteral("sdz9")));
    EXPECT_EQ(SmartProbe::read(QStringLiteral("../nvme0n1")), SmartReading::absent(QStringLiteral("../nvme0n1")));

    const SmartReading unread = SmartProbe::read(QStringLiteral("nvme0n1p2"));
    EXPECT_EQ(unread.availability, SmartReading::Availability::notSupported);
    EXPECT_EQ(unread.device, QStringLiteral("nvme0n1p2"));
    EXPECT_FALSE(unread.measured);

    SmartProbe::setReader([](const std::optional<QString>& name) {
        return SmartReading::blocked(name, QStringLiteral("USB"));
    });
    EXPECT_EQ(SmartProbe::read(QStringLiteral("sda1")).availability, SmartReading::Availability::blockedByBridge);
    SmartProbe::setReader({});
    SmartProbe::setSystemRoot(QString());
}
