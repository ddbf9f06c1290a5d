#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

class FileSystem;

inline constexpr qint64 engineBlockSize = 8388608; // 8 MiB
inline constexpr qint64 sectorAlignment = 4096;

// 4096-aligned memory, allocated once and reused; O_DIRECT needs the alignment.
class AlignedBuffer {
public:
    explicit AlignedBuffer(qint64 size = engineBlockSize);
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;

    char* data() const { return data_; }
    qint64 size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    char* data_ = nullptr;
    qint64 size_ = 0;
};

// Reads a file from the device, never from the page cache: O_DIRECT, or where
// the file system refuses it, a flush and a cache drop right before reading.
// A reader that cannot promise that does not open.
//
// A volume served by a driver program (FUSE) is read through that program,
// which reads its block device through the device's own page cache: there
// the device's cached pages are dropped as well before the reads. Where that
// cannot be done (no block device known, the device node unreadable), the
// file is still read, and throughDriver() says the bytes came through the
// drive's software rather than from the device itself.
class DeviceReader {
public:
    explicit DeviceReader(FileSystem& fs) : fs_(fs) {}
    ~DeviceReader() { close(); }
    DeviceReader(const DeviceReader&) = delete;
    DeviceReader& operator=(const DeviceReader&) = delete;

    // 0, or the errno that kept the file from being opened for device reads.
    int open(const QString& path, bool sequential = false);
    // Bytes read (0 at the end), or the negated errno. EINTR is retried.
    qint64 read(void* buffer, qint64 count);
    // Reads at an offset, leaving the position alone; safe from several
    // threads at once. Direct reads need the offset and the count in whole
    // sectors (EINVAL otherwise).
    qint64 readAt(void* buffer, qint64 count, qint64 offset);
    // The file's size when it was opened; -1 when unknown.
    qint64 sizeAtOpen() const { return size_; }
    // The file's size now; -1 when it cannot be read.
    qint64 sizeNow() const;
    bool isDirect() const { return direct_; }
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // The open file is read through its drive's driver program, whose device
    // cache could not be dropped.
    bool throughDriver() const { return throughDriver_; }

private:
    int leaveDirect();
    qint64 requestFor(qint64 count) const;
    void reachDevice();

    FileSystem& fs_;
    int fd_ = -1;
    bool direct_ = false;
    QString path_;
    qint64 size_ = -1; // the file's size when it was opened; -1: unknown
    qint64 at_ = 0;    // bytes read so far
    bool throughDriver_ = false;
};

// Writes all of `count` bytes at the descriptor's position: EINTR is repeated,
// a short write continues where it stopped, a write of 0 bytes fails with
// "Write failed", any other error with its words. A piece that O_DIRECT cannot
// take (an unaligned tail) is written with the cache, and `direct` is cleared.
// `onWritten` gets every successful byte count. Returns the failure reason.
// `goOn`, when given, is asked before every call after the first; when it
// answers false the rest is not written and the failure has no words.
std::optional<QString> writeAll(FileSystem& fs, int fd, const char* data, qint64 count, qint64 offset,
                                bool& direct, const std::function<void(qint64)>& onWritten,
                                const std::function<bool()>& goOn = {});

} // namespace tolvane
