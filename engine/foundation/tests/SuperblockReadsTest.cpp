// The bounded reads of a device's superblock, on a reader the test holds: a
// device that never answers until the test lets it go. Nothing here is timed;
// an ask that comes back while its device is still held has not waited for it.
#include "foundation/SuperblockReads.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// Devices by node: a held one answers only once let go; each look is counted.
class Devices {
public:
    void hold(const QString& node)
    {
        std::lock_guard lock(m_);
        held_[node] = true;
    }
    void letGo(const QString& node)
    {
        {
            std::lock_guard lock(m_);
            held_[node] = false;
        }
        changed_.notify_all();
    }
    int looks(const QString& node)
    {
        std::lock_guard lock(m_);
        return looks_[node];
    }
    SuperblockReads::Reader reader()
    {
        return [this](const QString& node) {
            std::unique_lock lock(m_);
            ++looks_[node];
            changed_.wait(lock, [&] { return !held_[node]; });
            Superblock found;
            found.type = QStringLiteral("ext4");
            found.uuid = QStringLiteral("uuid of ") + node;
            found.label = node.section(u'/', -1).toUpper();
            return found;
        };
    }
    ~Devices()
    {
        // Whatever a test left held answers, so no reader stays behind.
        std::lock_guard lock(m_);
        for (auto& [node, held] : held_)
            held = false;
        changed_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable changed_;
    std::map<QString, bool> held_;
    std::map<QString, int> looks_;
};

SuperblockReads::Bounds bounds(std::chrono::milliseconds worker, std::chrono::milliseconds window)
{
    SuperblockReads::Bounds b;
    b.worker = worker;
    b.window = window;
    return b;
}

TEST(SuperblockReads, ADeviceThatAnswersIsRead)
{
    Devices devices;
    SuperblockReads reads(devices.reader(), bounds(1h, 1h));
    const auto look = reads.read(QStringLiteral("/dev/sdb1"));
    EXPECT_TRUE(look.answered);
    EXPECT_EQ(look.superblock.uuid, QStringLiteral("uuid of /dev/sdb1"));
    EXPECT_EQ(look.superblock.label, QStringLiteral("SDB1"));
    EXPECT_EQ(reads.outstanding(), 0);
}

// A device that stops answering holds one thread, never the asker nor a look
// at another device; it is opened once however often it is asked about, and
// read afresh once it answers again.
TEST(SuperblockReads, ADeviceThatDoesNotAnswerHoldsOnlyItsOwnRead)
{
    Devices devices;
    const QString hung = QStringLiteral("/dev/loop7");
    devices.hold(hung);
    SuperblockReads reads(devices.reader(), bounds(50ms, 50ms));

    const auto first = reads.read(hung);
    EXPECT_FALSE(first.answered);
    EXPECT_EQ(first.superblock, Superblock{});
    EXPECT_EQ(reads.outstanding(), 1);
    // Asked again, from another thread too: still the one read.
    EXPECT_FALSE(reads.read(hung).answered);
    EXPECT_FALSE(std::async(std::launch::async, [&] { return reads.read(hung).answered; }).get());
    EXPECT_EQ(devices.looks(hung), 1);

    const auto other = reads.read(QStringLiteral("/dev/sdc1"));
    EXPECT_TRUE(other.answered);
    EXPECT_EQ(other.superblock.uuid, QStringLiteral("uuid of /dev/sdc1"));

    devices.letGo(hung);
    // Answering again: the read that was out comes back, and the next ask
    // reads the device afresh.
    for (int i = 0; i < 2000 && reads.outstanding() > 0; ++i)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(reads.outstanding(), 0);
    const auto again = reads.read(hung);
    EXPECT_TRUE(again.answered);
    EXPECT_EQ(again.superblock.uuid, QStringLiteral("uuid of /dev/loop7"));
    EXPECT_EQ(devices.looks(hung), 2);
}

// Asks that begin while a read is out wait with it, and have its answer when
// it comes within the bound: a slow device is read once for all of them.
TEST(SuperblockReads, AsksOfOneDeviceShareItsRead)
{
    Devices devices;
    const QString slow = QStringLiteral("/dev/sdd1");
    devices.hold(slow);
    SuperblockReads reads(devices.reader(), bounds(1h, 1h));
    auto one = std::async(std::launch::async, [&] { return reads.read(slow); });
    auto two = std::async(std::launch::async, [&] { return reads.read(slow); });
    for (int i = 0; i < 2000 && devices.looks(slow) == 0; ++i)
        std::this_thread::sleep_for(5ms);
    devices.letGo(slow);
    EXPECT_TRUE(one.get().answered);
    EXPECT_TRUE(two.get().answered);
    EXPECT_EQ(devices.looks(slow), 1);
}

// On the window's thread an ask waits only the window's short bound, and
// only once while the read is out: a hung device costs the window one short
// wait, while a worker may still wait its own long bound for a slow disk.
TEST(SuperblockReads, TheWindowsThreadWaitsItsOwnShortBoundOnce)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    ASSERT_TRUE(SuperblockReads::onWindowThread());
    EXPECT_FALSE(std::async(std::launch::async, [] { return SuperblockReads::onWindowThread(); }).get());

    Devices devices;
    const QString hung = QStringLiteral("/dev/mmcblk0p1");
    devices.hold(hung);
    // The worker's bound is an hour: an ask that comes back while the device
    // is held is the window's own.
    SuperblockReads reads(devices.reader(), bounds(1h, 50ms));
    EXPECT_FALSE(reads.read(hung).answered);
    EXPECT_FALSE(reads.read(hung).answered);
    EXPECT_EQ(devices.looks(hung), 1);

    // A worker still waits for the read, and has its answer once it comes.
    auto worker = std::async(std::launch::async, [&] { return reads.read(hung); });
    EXPECT_EQ(worker.wait_for(100ms), std::future_status::timeout);
    devices.letGo(hung);
    EXPECT_TRUE(worker.get().answered);
}

} // namespace
