#pragma once

// A block device that stops answering the way a dying card reader does, for
// tests run as root: an ext4 image on a loop device, the image a file served
// by tolvane-hangfs (HangableDrive), the file system mounted read-only at a
// folder of the test's own. Once hung, every read of the device that is not
// already in memory waits in the kernel until the drive is released, as a
// libblkid look at its superblock does.
//
//   if (const QString why = HungLoopDrive::unavailable(); !why.isEmpty())
//       GTEST_SKIP() << why.toStdString();
//   HungLoopDrive other(base + "/elsewhere/OTHER", "OTHER");
//   ASSERT_TRUE(other.mounted()) << other.failure().toStdString();
//   ASSERT_TRUE(other.hang());
//   ... the work that must not wait on it ...
//   other.release();
//
// The destructor releases the device, unmounts the file system, detaches the
// loop device and unmounts the FUSE drive on every path, a failed assertion
// included; held reads come back first, so nothing is left to the machine.

#include "HangableDrive.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane::fixtures {

class HungLoopDrive {
public:
    // Empty when such a device can be made here; else why not, in a
    // sentence for a skipped test.
    static QString unavailable();

    // The file system is labelled `label` and gets a UUID of its own.
    HungLoopDrive(const QString& mountPoint, const QString& label);
    ~HungLoopDrive();
    HungLoopDrive(const HungLoopDrive&) = delete;
    HungLoopDrive& operator=(const HungLoopDrive&) = delete;

    bool mounted() const { return mounted_; }
    const QString& failure() const { return failure_; }
    const QString& mountPoint() const { return mountPoint_; }
    const QString& device() const { return device_; }
    // The file system's UUID as mkfs wrote it (lower case).
    const QString& uuid() const { return uuid_; }

    // Drops what the kernel keeps of the device in memory, then hangs it:
    // from the return on, reads of the device wait. Should the test itself
    // wait on it, the device is let go by itself after `letGoAfter`, so the
    // test ends and letGoByItself() tells it waited. False when it could not.
    bool hang(std::chrono::milliseconds letGoAfter = std::chrono::seconds(60));
    // The device answers again; the reads held go on and succeed.
    bool release();
    // The hang outlasted its bound and was let go by itself.
    bool letGoByItself() const { return letGoByItself_; }
    // Reads of the device held right now.
    int heldReads() const;
    bool waitForHeld(int count, std::chrono::milliseconds bound) const;

private:
    void tearDown();
    void stopWatch();

    QString mountPoint_;
    QString failure_;
    QString device_;
    QString uuid_;
    QString image_;
    bool mounted_ = false;
    std::unique_ptr<HangableDrive> fuse_;
    std::thread watch_;
    std::mutex watchLock_;
    std::condition_variable watchStop_;
    bool stopping_ = false;
    std::atomic<bool> letGoByItself_{false};
};

} // namespace tolvane::fixtures
