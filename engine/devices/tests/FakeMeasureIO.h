/*
 * Simulates the drive, the card, the swept folder and the clock behind MeasureIO, with faults set
 * through plain public fields. A test fills the fields, hands the object to the code under test,
 * then reads the counters and lists. The files it gives out hold a reference back to it: the
 * position belongs to the file, while clock, counts and fault numbers are shared. So the object
 * must outlive its files, and a second file goes on with the same write count.
 */
#pragma once

// A drive and a card that exist only in memory, with a clock of their own:
// every write or read moves the clock on by its size at the configured
// speed, so the speed test and the bench can be run to the byte.

#include "devices/MeasureIO.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tolvane::testing {

class FakeMeasureIO : public MeasureIO {
public:
    using Nanoseconds = std::chrono::nanoseconds;

    // The drive under test.
    qint64 freeRoom = 0;
    double writeBytesPerSecond = 100e6;
    Nanoseconds syncCost{0};
    bool refuseCreate = false;
    int failWriteNumber = 0;  // the n-th write fails (1-based); 0 never
    int failSyncNumber = 0;   // the n-th sync fails; 0 never

    // The card: files and their sizes; reads give byte (offset % 251).
    std::map<QString, qint64> cardFiles;
    double readBytesPerSecond = 100e6;
    QHash<QString, qint64> readErrorAt; // a read at or past this offset fails

    // The folder the sweep looks at.
    struct Entry {
        bool regularFile = true;
        QDateTime modified;
        int unlinkError = 0;
    };
    std::map<QString, Entry> folder;
    bool folderListable = true;
    QDateTime wallClock = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

    // What happened.
    QStringList created, removed, journalLines;
    int writes = 0, syncs = 0, rewinds = 0, listings = 0;
    qint64 largestFile = 0;
    Nanoseconds clock{0};

    static QByteArray cardBytes(qint64 offset, qint64 size)
    {
        // Two periods end to end let a copy of up to 251 bytes start at any phase: from phase 250
        // it ends at 501, inside the 502.
        QByteArray period(251 * 2, '\0');
        for (int i = 0; i < period.size(); ++i)
            period[i] = char(i % 251);
        QByteArray bytes(size, '\0');
        for (qint64 done = 0; done < size;) {
            const qint64 phase = (offset + done) % 251;
            const qint64 chunk = std::min<qint64>(size - done, 251);
            std::memcpy(bytes.data() + done, period.constData() + phase, size_t(chunk));
            done += chunk;
        }
        return bytes;
    }

    void advance(qint64 bytes, double perSecond)
    {
        // The result is cut to whole nanoseconds: 4 MiB at 100e6 bytes a second moves the clock by
        // 41,943,040 ns. The speed must not be zero.
        clock += Nanoseconds(qint64(double(bytes) * 1e9 / perSecond));
    }

    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(clock); }
    QDateTime currentDate() override { return wallClock; }
    qint64 freeBytes(const QString&) override { return freeRoom; }

    std::unique_ptr<MeasureFile> createTestFile(const QString& path) override;
    std::unique_ptr<MeasureFile> openForReading(const QString& path) override;
    void removeFile(const QString& path) override { removed << path; }

    // A folder that cannot be listed gives nullopt, an empty one an empty list. Names come in the
    // map's sorted order, whatever order the test added them in.
    std::optional<std::vector<QString>> listNames(const QString&) override
    {
        ++listings;
        if (!folderListable)
            return std::nullopt;
        std::vector<QString> names;
        for (const auto& [name, entry] : folder)
            names.push_back(name);
        return names;
    }

    std::optional<Attributes> attributes(const QString&, const QString& name) override
    {
        const auto it = folder.find(name);
        if (it == folder.end())
            return std::nullopt;
        return Attributes{it->second.regularFile, it->second.modified};
    }

    // Gives 0 or an errno value, and the entry goes only on 0. The kind is tested before the
    // planned error, so an entry that is no regular file gives EISDIR even with unlinkError set.
    int unlinkRegularFile(const QString&, const QString& name) override
    {
        const auto it = folder.find(name);
        if (it == folder.end())
            return ENOENT;
        if (!it->second.regularFile)
            return EISDIR;
        if (it->second.unlinkError)
            return it->second.unlinkError;
        folder.erase(it);
        return 0;
    }

    void journal(const QString& line) override { journalLines << line; }
};

class FakeWriteFile : public MeasureFile {
public:
    explicit FakeWriteFile(FakeMeasureIO& io) : io_(io) {}
    qint64 write(const char*, qint64 size) override
    {
        // The count goes up before the comparison, so 3 lets two writes pass, fails the third and
        // lets the fourth pass again; 0 cannot match. A failed write leaves position, largestFile
        // and clock as they were.
        if (++io_.writes == io_.failWriteNumber) {
            errno = EIO;
            return -1;
        }
        position_ += size;
        // This is a high-water mark that a rewind does not lower: 10 bytes, a rewind and 4 more
        // leave it at 10.
        io_.largestFile = std::max(io_.largestFile, position_);
        io_.advance(size, io_.writeBytesPerSecond);
        return size;
    }
    qint64 read(char*, qint64) override { return -1; }
    bool sync() override
    {
        io_.clock += io_.syncCost;
        return ++io_.syncs != io_.failSyncNumber;
    }
    bool rewind() override
    {
        ++io_.rewinds;
        position_ = 0;
        return true;
    }
    bool direct() const override { return true; }

private:
    FakeMeasureIO& io_;
    qint64 position_ = 0;
};

class FakeReadFile : public MeasureFile {
public:
    FakeReadFile(FakeMeasureIO& io, qint64 size, qint64 errorAt) : io_(io), size_(size), errorAt_(errorAt) {}
    qint64 write(const char*, qint64) override { return -1; }
    qint64 read(char* data, qint64 size) override
    {
        // The start of the read decides: with the error at 8 MiB, a read of 8 MiB from 0 succeeds
        // whole and the next one fails. This comes before the end-of-file test, so an error set at
        // the file's size replaces the 0 that reports the end.
        if (position_ >= errorAt_) {
            errno = EIO;
            return -1;
        }
        const qint64 n = std::min(size, size_ - position_);
        if (n <= 0)
            return 0;
        // One period-251 pattern, long enough for any read, copied from the
        // right phase.
        static const QByteArray pattern = FakeMeasureIO::cardBytes(0, (8LL << 20) + 251);
        qint64 done = 0;
        while (done < n) {
            const qint64 chunk = std::min<qint64>(n - done, 8LL << 20);
            // The phase follows from the file offset, so position 1000 starts at byte 247. The 251
            // spare bytes of the pattern let a full 8 MiB chunk start at phase 250.
            std::memcpy(data + done, pattern.constData() + (position_ + done) % 251, size_t(chunk));
            done += chunk;
        }
        position_ += n;
        io_.advance(n, io_.readBytesPerSecond);
        return n;
    }
    bool sync() override { return true; }
    bool rewind() override
    {
        position_ = 0;
        return true;
    }
    bool direct() const override { return true; }

private:
    FakeMeasureIO& io_;
    qint64 size_;
    qint64 errorAt_;
    qint64 position_ = 0;
};

inline std::unique_ptr<MeasureFile> FakeMeasureIO::createTestFile(const QString& path)
{
    if (refuseCreate)
        return nullptr;
    created << path;
    return std::make_unique<FakeWriteFile>(*this);
}

inline std::unique_ptr<MeasureFile> FakeMeasureIO::openForReading(const QString& path)
{
    const auto it = cardFiles.find(path);
    if (it == cardFiles.end())
        return nullptr;
    // Size and error offset are copied into the file, so later changes to cardFiles or readErrorAt
    // do not reach one already open. Without an entry the error offset is the largest qint64,
    // which no position here reaches.
    return std::make_unique<FakeReadFile>(*this, it->second, readErrorAt.value(path, std::numeric_limits<qint64>::max()));
}

} // namespace tolvane::testing
