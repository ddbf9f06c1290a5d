// A block device that stops answering, for real: an ext4 image on a loop
// device whose file tolvane-hangfs serves and then holds, mounted beside a
// drive that answers. The looks at volumes come back while it hangs, the
// drive that answers is found by its UUID, the silent one is said to be not
// answering and is never taken for a drive; once it answers again it is read
// as before. Needs root, FUSE, losetup and mkfs.ext4; skipped without them.
#include "devices/DriveCheck.h"
#include "foundation/VolumeFacts.h"

#include "DevicesTestSupport.h"
#include "HungLoopDrive.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace tolvane;
using tolvane::fixtures::HungLoopDrive;
using tolvane::testing::ScratchVolume;
using namespace std::chrono_literals;

namespace {

TEST(HungDevice, ADeviceThatDoesNotAnswerHoldsNoLookAtTheOtherDrives)
{
    if (const QString why = HungLoopDrive::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir dir;
    ScratchVolume shuttle;
    const QString shuttlePoint = dir.filePath(QStringLiteral("SHUTTLE"));
    if (!shuttle.create(32LL << 20) || !shuttle.mount(shuttlePoint))
        GTEST_SKIP() << "no loop device free for the drive that answers";
    const auto seated = DriveCheck::seatedVolume(shuttlePoint);
    ASSERT_TRUE(seated && seated->uuid);
    HungLoopDrive other(dir.filePath(QStringLiteral("OTHER")), QStringLiteral("OTHER"));
    ASSERT_TRUE(other.mounted()) << other.failure().toStdString();
    const VolumeFactsReader& reader = VolumeFactsReader::system();
    const auto before = reader.facts(other.mountPoint());
    ASSERT_TRUE(before);
    EXPECT_FALSE(before->notAnswering);
    EXPECT_EQ(before->uuid.value_or(QString()).toLower(), other.uuid());

    ASSERT_TRUE(other.hang());
    const auto silent = reader.facts(other.mountPoint());
    EXPECT_TRUE(other.waitForHeld(1, 30s)) << "the look never reached the device";
    ASSERT_TRUE(silent);
    EXPECT_TRUE(silent->notAnswering);
    EXPECT_EQ(silent->mountPoint(), other.mountPoint());
    EXPECT_EQ(silent->uuid, std::nullopt);
    EXPECT_EQ(silent->label, std::nullopt);
    EXPECT_EQ(DriveCheck::mountedWithUUID(*seated->uuid), seated);
    EXPECT_EQ(DriveCheck::mountedWithUUID(other.uuid()), std::nullopt) << "a drive that does not answer is no drive found";
    EXPECT_EQ(DriveCheck::mountedWithUUID(QStringLiteral("0000-DEAD")), std::nullopt);
    EXPECT_GT(other.heldReads(), 0) << "the device answered after all";
    EXPECT_FALSE(other.letGoByItself()) << "the looks waited for the device until it was let go";

    // Answering again: once the read that was out comes back, it is read as
    // it was.
    ASSERT_TRUE(other.release());
    std::optional<VolumeFacts> back;
    for (int i = 0; i < 600; ++i) {
        back = reader.facts(other.mountPoint());
        if (back && !back->notAnswering)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(back && !back->notAnswering);
    EXPECT_EQ(back->uuid.value_or(QString()).toLower(), other.uuid());
    EXPECT_EQ(back->label, QStringLiteral("OTHER"));
    const auto found = DriveCheck::mountedWithUUID(other.uuid());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mountPoint, other.mountPoint());
}

} // namespace
