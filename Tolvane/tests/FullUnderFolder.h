#pragma once
// A drive that says it is full on every write under one folder: another
// program filled it while the run was going. Shared by the deck's lane tests
// in process and on the real display.
#include "copy/FileSystem.h"

#include <QString>

#include <cerrno>
#include <mutex>
#include <set>

namespace tolvane::testdrives {

class FullUnder final : public PosixFileSystem {
public:
    explicit FullUnder(QString folder) : folder_(std::move(folder)) {}
    int openWrite(const QString& path, bool direct) override { return note(path, PosixFileSystem::openWrite(path, direct)); }
    int createExclusive(const QString& path) override { return note(path, PosixFileSystem::createExclusive(path)); }
    int openWriteNew(const QString& path, bool direct) override
    {
        return note(path, PosixFileSystem::openWriteNew(path, direct));
    }
    qint64 write(int fd, const void* buffer, qint64 count) override
    {
        {
            std::lock_guard hold(lock_);
            if (full_.count(fd))
                return -ENOSPC;
        }
        return PosixFileSystem::write(fd, buffer, count);
    }
    int close(int fd) override
    {
        {
            std::lock_guard hold(lock_);
            full_.erase(fd);
        }
        return PosixFileSystem::close(fd);
    }

private:
    int note(const QString& path, int fd)
    {
        if (fd >= 0 && path.startsWith(folder_ + u'/')) {
            std::lock_guard hold(lock_);
            full_.insert(fd);
        }
        return fd;
    }
    QString folder_;
    std::mutex lock_;
    std::set<int> full_;
};

} // namespace tolvane::testdrives
