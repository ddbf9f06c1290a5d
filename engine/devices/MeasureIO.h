#pragma once

#include "copy/DeviceIO.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// One open file of a measurement. Writes and reads go past the page cache:
// O_DIRECT where the file system takes it, otherwise buffered I/O whose pages
// are dropped (POSIX_FADV_DONTNEED) so a re-read still comes from the device.
class MeasureFile {
public:
    virtual ~MeasureFile() = default;
    // Writes the whole block (EINTR and short writes are carried on); the
    // bytes written, or -1 with errno set.
    virtual qint64 write(const char* data, qint64 size) = 0;
    // Up to size bytes; 0 at the end, -1 with errno set on an error.
    virtual qint64 read(char* data, qint64 size) = 0;
    // Forces what was written to the medium; false when the drive refused.
    virtual bool sync() = 0;
    // Back to offset 0.
    virtual bool rewind() = 0;
    // Whether reads and writes bypass the page cache with O_DIRECT.
    virtual bool direct() const = 0;
};

// What the write speed test and the read bench touch: a monotonic clock, the
// wall clock of the stale-file sweep, free room, and files. The real one is
// PosixMeasureIO; tests give a fake with a clock of their own.
class MeasureIO {
public:
    struct Attributes {
        bool regularFile = false;
        QDateTime modified;
    };

    virtual ~MeasureIO() = default;

    // Monotonic time, for every measured duration.
    virtual std::chrono::steady_clock::time_point now() = 0;
    // The wall clock, only to judge the age of a left-behind file.
    virtual QDateTime currentDate() = 0;

    virtual qint64 freeBytes(const QString& folder) = 0;
    // A new test file, created exclusively (never an existing name, never
    // through a link), mode 0644; null when it cannot be made.
    virtual std::unique_ptr<MeasureFile> createTestFile(const QString& path) = 0;
    // A regular file opened for reading; null for anything else (a link, a
    // FIFO, a device) or when it cannot be opened.
    virtual std::unique_ptr<MeasureFile> openForReading(const QString& path) = 0;
    virtual void removeFile(const QString& path) = 0;

    // The names in a folder; none when it cannot be listed.
    virtual std::optional<std::vector<QString>> listNames(const QString& folder) = 0;
    // One entry's attributes, not following a link; none when they cannot be
    // read.
    virtual std::optional<Attributes> attributes(const QString& folder, const QString& name) = 0;
    // Removes one regular file in folder with unlink (never a folder, never
    // what a link points to); 0, or the errno of the failure.
    virtual int unlinkRegularFile(const QString& folder, const QString& name) = 0;

    virtual void journal(const QString& line) = 0;
};

// The machine's own files, clocks and run journal.
class PosixMeasureIO : public MeasureIO {
public:
    struct Options {
        // Off only to test the fallback for file systems that refuse O_DIRECT.
        bool allowDirect = true;
    };

    PosixMeasureIO() = default;
    explicit PosixMeasureIO(Options options) : options_(options) {}

    static PosixMeasureIO& shared();

    std::chrono::steady_clock::time_point now() override;
    QDateTime currentDate() override;
    qint64 freeBytes(const QString& folder) override;
    std::unique_ptr<MeasureFile> createTestFile(const QString& path) override;
    std::unique_ptr<MeasureFile> openForReading(const QString& path) override;
    void removeFile(const QString& path) override;
    std::optional<std::vector<QString>> listNames(const QString& folder) override;
    std::optional<Attributes> attributes(const QString& folder, const QString& name) override;
    int unlinkRegularFile(const QString& folder, const QString& name) override;
    void journal(const QString& line) override;

private:
    Options options_;
};


} // namespace tolvane
