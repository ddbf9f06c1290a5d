#include "copy/DeviceIO.h"

#include "copy/ErrnoWords.h"
#include "copy/FileFlush.h"
#include "copy/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace tolvane {

namespace {

// A cache drop leaves dirty pages in place: only after a flush that succeeded
// does the drop leave nothing of the file to be read but the drive itself.
int flushThenDrop(FileSystem& fs, int fd)
{
    if (!FileFlush::flushDescriptor(fs, fd).ok)
        return EIO;
    return fs.dropCache(fd);
}

} // namespace

AlignedBuffer::AlignedBuffer(qint64 size) : size_(size)
{
    const qint64 rounded = (size + sectorAlignment - 1) / sectorAlignment * sectorAlignment;
    data_ = static_cast<char*>(std::aligned_alloc(size_t(sectorAlignment), size_t(rounded)));
    if (!data_)
        throw std::bad_alloc();
}

AlignedBuffer::~AlignedBuffer()
{
    std::free(data_);
}

int DeviceReader::open(const QString& path, bool sequential)
{
    close();
    path_ = path;
    at_ = 0;
    size_ = -1;
    throughDriver_ = false;
    int fd = fs_.openRead(path, true);
    if (fd >= 0) {
        auto st = fs_.statOf(fd);
        size_ = st ? st->size : -1;
        fd_ = fd;
        direct_ = true;
        reachDevice();
        return 0;
    }
    if (fd != -EINVAL)
        return -fd;
    // This file system refuses O_DIRECT: read through the cache, but only
    // after everything of the file has been written out and dropped from it.
    fd = fs_.openRead(path, false);
    if (fd < 0)
        return -fd;
    if (auto st = fs_.statOf(fd))
        size_ = st->size;
    if (const int code = flushThenDrop(fs_, fd); code != 0) {
        fs_.close(fd);
        return code;
    }
    if (sequential)
        fs_.adviseSequential(fd);
    fd_ = fd;
    direct_ = false;
    reachDevice();
    return 0;
}

void DeviceReader::reachDevice()
{
    const auto driver = fs_.servedByDriver(fd_);
    if (!driver)
        return;
    // O_DIRECT takes a read past the kernel's cache of this file only as far
    // as the driver program; the program then reads the block device through
    // the device's own cache, where the bytes just written still sit. Both
    // caches are emptied, so what the driver reads next comes off the drive.
    fs_.dropCache(fd_);
    if (driver->device.isEmpty() || fs_.dropDeviceCache(driver->device) != 0)
        throughDriver_ = true;
}

int DeviceReader::leaveDirect()
{
    if (const int code = fs_.setDirect(fd_, false); code != 0)
        return code;
    direct_ = false;
    return flushThenDrop(fs_, fd_);
}

qint64 DeviceReader::requestFor(qint64 count) const
{
    // A direct read asked for more than the file holds has the kernel fill
    // the rest of the buffer with zeros before it answers with the short
    // count: 8 MiB of zeros for every small copy read back. Ask for what the
    // file held at opening, in whole sectors; once past it, one sector more,
    // which finds the end, or what the file has grown by.
    if (!direct_ || size_ < 0)
        return count;
    const qint64 left = std::max<qint64>(size_ - at_, 1);
    const qint64 sectors = (left + sectorAlignment - 1) / sectorAlignment * sectorAlignment;
    return std::min(count, sectors);
}

qint64 DeviceReader::read(void* buffer, qint64 count)
{
    if (fd_ < 0)
        return -EBADF;
    // A direct read that ended at an end of file inside a sector cannot go
    // on directly: the next one is refused, and leaving direct reads costs a
    // flush. When the file still ends just there, that was all of it. The
    // file asked is the one open here, not whatever its name holds now: the
    // look-up by name would also wait behind every file being made or
    // renamed in its folder.
    if (direct_ && size_ >= 0 && at_ >= size_ && at_ % sectorAlignment != 0) {
        if (auto st = fs_.statOf(fd_); st && st->size == at_)
            return 0;
    }
    for (;;) {
        const qint64 n = fs_.read(fd_, buffer, requestFor(count));
        if (n > 0) {
            at_ += n;
            if (size_ >= 0 && at_ > size_)
                size_ = -1; // it has grown: no longer a guide
        }
        if (n == -EINTR)
            continue;
        // A direct read past a short (unaligned) read is refused; go on from
        // the device through a dropped cache.
        if (n == -EINVAL && direct_) {
            if (const int code = leaveDirect(); code != 0)
                return -qint64(code);
            continue;
        }
        return n;
    }
}

qint64 DeviceReader::readAt(void* buffer, qint64 count, qint64 offset)
{
    if (fd_ < 0)
        return -EBADF;
    if (direct_ && (offset % sectorAlignment != 0 || count % sectorAlignment != 0))
        return -EINVAL;
    for (;;) {
        const qint64 n = fs_.readAt(fd_, buffer, count, offset);
        if (n != -EINTR)
            return n;
    }
}

qint64 DeviceReader::sizeNow() const
{
    auto st = fs_.stat(path_);
    return st ? st->size : -1;
}

void DeviceReader::close()
{
    if (fd_ >= 0)
        fs_.close(fd_);
    fd_ = -1;
}

std::optional<QString> writeAll(FileSystem& fs, int fd, const char* data, qint64 count, qint64 offset,
                                bool& direct, const std::function<void(qint64)>& onWritten,
                                const std::function<bool()>& goOn)
{
    qint64 done = 0;
    bool first = true;
    while (done < count) {
        if (!first && goOn && !goOn())
            return QString();
        first = false;
        const qint64 left = count - done;
        const qint64 at = offset + done;
        if (direct && (left % sectorAlignment != 0 || at % sectorAlignment != 0
                       || reinterpret_cast<quintptr>(data + done) % sectorAlignment != 0)) {
            if (fs.setDirect(fd, false) == 0)
                direct = false;
        }
        const qint64 n = fs.write(fd, data + done, left);
        if (n == -EINTR)
            continue;
        if (n == -EINVAL && direct) {
            if (fs.setDirect(fd, false) == 0) {
                direct = false;
                continue;
            }
        }
        if (n < 0)
            return errnoWords(int(-n));
        if (n == 0)
            return QStringLiteral("Write failed");
        if (onWritten)
            onWritten(n);
        done += n;
    }
    return std::nullopt;
}

} // namespace tolvane
