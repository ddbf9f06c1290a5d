/*
 * Checks how a device is described: which serial number is taken, and what label, volume and file
 * system a path is given. The serial cases use made-up properties, the next test reads the machine
 * it runs on, and the last swaps in a reader rooted in a temporary folder.
 */
#include "foundation/VolumeFacts.h"
#include "sync/MemoraDeviceProbe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

TEST(MemoraDeviceProbe, SerialsAreCleanedAndTheBridgesComesFirst)
{
    using MemoraDeviceProbe::cleanSerial;
    EXPECT_EQ(cleanSerial(std::nullopt), std::nullopt);
    EXPECT_EQ(cleanSerial(QStringLiteral("   \n")), std::nullopt);
    EXPECT_EQ(cleanSerial(QStringLiteral("0000")), std::nullopt);
    EXPECT_EQ(cleanSerial(QStringLiteral("  AB12\n")), QStringLiteral("AB12"));

    // The bridge's serial is all zeros, which counts as none, so the disk's own is taken. Once the
    // bridge has a real one it wins, trimmed of its blanks.
    QHash<QString, QString> props{{"ID_SERIAL_SHORT", "DISK42"}, {"ID_USB_SERIAL_SHORT", "000000"}};
    EXPECT_EQ(MemoraDeviceProbe::hardwareSerial(props), QStringLiteral("DISK42"));
    props["ID_USB_SERIAL_SHORT"] = QStringLiteral(" BRIDGE7 ");
    EXPECT_EQ(MemoraDeviceProbe::hardwareSerial(props), QStringLiteral("BRIDGE7"));
    EXPECT_EQ(MemoraDeviceProbe::hardwareSerial({}), std::nullopt);
}

TEST(MemoraDeviceProbe, AFolderIsDescribedByItsVolume)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Day 1/A001");
    ASSERT_TRUE(QDir().mkpath(folder));
    const MemoraDevice d = MemoraDeviceProbe::probe(folder, QStringLiteral("destination"));
    // The expected values are read at run time, since the volume behind the temporary folder
    // differs between machines.
    const auto facts = VolumeFactsReader::system().facts(folder);
    ASSERT_TRUE(facts);
    EXPECT_EQ(d.role, QStringLiteral("destination"));
    EXPECT_EQ(d.volumeUUID, facts->uuid);
    EXPECT_EQ(d.capacityBytes, facts->totalBytes);
    ASSERT_TRUE(d.filesystem);
    EXPECT_FALSE(d.filesystem->isEmpty());
    // A volume without a name leaves the folder's last part, A001, as the label.
    EXPECT_EQ(d.label, facts->volumeName().value_or(QStringLiteral("A001")));
    EXPECT_EQ(d.formatDate, std::nullopt);
}

TEST(MemoraDeviceProbe, APathNoMountHoldsGetsItsNameAndAnEmptyFileSystem)
{
    // A fixture machine whose mount table is empty.
    QTemporaryDir root;
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/proc/self")));
    QFile mounts(root.path() + QStringLiteral("/proc/self/mountinfo"));
    ASSERT_TRUE(mounts.open(QIODevice::WriteOnly));
    mounts.close();
    const VolumeFactsReader reader(root.path());
    const MemoraDevice d = MemoraDeviceProbe::probe(QStringLiteral("/media/crew/SHUTTLE A"), QStringLiteral("source"), reader);
    EXPECT_EQ(d.label, QStringLiteral("SHUTTLE A"));
    // The optional must hold an empty string; one without a value would not compare equal.
    EXPECT_EQ(d.filesystem, QString());
    EXPECT_EQ(d.volumeUUID, std::nullopt);
    EXPECT_EQ(d.hardwareSerial, std::nullopt);
}
