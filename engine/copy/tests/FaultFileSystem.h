#pragma once

#include "copy/FileSystem.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tolvane::testing {

// The real file system with faults injected on demand: the failures a real
// drive gives only rarely (full, EIO, EINTR, short and zero-byte writes, a
// hung write, a swapped drive, a card that reads differently the next time).
class FaultFileSystem : public PosixFileSystem {
public:
    // flushFolder: the flush of a folder whose path ends with the match (both
    // flushes fail on its descriptor); fullFlush and plainFlush meet files and
    // folders alike, so a drive can fail or hang on a folder's flush too.
    // awaitWriteBack and flushDrive: the flush of copies together, by one
    // flush of their drive (see flushesWholeDrive below); a flushDrive fault
    // names the copy (".tolv") or the folder whose descriptor the flush goes
    // through.
    enum class Op { openRead, openWrite, read, write, fullFlush, plainFlush, renameNoReplace, rename, makeFolders,
                    createExclusive, identity, listFolder, flushFolder, awaitWriteBack, flushDrive, servedByDriver,
                    dropDeviceCache, openDeviceNode };
    // namesNotKept (with listFolder): the folder's names need a listing to be
    // proven, as on FAT or exFAT, though the listing gives them unchanged.
    // slow: the call waits `delay` first, as a drive that answers slowly.
    enum class Kind { error, shortWrite, zeroWrite, hang, corrupt, swapped, alteredName, namesNotKept, driver, slow };

    struct Fault {
        Op op;
        QString match;          // a part of the path (flushFolder, flushDrive: the end of the path flushed through)
        Kind kind = Kind::error;
        int error = 0;
        qint64 afterBytes = 0;  // read/write: only once this many bytes went through the descriptor
        int fromOpen = 1;       // read corrupt: from the n-th open of the path on (1 = every open)
        int times = -1;         // how often it fires; -1: always
        QString device = {};    // servedByDriver: the block device the driver serves from ("" for none)
        std::chrono::milliseconds delay{0}; // slow
    };

    void add(Fault f)
    {
        std::lock_guard lock(mutex_);
        faults_.push_back(f);
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    // Lets every hung write go on.
    void release()
    {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }
    int hungWriters() const { return hung_.load(); }
    int calls(Op op)
    {
        std::lock_guard lock(mutex_);
        return calls_[op];
    }
    int opens(const QString& part)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [path, count] : openCount_)
            if (path.contains(part))
                n += count;
        return n;
    }

    int openRead(const QString& path, bool direct) override
    {
        if (int e = fire(Op::openRead, path, nextOrdinal(path)))
            return -e;
        const int fd = PosixFileSystem::openRead(path, direct);
        track(fd, path);
        return fd;
    }
    int openWrite(const QString& path, bool direct) override
    {
        if (int e = fire(Op::openWrite, path))
            return -e;
        const int fd = PosixFileSystem::openWrite(path, direct);
        track(fd, path);
        return fd;
    }
    // A new temporary is opened as any other: the same faults meet it.
    int openWriteNew(const QString& path, bool direct) override
    {
        if (int e = fire(Op::openWrite, path))
            return -e;
        const int fd = PosixFileSystem::openWriteNew(path, direct);
        track(fd, path);
        return fd;
    }
    int openFolder(const QString& path) override
    {
        {
            std::lock_guard lock(mutex_);
            foldersOpened_.push_back(path);
        }
        const int fd = PosixFileSystem::openFolder(path);
        track(fd, path, true); // so a folder's flush can fail or hang like a file's
        return fd;
    }
    std::vector<QString> foldersOpened()
    {
        std::lock_guard lock(mutex_);
        return foldersOpened_;
    }
    int createExclusive(const QString& path) override
    {
        if (int e = fire(Op::createExclusive, path))
            return -e;
        return PosixFileSystem::createExclusive(path);
    }
    qint64 read(int fd, void* buffer, qint64 count) override
    {
        auto [path, done, ordinal, folder] = info(fd);
        (void)folder;
        {
            std::lock_guard lock(mutex_);
            largestRead_[path] = std::max(largestRead_[path], count);
        }
        Fault f;
        const bool hit = find(Op::read, path, done, &f, ordinal);
        if (hit && f.kind == Kind::error)
            return -f.error;
        if (hit && f.kind == Kind::hang)
            hang();
        const qint64 n = PosixFileSystem::read(fd, buffer, count);
        if (n > 0) {
            if (hit && f.kind == Kind::corrupt)
                static_cast<char*>(buffer)[0] ^= 0x5A;
            advance(fd, n);
        }
        return n;
    }
    // Faults of reads meet these too, counting bytes by the offset.
    qint64 readAt(int fd, void* buffer, qint64 count, qint64 offset) override
    {
        auto [path, done, ordinal, folder] = info(fd);
        (void)done;
        (void)folder;
        {
            std::lock_guard lock(mutex_);
            largestRead_[path] = std::max(largestRead_[path], count);
        }
        Fault f;
        const bool hit = find(Op::read, path, offset, &f, ordinal);
        if (hit && f.kind == Kind::error)
            return -f.error;
        if (hit && f.kind == Kind::hang)
            hang();
        const qint64 n = PosixFileSystem::readAt(fd, buffer, count, offset);
        if (n > 0 && hit && f.kind == Kind::corrupt)
            static_cast<char*>(buffer)[0] ^= 0x5A;
        return n;
    }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        auto [path, done, ordinal, folder] = info(fd);
        (void)folder;
        Fault f;
        if (find(Op::write, path, done, &f, ordinal)) {
            switch (f.kind) {
            case Kind::error: return -f.error;
            case Kind::zeroWrite: return 0;
            case Kind::hang: hang(); break;
            case Kind::slow: std::this_thread::sleep_for(f.delay); break;
            case Kind::shortWrite: {
                const qint64 n = PosixFileSystem::write(fd, buffer, std::min<qint64>(count, 4096 * 3 + 100));
                if (n > 0)
                    advance(fd, n);
                return n;
            }
            default: break;
            }
        }
        const qint64 n = PosixFileSystem::write(fd, buffer, count);
        if (n > 0)
            advance(fd, n);
        return n;
    }
    int close(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            fds_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }
    int fullFlush(int fd) override
    {
        const FdInfo at = info(fd);
        if (at.folder) {
            if (int e = fireOrHang(Op::flushFolder, at.path))
                return e;
        }
        if (int e = fireOrHang(Op::fullFlush, at.path))
            return e;
        return PosixFileSystem::fullFlush(fd);
    }
    int plainFlush(int fd) override
    {
        const FdInfo at = info(fd);
        if (at.folder) {
            if (int e = fireOrHang(Op::flushFolder, at.path))
                return e;
        }
        if (int e = fireOrHang(Op::plainFlush, at.path))
            return e;
        return PosixFileSystem::plainFlush(fd);
    }
    void startWriteBack(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            ++writeBacksStarted_;
        }
        PosixFileSystem::startWriteBack(fd);
    }
    int awaitWriteBack(int fd) override
    {
        if (int e = fireOrHang(Op::awaitWriteBack, info(fd).path))
            return e;
        return PosixFileSystem::awaitWriteBack(fd);
    }
    int flushDrive(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            ++driveFlushes_;
        }
        if (int e = fireOrHang(Op::flushDrive, info(fd).path))
            return e;
        return PosixFileSystem::flushDrive(fd);
    }
    // Whole-drive flushes are used as the real file system allows, or as a
    // test forces; never while a fault is set on the flush of single files
    // or folders, which those tests mean to meet.
    bool flushesWholeDrive(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            for (const Fault& f : faults_)
                if (f.op == Op::fullFlush || f.op == Op::plainFlush || f.op == Op::flushFolder)
                    return false;
            if (wholeDrive_)
                return *wholeDrive_;
        }
        return PosixFileSystem::flushesWholeDrive(fd);
    }
    void setWholeDriveFlush(std::optional<bool> on)
    {
        std::lock_guard lock(mutex_);
        wholeDrive_ = on;
    }
    int driveFlushes()
    {
        std::lock_guard lock(mutex_);
        return driveFlushes_;
    }
    int writeBacksStarted()
    {
        std::lock_guard lock(mutex_);
        return writeBacksStarted_;
    }
    // A path matching a driver fault is served by a FUSE driver from that
    // fault's device; anything else as the real system says.
    std::optional<DriverServed> servedByDriver(int fd) override
    {
        Fault f;
        if (find(Op::servedByDriver, info(fd).path, 0, &f, 1) && f.kind == Kind::driver)
            return DriverServed{f.device};
        return PosixFileSystem::servedByDriver(fd);
    }
    // Pretends for devices named "fake:…", fails as told.
    int dropDeviceCache(const QString& device) override
    {
        {
            std::lock_guard lock(mutex_);
            dropped_.push_back(device);
        }
        if (int e = fire(Op::dropDeviceCache, device))
            return e;
        if (device.startsWith(QStringLiteral("fake:")))
            return 0;
        return PosixFileSystem::dropDeviceCache(device);
    }
    // The device node refuses as told (a desktop user may not read /dev/sdX).
    int openDeviceNode(const QString& device) override
    {
        if (int e = fire(Op::openDeviceNode, device))
            return -e;
        return PosixFileSystem::openDeviceNode(device);
    }
    std::vector<QString> devicesDropped()
    {
        std::lock_guard lock(mutex_);
        return dropped_;
    }
    int renameNoReplace(const QString& from, const QString& to) override
    {
        if (int e = fire(Op::renameNoReplace, to))
            return e;
        return PosixFileSystem::renameNoReplace(from, to);
    }
    int rename(const QString& from, const QString& to) override
    {
        if (int e = fire(Op::rename, to))
            return e;
        return PosixFileSystem::rename(from, to);
    }
    int makeFolders(const QString& path, const QString& within, const DriveIdentity* drive,
                    std::vector<QString>* created) override
    {
        if (int e = fire(Op::makeFolders, path))
            return e;
        return PosixFileSystem::makeFolders(path, within, drive, created);
    }
    std::optional<DriveIdentity> identity(const QString& path) override
    {
        auto id = PosixFileSystem::identity(path);
        Fault f;
        if (id && find(Op::identity, path, identityCall(path), &f, 1) && f.kind == Kind::swapped)
            id->mountId += 1000;
        return id;
    }
    std::optional<DriveIdentity> identityOf(int fd) override
    {
        auto id = PosixFileSystem::identityOf(fd);
        Fault f;
        const QString path = info(fd).path;
        if (id && find(Op::identity, path, identityCall(path), &f, 1) && f.kind == Kind::swapped)
            id->mountId += 1000;
        return id;
    }
    Result<std::vector<FolderEntry>> listFolder(const QString& path) override
    {
        auto list = PosixFileSystem::listFolder(path);
        Fault f;
        if (list && find(Op::listFolder, path, 0, &f, 1) && f.kind == Kind::alteredName) {
            for (FolderEntry& e : *list)
                e.name = e.name.toUpper();
        }
        if (list) {
            std::lock_guard lock(mutex_);
            ++listings_;
            listedEntries_ += qint64(list->size());
        }
        return list;
    }
    // The largest read asked of any descriptor of a path holding `part`.
    qint64 largestRead(const QString& part)
    {
        std::lock_guard lock(mutex_);
        qint64 n = 0;
        for (const auto& [path, count] : largestRead_)
            if (path.contains(part))
                n = std::max(n, count);
        return n;
    }
    // Folder listings made so far, and the entries they read in all.
    int listings()
    {
        std::lock_guard lock(mutex_);
        return listings_;
    }
    qint64 listedEntries()
    {
        std::lock_guard lock(mutex_);
        return listedEntries_;
    }
    bool keepsNamesAsGiven(const QString& folder) override
    {
        Fault f;
        if (find(Op::listFolder, folder + QStringLiteral("/"), 0, &f, 1))
            return false;
        return PosixFileSystem::keepsNamesAsGiven(folder);
    }

private:
    struct FdInfo {
        QString path;
        qint64 done = 0;
        int ordinal = 1;
        bool folder = false;
    };

    void track(int fd, const QString& path, bool folder = false)
    {
        if (fd < 0)
            return;
        std::lock_guard lock(mutex_);
        fds_[fd] = {path, 0, folder ? 1 : ++openCount_[path], folder};
    }
    FdInfo info(int fd)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        return it == fds_.end() ? FdInfo{} : it->second;
    }
    void advance(int fd, qint64 n)
    {
        std::lock_guard lock(mutex_);
        auto it = fds_.find(fd);
        if (it != fds_.end())
            it->second.done += n;
    }
    bool find(Op op, const QString& path, qint64 done, Fault* out, int ordinal)
    {
        std::lock_guard lock(mutex_);
        calls_[op]++;
        for (Fault& f : faults_) {
            if (f.op != op || f.times == 0 || path.isEmpty())
                continue;
            // A folder is named by the end of its path, so a fault can hit one
            // folder and not the folders below or above it.
            const bool byEnd = op == Op::flushFolder || op == Op::flushDrive;
            if (byEnd ? !path.endsWith(f.match) : !path.contains(f.match))
                continue;
            if (done < f.afterBytes || ordinal < f.fromOpen)
                continue;
            if (f.times > 0)
                f.times--;
            *out = f;
            return true;
        }
        return false;
    }
    // For identity faults, afterBytes counts the identity calls to let pass.
    qint64 identityCall(const QString& path)
    {
        std::lock_guard lock(mutex_);
        qint64 n = 0;
        for (auto& [part, count] : identityCalls_) {
            if (path.contains(part))
                n = count++;
        }
        return n;
    }
    void countIdentityOf(const QString& part)
    {
        std::lock_guard lock(mutex_);
        identityCalls_[part] = 0;
    }

public:
    // Swaps the drive behind paths containing `part` after `calls` identity calls.
    void swapAfter(const QString& part, qint64 calls)
    {
        countIdentityOf(part);
        add({Op::identity, part, Kind::swapped, 0, calls});
    }

private:
    int nextOrdinal(const QString& path)
    {
        std::lock_guard lock(mutex_);
        auto it = openCount_.find(path);
        return (it == openCount_.end() ? 0 : it->second) + 1;
    }
    int fire(Op op, const QString& path, int ordinal = 1)
    {
        Fault f;
        if (!find(op, path, 0, &f, ordinal))
            return 0;
        if (f.kind == Kind::hang)
            hang();
        return f.kind == Kind::error ? f.error : 0;
    }
    int fireOrHang(Op op, const QString& path)
    {
        Fault f;
        if (!find(op, path, 0, &f, 1))
            return 0;
        if (f.kind == Kind::hang)
            hang();
        return f.kind == Kind::error ? f.error : 0;
    }
    // Stays in the call, as a drive that stopped answering keeps it, until release().
    void hang()
    {
        hung_++;
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return released_; });
        hung_--;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::atomic<int> hung_{0};
    std::vector<Fault> faults_;
    std::map<int, FdInfo> fds_;
    std::map<QString, int> openCount_;
    std::map<Op, int> calls_;
    std::map<QString, qint64> identityCalls_;
    std::vector<QString> foldersOpened_;
    int listings_ = 0;
    qint64 listedEntries_ = 0;
    std::map<QString, qint64> largestRead_;
    std::optional<bool> wholeDrive_;
    int driveFlushes_ = 0;
    int writeBacksStarted_ = 0;
    std::vector<QString> dropped_;
};

} // namespace tolvane::testing
