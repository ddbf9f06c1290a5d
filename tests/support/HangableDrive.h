#pragma once

// A drive that stops answering the way a real USB drive does, for tests run
// as root: tolvane-hangfs (hangfs/HangFs.cpp) serving a backing folder at a
// mount point. While it is hung, stat, statfs, lookups and listings still
// answer; writes, flushes, fsync of files and folders and reads of file data
// wait until it is released.
//
//   if (const QString why = HangableDrive::unavailable(); !why.isEmpty())
//       GTEST_SKIP() << why.toStdString();
//   HangableDrive drive(scene.dir.path() + "/VAULT");
//   ASSERT_TRUE(drive.mounted()) << drive.failure().toStdString();
//   ... seat drive.mountPoint(), start the work ...
//   drive.hang();
//   drive.waitForHeld(1, 30s);  // the work is now stuck on the drive
//   drive.release();
//
// The destructor releases the drive and unmounts it on every path, a failed
// assertion included; the program also lets go and unmounts by itself when
// the test process dies. The drive's files can be read in backing() without
// going through the drive.

#include <QString>

#include <chrono>
#include <sys/types.h>

namespace tolvane::fixtures {

class HangableDrive {
public:
    // Empty when a hangable drive can be mounted here; else why not, in a
    // sentence for a skipped test.
    static QString unavailable();

    // Mounts a new drive on mountPoint (made when missing); its files live in
    // mountPoint + ".backing", its state in mountPoint + ".status".
    explicit HangableDrive(const QString& mountPoint);
    ~HangableDrive();
    HangableDrive(const HangableDrive&) = delete;
    HangableDrive& operator=(const HangableDrive&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const QString& failure() const { return failure_; }
    const QString& mountPoint() const { return mountPoint_; }
    const QString& backing() const { return backing_; }

    // From the return on, every write, flush, fsync and read of file data on
    // the drive waits. False when the program did not take it.
    bool hang();
    // The drive answers again; the calls held go on and succeed.
    bool release();
    // Calls held on the drive right now.
    int heldCalls() const;
    // Waits, within the bound, until at least `count` calls are held.
    bool waitForHeld(int count, std::chrono::milliseconds bound) const;
    // Bytes of the file at `relative` (below the mount point) that were read
    // through the drive since they were last written; -1 when there is no
    // such file. A copy read back from the drive has all of its bytes here.
    qint64 bytesReadBack(const QString& relative) const;

    // Releases and unmounts the drive and waits for its program; nothing
    // when it is not mounted. The destructor does it.
    void unmount();

private:
    struct Status {
        bool known = false;
        bool hung = false;
        int held = 0;
    };
    Status status() const;
    bool waitForHung(bool hung) const;
    bool programRunning();

    QString mountPoint_;
    QString backing_;
    QString statusPath_;
    QString failure_;
    pid_t pid_ = -1;
    bool mounted_ = false;
};

} // namespace tolvane::fixtures
