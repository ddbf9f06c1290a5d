#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolvane {

// What a file system's own superblock says of it: its type, UUID and label,
// exactly as stored (a label is never escaped there). Each is none when the
// device holds no file system libblkid knows, or the file system has no such
// value.
struct Superblock {
    std::optional<QString> type;
    std::optional<QString> uuid;
    std::optional<QString> label;

    bool operator==(const Superblock&) const = default;
};

// The reads of block devices' superblocks, each on a thread of its own. A
// device that stops answering (a dying card reader, a loop device over a
// file that no longer answers) holds that thread in the kernel for as long
// as it hangs, never the one that asked: an ask waits for the read within a
// bound and then goes on without it. While a device's read is still out,
// every ask of that device waits for that same read, so a device is opened
// once at a time however often it is asked about, and a hung one holds one
// thread. The bound runs from the moment the read began: once a read has
// outlasted it, asks of that device answer at once until it comes back.
//
// The window's thread never opens a device; its asks wait at most its own
// short bound, and only the first of them while a read is out: a hung device
// costs the window one short wait, not one per look.
class SuperblockReads {
public:
    using Reader = std::function<Superblock(const QString& deviceNode)>;

    struct Bounds {
        // A disk that has spun down takes a few seconds to answer its first read.
        std::chrono::milliseconds worker{5000};
        std::chrono::milliseconds window{250};
    };

    struct Look {
        Superblock superblock;
        // False when the device did not answer within the bound: what its
        // superblock holds is unknown, not absent.
        bool answered = true;
    };

    explicit SuperblockReads(Reader reader);
    SuperblockReads(Reader reader, Bounds bounds);
    ~SuperblockReads();
    SuperblockReads(const SuperblockReads&) = delete;
    SuperblockReads& operator=(const SuperblockReads&) = delete;

    // This machine's devices, read with libblkid.
    static SuperblockReads& machine();

    // The superblock of the block device at deviceNode ("/dev/sdb1").
    Look read(const QString& deviceNode);

    // Reads begun and not come back yet.
    int outstanding() const;

    // Whether the calling thread is the one the application's event loop
    // (and so its windows) runs on.
    static bool onWindowThread();

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    Bounds bounds_;
};

} // namespace tolvane
