#include "copy/BlockDeviceOpener.h"
#include "copy/FileSystem.h"

#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/vfs.h>
#include <unistd.h>

#ifndef FS_CASEFOLD_FL
#define FS_CASEFOLD_FL 0x40000000
#endif
#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif
#ifndef FUSE_SUPER_MAGIC
#define FUSE_SUPER_MAGIC 0x65735546
#endif
#ifndef F2FS_SUPER_MAGIC
#define F2FS_SUPER_MAGIC 0xF2F52010
#endif
#ifndef EXFAT_SUPER_MAGIC
#define EXFAT_SUPER_MAGIC 0x2011BAB0
#endif

namespace tolvane {

namespace {

QByteArray nat(const QString& path)
{
    return PathText::native(path);
}

int openWith(const QString& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(nat(path).constData(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

FileStat toStat(const struct stat& st)
{
    FileStat s;
    s.isRegular = S_ISREG(st.st_mode);
    s.isFolder = S_ISDIR(st.st_mode);
    s.isLink = S_ISLNK(st.st_mode);
    s.size = qint64(st.st_size);
    s.inode = quint64(st.st_ino);
    s.device = quint64(st.st_dev);
    s.mtimeSec = qint64(st.st_mtim.tv_sec);
    s.mtimeNsec = qint64(st.st_mtim.tv_nsec);
    return s;
}

// syncfs reports the write-back errors of the file system it flushes only
// from Linux 5.8 on; before, it answered 0 whatever happened.
bool syncfsReportsErrors()
{
    static const bool reports = [] {
        struct utsname u {};
        if (::uname(&u) != 0)
            return false;
        int major = 0, minor = 0;
        if (std::sscanf(u.release, "%d.%d", &major, &minor) != 2)
            return false;
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

} // namespace

int PosixFileSystem::openRead(const QString& path, bool direct)
{
    return openWith(path, O_RDONLY | (direct ? O_DIRECT : 0));
}

int PosixFileSystem::openWrite(const QString& path, bool direct)
{
    return openWith(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | (direct ? O_DIRECT : 0), 0644);
}

int PosixFileSystem::createExclusive(const QString& path)
{
    return openWith(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
}

int PosixFileSystem::openWriteNew(const QString& path, bool direct)
{
    return openWith(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | (direct ? O_DIRECT : 0), 0644);
}

int PosixFileSystem::openFolder(const QString& path)
{
    return openWith(path, O_RDONLY | O_DIRECTORY);
}

qint64 PosixFileSystem::read(int fd, void* buffer, qint64 count)
{
    const ssize_t n = ::read(fd, buffer, size_t(count));
    return n < 0 ? -qint64(errno) : qint64(n);
}

qint64 PosixFileSystem::readAt(int fd, void* buffer, qint64 count, qint64 offset)
{
    const ssize_t n = ::pread(fd, buffer, size_t(count), off_t(offset));
    return n < 0 ? -qint64(errno) : qint64(n);
}

qint64 PosixFileSystem::write(int fd, const void* buffer, qint64 count)
{
    const ssize_t n = ::write(fd, buffer, size_t(count));
    return n < 0 ? -qint64(errno) : qint64(n);
}

int PosixFileSystem::close(int fd)
{
    // Linux releases the descriptor even when close reports an error, so it is
    // never retried.
    return ::close(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::setDirect(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return errno;
    const int wanted = on ? (flags | O_DIRECT) : (flags & ~O_DIRECT);
    if (wanted == flags)
        return 0;
    return ::fcntl(fd, F_SETFL, wanted) == 0 ? 0 : errno;
}

int PosixFileSystem::fullFlush(int fd)
{
    // fsync sends the device a cache flush on Linux file systems.
    return ::fsync(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::plainFlush(int fd)
{
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

int PosixFileSystem::dropCache(int fd)
{
    return ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
}

void PosixFileSystem::adviseSequential(int fd)
{
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int PosixFileSystem::dropCacheRange(int fd, qint64 offset, qint64 length)
{
    return ::posix_fadvise(fd, off_t(offset), off_t(length), POSIX_FADV_DONTNEED);
}

void PosixFileSystem::prefetch(const QString& path)
{
    const int fd = openWith(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    ::close(fd);
}

int PosixFileSystem::preallocate(int fd, qint64 size)
{
    // Never posix_fallocate: where the file system lacks fallocate it writes
    // every block of the file with zeros.
    return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) == 0 ? 0 : errno;
}

void PosixFileSystem::startWriteBack(int fd)
{
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PosixFileSystem::awaitWriteBack(int fd)
{
    // With WAIT_AFTER the call reports the file's write-back errors since
    // this descriptor was opened, as fsync would, without the flush.
    const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    int r;
    do {
        r = ::sync_file_range(fd, 0, 0, flags);
    } while (r != 0 && errno == EINTR);
    return r == 0 ? 0 : errno;
}

int PosixFileSystem::flushDrive(int fd)
{
    // syncfs writes out everything of the file system and waits for it, but
    // some file systems (ext4 without a journal among them) write their last
    // metadata after syncfs's own cache flush. The fsync after it sends one
    // more flush to the drive, behind all of that.
    if (::syncfs(fd) != 0)
        return errno;
    return ::fsync(fd) == 0 ? 0 : errno;
}

bool PosixFileSystem::flushesWholeDrive(int fd)
{
    if (!syncfsReportsErrors())
        return false;
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0)
        return false;
    switch (quint64(sf.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case EXFAT_SUPER_MAGIC:
        return true;
    default:
        // FUSE drivers, network shares and the rest: their syncfs may not
        // reach the drive, or may not say when it failed.
        return false;
    }
}

int PosixFileSystem::renameNoReplace(const QString& from, const QString& to)
{
    return ::renameat2(AT_FDCWD, nat(from).constData(), AT_FDCWD, nat(to).constData(), RENAME_NOREPLACE) == 0
        ? 0
        : errno;
}

int PosixFileSystem::rename(const QString& from, const QString& to)
{
    return ::rename(nat(from).constData(), nat(to).constData()) == 0 ? 0 : errno;
}

int PosixFileSystem::unlink(const QString& path)
{
    return ::unlink(nat(path).constData()) == 0 ? 0 : errno;
}

namespace {

// Every missing folder of the path, whatever lies above it.
int makeEveryFolder(const QString& clean, std::vector<QString>* created)
{
    std::vector<QString> missing;
    QString at = clean;
    while (!at.isEmpty() && at != QLatin1String("/")) {
        struct stat st {};
        if (::stat(nat(at).constData(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            break;
        }
        if (errno != ENOENT)
            return errno;
        missing.push_back(at);
        at = PathText::deletingLastComponent(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(nat(*it).constData(), 0755) != 0) {
            if (errno == EEXIST) {
                struct stat st {};
                if (::stat(nat(*it).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                    continue;
                return ENOTDIR;
            }
            return errno;
        }
        if (created)
            created->push_back(*it);
    }
    return 0;
}

} // namespace

int PosixFileSystem::makeFolders(const QString& path, const QString& within, const DriveIdentity* drive,
                                 std::vector<QString>* created)
{
    if (within.isEmpty())
        return makeEveryFolder(PathText::standardized(path), created);
    return FolderMaking::makeWithin(path, within, created, false, drive).error;
}

Result<FileStat> PosixFileSystem::lstat(const QString& path)
{
    struct stat st {};
    if (::lstat(nat(path).constData(), &st) != 0)
        return fail(QStringLiteral("lstat failed"), errno);
    return toStat(st);
}

Result<FileStat> PosixFileSystem::stat(const QString& path)
{
    struct stat st {};
    if (::stat(nat(path).constData(), &st) != 0)
        return fail(QStringLiteral("stat failed"), errno);
    return toStat(st);
}

Result<FileStat> PosixFileSystem::statOf(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return fail(QStringLiteral("stat failed"), errno);
    return toStat(st);
}

std::optional<DriveIdentity> PosixFileSystem::identity(const QString& path)
{
    return DriveIdentity::of(path);
}

std::optional<DriveIdentity> PosixFileSystem::identityOf(int fd)
{
    return DriveIdentity::ofDescriptor(fd);
}

Result<std::vector<FolderEntry>> PosixFileSystem::listFolder(const QString& path)
{
    const int fd = openWith(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return fail(QStringLiteral("listing failed"), -fd);
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return fail(QStringLiteral("listing failed"), code);
    }
    std::vector<FolderEntry> out;
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..")
            continue;
        out.push_back({PathText::fromNative(name), quint64(e->d_ino)});
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        return fail(QStringLiteral("listing failed"), code);
    return out;
}

bool PosixFileSystem::keepsNamesAsGiven(const QString& folder)
{
    struct statfs sf {};
    if (::statfs(nat(folder).constData(), &sf) != 0)
        return false;
    switch (quint64(sf.f_type)) {
    case EXT4_SUPER_MAGIC: // also ext2 and ext3
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC: {
        // These can fold case per folder.
        const int fd = openWith(folder, O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        ::close(fd);
        if (!known) // an older tmpfs without folder flags cannot fold case either
            return quint64(sf.f_type) == TMPFS_MAGIC;
        return !(flags & FS_CASEFOLD_FL);
    }
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return true;
    default:
        // FAT, exFAT, NTFS, HFS+, network shares: prove by listing.
        return false;
    }
}

int PosixFileSystem::setModificationTime(const QString& path, qint64 sec, qint64 nsec)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(sec);
    times[1].tv_nsec = long(nsec);
    return ::utimensat(AT_FDCWD, nat(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int PosixFileSystem::setModificationTimeOf(int fd, qint64 sec, qint64 nsec)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(sec);
    times[1].tv_nsec = long(nsec);
    return ::futimens(fd, times) == 0 ? 0 : errno;
}

std::optional<DriverServed> PosixFileSystem::servedByDriver(int fd)
{
    struct statfs sf {};
    if (::fstatfs(fd, &sf) != 0 || quint64(sf.f_type) != FUSE_SUPER_MAGIC)
        return std::nullopt;
    DriverServed out;
    const auto id = identityOf(fd);
    if (!id)
        return out;
    for (const MountEntry& m : VolumeFactsReader::system().mounts()) {
        // The mount id where the kernel gives one, else the device number
        // (a block-device driver's files carry its device's number).
        const bool same = id->mountId != 0
            ? quint64(m.mountID) == id->mountId
            : ((quint64(quint32(m.major)) << 32) | quint64(quint32(m.minor))) == id->device;
        if (!same)
            continue;
        // Only a block device counts: a driver serving from an archive or a
        // network keeps what it reads where no cache drop of ours reaches.
        struct stat st {};
        if (m.source.startsWith(QLatin1String("/dev/")) && ::stat(nat(m.source).constData(), &st) == 0
            && S_ISBLK(st.st_mode))
            out.device = m.source;
        break;
    }
    return out;
}

int PosixFileSystem::openDeviceNode(const QString& device)
{
    return openWith(device, O_RDONLY | O_NONBLOCK);
}

int PosixFileSystem::dropDeviceCache(const QString& device)
{
    int fd = openDeviceNode(device);
    // Not ours to open: the desktop's disk service may open it for the user.
    if (fd == -EACCES || fd == -EPERM) {
        if (const auto opener = BlockDeviceOpener::installed()) {
            const int given = opener->open(device);
            if (given >= 0)
                fd = given;
        }
    }
    if (fd < 0)
        return -fd;
    int code = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (!S_ISBLK(st.st_mode))
        code = ENOTBLK;
    // Dirty pages stay in the cache through a drop: write them out first.
    else if (::sync_file_range(fd, 0, 0,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)
             != 0)
        code = errno;
    else
        code = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
    return code;
}

} // namespace tolvane
