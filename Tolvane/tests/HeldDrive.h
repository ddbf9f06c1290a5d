#pragma once
// The real file system, with a gate on one drive: the copy engine's first
// write to a chosen copy there (the third clip it opens, say), its first read
// of a copy back from there, or its first read of a chosen file there, waits
// until the test lets it go, and so does anything the engine would open or
// make on the drive meanwhile. While it waits the engine is certainly in the
// middle of that copy or of that read, however quickly or slowly this machine
// runs, so a test can do something to the drive at exactly that moment (pull
// it) and then let the run go on. A gate made unarmed counts and holds
// nothing until it is armed: a run before the one a test stops goes freely.
#include "copy/FileSystem.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <set>

namespace tolvane::testdrives {

class HeldDrive final : public PosixFileSystem {
public:
    enum class At {
        copy,     // the first write to the `nth` copy opened there whose path holds `name`
        readBack, // the first read of anything opened for reading below the drive
                  // whose path holds `name`
        readOf,   // the first read of the `nth` file opened for reading there whose path holds `name`
    };
    HeldDrive(QString drive, At at, QString name = QString(), int nth = 1, bool armed = true)
        : drive_(std::move(drive)), at_(at), name_(std::move(name)), nth_(nth), armed_(armed)
    {
    }

    int openRead(const QString& path, bool direct) override
    {
        waitBelow(path);
        return noteRead(path, PosixFileSystem::openRead(path, direct));
    }
    int openWrite(const QString& path, bool direct) override
    {
        waitBelow(path);
        return noteCopy(path, PosixFileSystem::openWrite(path, direct));
    }
    int openWriteNew(const QString& path, bool direct) override
    {
        waitBelow(path);
        return noteCopy(path, PosixFileSystem::openWriteNew(path, direct));
    }
    int createExclusive(const QString& path) override
    {
        waitBelow(path);
        return PosixFileSystem::createExclusive(path);
    }
    int makeFolders(const QString& path, const QString& within, const DriveIdentity* seated,
                    std::vector<QString>* created) override
    {
        waitBelow(path);
        return PosixFileSystem::makeFolders(path, within, seated, created);
    }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        holdAt(fd);
        return PosixFileSystem::write(fd, buffer, count);
    }
    qint64 read(int fd, void* buffer, qint64 count) override
    {
        holdAt(fd);
        return PosixFileSystem::read(fd, buffer, count);
    }
    qint64 readAt(int fd, void* buffer, qint64 count, qint64 offset) override
    {
        holdAt(fd);
        return PosixFileSystem::readAt(fd, buffer, count, offset);
    }
    int close(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            watched_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }

    // From now on the gate counts and holds.
    void arm()
    {
        std::lock_guard hold(lock_);
        armed_ = true;
    }
    // The engine waits at the gate now.
    bool held()
    {
        std::lock_guard hold(lock_);
        return state_ == State::holding;
    }
    // Lets the engine go on; every later call passes. Safe to call twice.
    void release()
    {
        {
            std::lock_guard hold(lock_);
            state_ = State::released;
        }
        changed_.notify_all();
    }

private:
    enum class State { waiting, holding, released };

    bool below(const QString& path) const { return path.startsWith(drive_ + u'/'); }
    // Counts the copies opened there; only the chosen one is watched.
    int noteCopy(const QString& path, int fd)
    {
        if (at_ != At::copy || fd < 0 || !below(path) || !path.contains(name_))
            return fd;
        std::lock_guard hold(lock_);
        if (armed_ && ++copies_ == nth_)
            watched_.insert(fd);
        return fd;
    }
    int noteRead(const QString& path, int fd)
    {
        if (fd < 0 || !below(path) || (at_ != At::readBack && at_ != At::readOf))
            return fd;
        std::lock_guard hold(lock_);
        if (!armed_)
            return fd;
        if (at_ == At::readBack && path.contains(name_))
            watched_.insert(fd);
        else if (path.contains(name_) && ++reads_ == nth_)
            watched_.insert(fd);
        return fd;
    }
    // Once the engine is held, nothing new is opened or made on the drive
    // until the gate is let go: what the engine does next meets the drive as
    // the test left it.
    void waitBelow(const QString& path)
    {
        if (!below(path))
            return;
        std::unique_lock hold(lock_);
        changed_.wait(hold, [this] { return state_ != State::holding; });
    }
    // Calls on a watched descriptor wait until the gate is let go; the rest
    // of the run goes on around them as it would around one slow drive call.
    void holdAt(int fd)
    {
        std::unique_lock hold(lock_);
        if (state_ == State::released || !watched_.contains(fd))
            return;
        state_ = State::holding;
        changed_.wait(hold, [this] { return state_ == State::released; });
    }

    const QString drive_;
    const At at_;
    const QString name_;
    const int nth_;
    int copies_ = 0;
    int reads_ = 0;
    bool armed_;
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::waiting;
    std::set<int> watched_;
};

} // namespace tolvane::testdrives
