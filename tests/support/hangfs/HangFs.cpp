// tolvane-hangfs: a drive for tests that stops answering the way a real one
// does.
//
//   tolvane-hangfs --status FILE BACKING MOUNTPOINT
//
// Serves the folder BACKING at MOUNTPOINT through FUSE, in the foreground,
// with many threads. A USB drive that stops answering still answers whatever
// the kernel keeps in memory: stat, statfs, lookups of known names, listings.
// What has to reach the device never comes back: writes, flushes, fsync of
// files and folders, reads of file data. While this drive is hung it behaves
// the same: every write, flush, fsync, fsyncdir and read of file data waits
// until the drive is let go; everything else keeps answering, and a call held
// on one thread never holds another.
//
//   SIGUSR1            hang the drive
//   SIGUSR2            let it answer again (the held calls go on and succeed)
//   SIGTERM/INT/HUP    let every held call go, unmount, exit
//
// The program also lets go, unmounts and exits when its parent dies, so a
// test that crashes leaves no hung mount behind.
//
// FILE is rewritten whole (a new file renamed over it) whenever something
// changes, and first once the drive is mounted:
//
//   hung 0|1
//   held N                  calls held right now
//   readback INO BYTES      per file (its inode in BACKING): bytes of it read
//                           through the drive since they were last written
//
// so a test can wait for a call to be held, and can tell whether a copy it
// was told was verified was ever read back from the drive.
//
// Mounting needs root (or a user fusermount3 lets mount). tests/support's
// HangableDrive starts, hangs, lets go and unmounts it for a test.

#define FUSE_USE_VERSION FUSE_MAKE_VERSION(3, 12)
#include <fuse3/fuse.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

int backing = -1; // the backing folder, every path is opened relative to it
std::string statusPath;

std::atomic<bool> hung{false};
std::atomic<bool> stopping{false};

// The state FILE tells, guarded by one lock; `held` is also read without it.
std::mutex stateLock;
std::atomic<int> held{0};
// Per backing inode: the byte ranges [start, end) read through the drive
// since they were last written.
std::map<ino_t, std::map<off_t, off_t>> readBack;

void writeStatusLocked()
{
    std::string text = "hung " + std::to_string(hung.load() ? 1 : 0) + "\nheld " + std::to_string(held.load()) + "\n";
    for (const auto& [ino, ranges] : readBack) {
        off_t bytes = 0;
        for (const auto& [start, end] : ranges)
            bytes += end - start;
        text += "readback " + std::to_string(ino) + " " + std::to_string(bytes) + "\n";
    }
    const std::string temporary = statusPath + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const bool whole = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (whole)
        ::rename(temporary.c_str(), statusPath.c_str());
}

void writeStatus()
{
    std::lock_guard lock(stateLock);
    writeStatusLocked();
}

// Adds [start, end) to the ranges, merging what touches.
void addRange(std::map<off_t, off_t>& ranges, off_t start, off_t end)
{
    auto it = ranges.upper_bound(start);
    if (it != ranges.begin() && std::prev(it)->second >= start)
        --it;
    while (it != ranges.end() && it->first <= end) {
        start = std::min(start, it->first);
        end = std::max(end, it->second);
        it = ranges.erase(it);
    }
    ranges.emplace(start, end);
}

// Takes [start, end) out of the ranges.
void removeRange(std::map<off_t, off_t>& ranges, off_t start, off_t end)
{
    auto it = ranges.upper_bound(start);
    if (it != ranges.begin())
        --it;
    while (it != ranges.end() && it->first < end) {
        const off_t a = it->first;
        const off_t b = it->second;
        if (b <= start) {
            ++it;
            continue;
        }
        it = ranges.erase(it);
        if (a < start)
            ranges.emplace(a, start);
        if (b > end)
            ranges.emplace(end, b);
    }
}

ino_t inodeOf(int fd)
{
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

void readThrough(int fd, off_t offset, ssize_t bytes)
{
    if (bytes <= 0)
        return;
    std::lock_guard lock(stateLock);
    addRange(readBack[inodeOf(fd)], offset, offset + bytes);
    writeStatusLocked();
}

void written(int fd, off_t offset, size_t bytes)
{
    std::lock_guard lock(stateLock);
    const auto it = readBack.find(inodeOf(fd));
    if (it == readBack.end())
        return;
    removeRange(it->second, offset, offset + off_t(bytes));
    writeStatusLocked();
}

void forgetReads(int fd)
{
    std::lock_guard lock(stateLock);
    if (readBack.erase(inodeOf(fd)) > 0)
        writeStatusLocked();
}

// A call that must reach the device waits here while the drive is hung.
// Signal handlers only flip the flags, so the wait looks at them in short
// slices rather than sleeping on a condition.
void holdWhileHung()
{
    if (!hung.load() || stopping.load())
        return;
    {
        std::lock_guard lock(stateLock);
        ++held;
        writeStatusLocked();
    }
    while (hung.load() && !stopping.load())
        std::this_thread::sleep_for(5ms);
    std::lock_guard lock(stateLock);
    --held;
    writeStatusLocked();
}

const char* rel(const char* path)
{
    return path[1] != '\0' ? path + 1 : ".";
}

int result(int r)
{
    return r < 0 ? -errno : 0;
}

// ---- the file system: a passthrough to the backing folder --------------------

void* hfInit(fuse_conn_info* conn, fuse_config* cfg)
{
    // Write-through, as a drive written with O_DIRECT is: every write reaches
    // this program, and so can be held.
    conn->want &= ~unsigned(FUSE_CAP_WRITEBACK_CACHE);
    cfg->use_ino = 1;
    // Open files are served by descriptor: an unlinked open file needs no
    // hidden stand-in that a test would find on the drive.
    cfg->hard_remove = 1;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    return nullptr;
}

int hfGetattr(const char* path, struct stat* st, fuse_file_info* fi)
{
    return result(fi ? ::fstat(int(fi->fh), st) : ::fstatat(backing, rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int hfAccess(const char* path, int mask)
{
    return result(::faccessat(backing, rel(path), mask, 0));
}

int hfReadlink(const char* path, char* buf, size_t size)
{
    const ssize_t n = ::readlinkat(backing, rel(path), buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

int hfMkdir(const char* path, mode_t mode)
{
    return result(::mkdirat(backing, rel(path), mode));
}

int hfUnlink(const char* path)
{
    return result(::unlinkat(backing, rel(path), 0));
}

int hfRmdir(const char* path)
{
    return result(::unlinkat(backing, rel(path), AT_REMOVEDIR));
}

int hfSymlink(const char* target, const char* path)
{
    return result(::symlinkat(target, backing, rel(path)));
}

int hfLink(const char* from, const char* to)
{
    return result(::linkat(backing, rel(from), backing, rel(to), 0));
}

int hfRename(const char* from, const char* to, unsigned int flags)
{
    return result(::renameat2(backing, rel(from), backing, rel(to), flags));
}

int hfChmod(const char* path, mode_t mode, fuse_file_info* fi)
{
    return result(fi ? ::fchmod(int(fi->fh), mode) : ::fchmodat(backing, rel(path), mode, 0));
}

int hfChown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    return result(fi ? ::fchown(int(fi->fh), uid, gid) : ::fchownat(backing, rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int hfTruncate(const char* path, off_t size, fuse_file_info* fi)
{
    int fd = fi ? int(fi->fh) : ::openat(backing, rel(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    const int r = result(::ftruncate(fd, size));
    forgetReads(fd);
    if (!fi)
        ::close(fd);
    return r;
}

int hfUtimens(const char* path, const struct timespec tv[2], fuse_file_info* fi)
{
    return result(fi ? ::futimens(int(fi->fh), tv) : ::utimensat(backing, rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

// The backing folder is plain storage: O_DIRECT would only ask this
// program's unaligned buffers to be aligned.
int backingFlags(int flags)
{
    return (flags & ~O_DIRECT) | O_CLOEXEC;
}

int hfCreate(const char* path, mode_t mode, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path), backingFlags(fi->flags) | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    forgetReads(fd);
    fi->fh = uint64_t(fd);
    return 0;
}

int hfOpen(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path), backingFlags(fi->flags) & ~O_CREAT);
    if (fd < 0)
        return -errno;
    if (fi->flags & O_TRUNC)
        forgetReads(fd);
    fi->fh = uint64_t(fd);
    return 0;
}

int hfRead(const char*, char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    holdWhileHung();
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    if (n < 0)
        return -errno;
    readThrough(int(fi->fh), offset, n);
    return int(n);
}

int hfWrite(const char*, const char* buf, size_t size, off_t offset, fuse_file_info* fi)
{
    holdWhileHung();
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    if (n < 0)
        return -errno;
    written(int(fi->fh), offset, size_t(n));
    return int(n);
}

int hfStatfs(const char*, struct statvfs* st)
{
    return result(::fstatvfs(backing, st));
}

int hfFlush(const char*, fuse_file_info*)
{
    holdWhileHung();
    return 0;
}

int hfRelease(const char*, fuse_file_info* fi)
{
    ::close(int(fi->fh));
    return 0;
}

int hfFsync(const char*, int datasync, fuse_file_info* fi)
{
    holdWhileHung();
    return result(datasync ? ::fdatasync(int(fi->fh)) : ::fsync(int(fi->fh)));
}

int hfFallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    return result(::fallocate(int(fi->fh), mode, offset, length));
}

int hfOpendir(const char* path, fuse_file_info* fi)
{
    const int fd = ::openat(backing, rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    return 0;
}

// The whole listing at once; the library serves later offsets from it.
int hfReaddir(const char*, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    const int fd = ::dup(int(fi->fh));
    if (fd < 0)
        return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return -errno;
    }
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = e->d_ino;
        st.st_mode = mode_t(DTTOIF(e->d_type));
        if (fill(buf, e->d_name, &st, 0, fuse_fill_dir_flags(0)) != 0)
            break;
    }
    ::closedir(dir);
    return 0;
}

int hfReleasedir(const char*, fuse_file_info* fi)
{
    ::close(int(fi->fh));
    return 0;
}

int hfFsyncdir(const char*, int, fuse_file_info* fi)
{
    holdWhileHung();
    return result(::fsync(int(fi->fh)));
}

// ---- control -------------------------------------------------------------------

void onSignal(int sig)
{
    switch (sig) {
    case SIGUSR1:
        hung.store(true);
        break;
    case SIGUSR2:
        hung.store(false);
        break;
    default:
        hung.store(false);
        stopping.store(true);
        break;
    }
}

std::atomic<bool> loopEnded{false};

// The test that started this drive has gone, or is going: it exited, or it
// was killed while one of its threads is held here. Such a thread cannot die
// before its call is answered, so its process never quite leaves: its main
// thread is a zombie, or has the kill pending.
bool parentGoing(pid_t parent)
{
    if (::getppid() != parent)
        return true;
    const std::string proc = "/proc/" + std::to_string(parent);
    char text[4096];
    auto slurp = [&](const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string();
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        return std::string(text, size_t(std::max<ssize_t>(n, 0)));
    };
    const std::string stat = slurp(proc + "/stat");
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() && (stat[paren + 2] == 'Z' || stat[paren + 2] == 'X'))
        return true;
    const std::string status = slurp(proc + "/status");
    for (const char* field : {"SigPnd:", "ShdPnd:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos)
            continue;
        const unsigned long long pending = std::strtoull(status.c_str() + at + std::strlen(field), nullptr, 16);
        if (pending & (1ULL << (SIGKILL - 1)))
            return true;
    }
    return false;
}

// Writes the hung state when a signal changed it, notices a dead parent,
// and once the drive is to stop, ends the loop after its held calls have
// gone (a thread still inside a call would otherwise be cancelled there).
void watch(fuse* fs, pthread_t loopThread, pid_t parent)
{
    bool told = hung.load();
    std::optional<std::chrono::steady_clock::time_point> stopAt;
    for (unsigned turn = 0; !loopEnded.load(); ++turn) {
        if (turn % 20 == 0 && parentGoing(parent))
            onSignal(SIGTERM);
        if (hung.load() != told) {
            told = hung.load();
            writeStatus();
        }
        if (stopping.load()) {
            if (!stopAt)
                stopAt = std::chrono::steady_clock::now();
            if (held.load() == 0 || std::chrono::steady_clock::now() - *stopAt > 5s) {
                fuse_exit(fs);
                // Wakes the loop's thread from its wait.
                ::pthread_kill(loopThread, SIGUSR2);
            }
        }
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::strcmp(argv[1], "--status") != 0) {
        std::fprintf(stderr, "usage: %s --status FILE BACKING MOUNTPOINT\n", argv[0]);
        return 2;
    }
    statusPath = argv[2];
    const char* mountPoint = argv[4];
    backing = ::open(argv[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (backing < 0) {
        std::fprintf(stderr, "tolvane-hangfs: cannot open %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    const pid_t parent = ::getppid();

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigemptyset(&sa.sa_mask);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    fuse_operations ops {};
    ops.init = hfInit;
    ops.getattr = hfGetattr;
    ops.access = hfAccess;
    ops.readlink = hfReadlink;
    ops.mkdir = hfMkdir;
    ops.unlink = hfUnlink;
    ops.rmdir = hfRmdir;
    ops.symlink = hfSymlink;
    ops.link = hfLink;
    ops.rename = hfRename;
    ops.chmod = hfChmod;
    ops.chown = hfChown;
    ops.truncate = hfTruncate;
    ops.utimens = hfUtimens;
    ops.create = hfCreate;
    ops.open = hfOpen;
    ops.read = hfRead;
    ops.write = hfWrite;
    ops.statfs = hfStatfs;
    ops.flush = hfFlush;
    ops.release = hfRelease;
    ops.fsync = hfFsync;
    ops.fallocate = hfFallocate;
    ops.opendir = hfOpendir;
    ops.readdir = hfReaddir;
    ops.releasedir = hfReleasedir;
    ops.fsyncdir = hfFsyncdir;

    char program[] = "tolvane-hangfs";
    char optionFlag[] = "-o";
    char options[] = "fsname=tolvane-hangfs,subtype=hangfs,default_permissions";
    char* fuseArgv[] = {program, optionFlag, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fs)
        return 1;
    if (fuse_mount(fs, mountPoint) != 0) {
        fuse_destroy(fs);
        return 1;
    }
    writeStatus();

    std::thread watcher(watch, fs, ::pthread_self(), parent);
    fuse_loop_config* loop = fuse_loop_cfg_create();
    // Room for many held calls with threads left over for the lookups.
    fuse_loop_cfg_set_max_threads(loop, 64);
    const int code = fuse_loop_mt(fs, loop);
    fuse_loop_cfg_destroy(loop);
    loopEnded.store(true);
    watcher.join();
    fuse_unmount(fs);
    fuse_destroy(fs);
    ::close(backing);
    return code == 0 || stopping.load() ? 0 : 1;
}
