#pragma once

#include "foundation/DriveIdentity.h"
#include "foundation/Error.h"

#include <QString>

#include <optional>
#include <vector>

namespace tolvane {

struct FileStat {
    bool isRegular = false;
    bool isFolder = false;
    bool isLink = false;
    qint64 size = 0;
    quint64 inode = 0;
    quint64 device = 0;
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;

    bool operator==(const FileStat&) const = default;
};

// A volume served by a driver program (FUSE): how Linux mostly writes exFAT
// and NTFS drives. Reads of its files go through that program, which reads
// the block device behind it through the device's own page cache, so O_DIRECT
// on the file never gets past that cache.
struct DriverServed {
    QString device; // the block device it serves from; empty when none is known (a network or archive driver)

    bool operator==(const DriverServed&) const = default;
};

struct FolderEntry {
    QString name;
    quint64 inode = 0;

    bool operator==(const FolderEntry&) const = default;
};

// Every file-system call the copy engine makes goes through this seam, so the
// failures real drives give only rarely (a full disk, EIO, EINTR, short and
// zero-byte writes, a swapped drive, a hung write) can be produced on demand.
//
// Conventions: calls that give a descriptor or a byte count return it, or the
// negated errno; calls that only succeed or fail return 0 or the errno.
// Every descriptor carries O_CLOEXEC.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Read-only; with `direct`, O_DIRECT so reads come from the device.
    virtual int openRead(const QString& path, bool direct) = 0;
    // O_WRONLY|O_CREAT|O_TRUNC|O_NOFOLLOW, 0644; with `direct`, O_DIRECT.
    virtual int openWrite(const QString& path, bool direct) = 0;
    // O_WRONLY|O_CREAT|O_EXCL, 0644: an exclusive empty placeholder.
    virtual int createExclusive(const QString& path) = 0;
    // As openWrite, but a new file only: -EEXIST when anything (a file, a
    // link, a folder) already holds the name, which is left as it was.
    virtual int openWriteNew(const QString& path, bool direct) = 0;
    // O_RDONLY|O_DIRECTORY, for flushing a folder.
    virtual int openFolder(const QString& path) = 0;

    virtual qint64 read(int fd, void* buffer, qint64 count) = 0;
    // Reads at an offset and leaves the descriptor's position alone, so
    // several threads can read one descriptor at once.
    virtual qint64 readAt(int fd, void* buffer, qint64 count, qint64 offset) = 0;
    virtual qint64 write(int fd, const void* buffer, qint64 count) = 0;
    virtual int close(int fd) = 0;

    // Turns O_DIRECT on or off on an open descriptor (a tail that is not a
    // whole number of sectors cannot be written or read directly).
    virtual int setDirect(int fd, bool on) = 0;
    // The flush that reaches stable storage through the drive's own cache.
    virtual int fullFlush(int fd) = 0;
    // The lesser flush used where the full one is refused.
    virtual int plainFlush(int fd) = 0;
    // Drops the file's clean pages from the page cache.
    virtual int dropCache(int fd) = 0;
    virtual void adviseSequential(int fd) = 0;
    // Drops one range of the file from the page cache.
    virtual int dropCacheRange(int fd, qint64 offset, qint64 length) = 0;
    // Starts reading the file into the page cache in the background.
    virtual void prefetch(const QString& path) = 0;
    // Reserves space without changing the size; failure is harmless.
    virtual int preallocate(int fd, qint64 size) = 0;

    // Starts writing the file's cached pages to the drive without waiting, so
    // its flush later finds little left to do.
    virtual void startWriteBack(int fd) = 0;
    // Waits until every page of the file written so far has been written to
    // the drive: 0, or the error that writing met since the descriptor was
    // opened. Not a flush: the data may still sit in the drive's own cache,
    // and the file's size and blocks are not yet on the drive.
    virtual int awaitWriteBack(int fd) = 0;
    // Flushes the whole file system the descriptor lives on, through the
    // drive's own cache: everything written to it before the call, data and
    // names alike, is on stable storage when it returns 0; else the errno.
    virtual int flushDrive(int fd) = 0;
    // True where flushDrive is that full flush and reports the write-back
    // errors it meets (a known local file system on a kernel that reports
    // them); elsewhere each file and folder is flushed on its own.
    virtual bool flushesWholeDrive(int fd) = 0;

    // Never replaces an existing name: EEXIST on a clash, EINVAL or ENOTSUP
    // where the file system cannot do it.
    virtual int renameNoReplace(const QString& from, const QString& to) = 0;
    // Plain rename; only ever used onto a placeholder this engine just made.
    virtual int rename(const QString& from, const QString& to) = 0;
    virtual int unlink(const QString& path) = 0;
    // Creates the folder with every missing parent below `within`, the
    // destination's own folder, which is never made: a drive pulled from its
    // mount point must not come back as folders on the disk beneath it. When
    // `within` is missing the answer is ENOENT, when it is no folder ENOTDIR,
    // and a path outside it is refused with ENOTDIR. An empty `within` makes
    // every missing parent. `created` receives the folders made, outermost first.
    // With `drive` (the one seated at `within`), `within` and every folder
    // on the way must lie on it, else ENODEV and nothing is made: a look at
    // the drive before the folders are made cannot answer for a drive pulled
    // just after it, whose mount point is then an empty folder on the disk
    // beneath that the path alone would take for the drive.
    virtual int makeFolders(const QString& path, const QString& within, const DriveIdentity* drive,
                            std::vector<QString>* created) = 0;

    virtual Result<FileStat> lstat(const QString& path) = 0;
    virtual Result<FileStat> stat(const QString& path) = 0;
    // Of an open file: no look-up of its name in a folder other threads are
    // creating files in.
    virtual Result<FileStat> statOf(int fd) = 0;
    virtual std::optional<DriveIdentity> identity(const QString& path) = 0;
    virtual std::optional<DriveIdentity> identityOf(int fd) = 0;

    virtual Result<std::vector<FolderEntry>> listFolder(const QString& path) = 0;
    // True where a name is stored exactly as given (case-sensitive, no
    // normalisation, no case folding on this folder): there the stored name
    // needs no listing to be proven.
    virtual bool keepsNamesAsGiven(const QString& folder) = 0;

    virtual int setModificationTime(const QString& path, qint64 sec, qint64 nsec) = 0;
    virtual int setModificationTimeOf(int fd, qint64 sec, qint64 nsec) = 0;

    // Whether the open file lives on a volume served by a driver program;
    // none for a file system of the kernel's own.
    virtual std::optional<DriverServed> servedByDriver(int fd) = 0;
    // Writes out the block device's dirty pages and drops its cached ones, so
    // that the next reads of a driver serving from it reach the device. Where
    // the device node refuses this process, the installed BlockDeviceOpener
    // is asked for a descriptor.
    virtual int dropDeviceCache(const QString& device) = 0;
};

// The real thing.
class PosixFileSystem : public FileSystem {
public:
    int openRead(const QString& path, bool direct) override;
    int openWrite(const QString& path, bool direct) override;
    int createExclusive(const QString& path) override;
    int openWriteNew(const QString& path, bool direct) override;
    int openFolder(const QString& path) override;
    qint64 read(int fd, void* buffer, qint64 count) override;
    qint64 readAt(int fd, void* buffer, qint64 count, qint64 offset) override;
    qint64 write(int fd, const void* buffer, qint64 count) override;
    int close(int fd) override;
    int setDirect(int fd, bool on) override;
    int fullFlush(int fd) override;
    int plainFlush(int fd) override;
    int dropCache(int fd) override;
    void adviseSequential(int fd) override;
    int dropCacheRange(int fd, qint64 offset, qint64 length) override;
    void prefetch(const QString& path) override;
    int preallocate(int fd, qint64 size) override;
    void startWriteBack(int fd) override;
    int awaitWriteBack(int fd) override;
    int flushDrive(int fd) override;
    bool flushesWholeDrive(int fd) override;
    int renameNoReplace(const QString& from, const QString& to) override;
    int rename(const QString& from, const QString& to) override;
    int unlink(const QString& path) override;
    int makeFolders(const QString& path, const QString& within, const DriveIdentity* drive,
                    std::vector<QString>* created) override;
    Result<FileStat> lstat(const QString& path) override;
    Result<FileStat> stat(const QString& path) override;
    Result<FileStat> statOf(int fd) override;
    std::optional<DriveIdentity> identity(const QString& path) override;
    std::optional<DriveIdentity> identityOf(int fd) override;
    Result<std::vector<FolderEntry>> listFolder(const QString& path) override;
    bool keepsNamesAsGiven(const QString& folder) override;
    int setModificationTime(const QString& path, qint64 sec, qint64 nsec) override;
    int setModificationTimeOf(int fd, qint64 sec, qint64 nsec) override;
    std::optional<DriverServed> servedByDriver(int fd) override;
    int dropDeviceCache(const QString& device) override;

protected:
    // The device node itself, opened for reading; the negated errno when it
    // refuses (a desktop user is seldom allowed to read /dev/sdX).
    virtual int openDeviceNode(const QString& device);
};

} // namespace tolvane
