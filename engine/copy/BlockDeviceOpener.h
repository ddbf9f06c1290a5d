#pragma once

#include <QString>

#include <memory>

namespace tolvane {

// Opens a block device for reading when its device node refuses this
// process. On the desktop a user may not read /dev/sdX, yet the desktop's
// disk service hands a descriptor of it to the user at the console; with
// it, the read-back of a drive served by a driver program (exFAT, NTFS
// through FUSE) can empty the device's cache and so reach the device.
//
// One process-wide opener, installed by the application at start; without
// one, only the device node itself is tried. The engine calls open() from
// its read-back threads.
class BlockDeviceOpener {
public:
    virtual ~BlockDeviceOpener() = default;

    // A descriptor open for reading on device (O_CLOEXEC), which the caller
    // owns and closes; or the negated errno.
    virtual int open(const QString& device) = 0;

    // Replaces the process-wide opener; none removes it.
    static void install(std::shared_ptr<BlockDeviceOpener> opener);
    static std::shared_ptr<BlockDeviceOpener> installed();
};

} // namespace tolvane
