/*
 * Carries out the measurement's file, clock and journal operations with POSIX calls. An open tries
 * to switch the descriptor to O_DIRECT and hands it, with the outcome, to a PosixMeasureFile,
 * which owns it from then on and closes it. Where O_DIRECT was not obtained, that object drops
 * cached pages after reads and syncs instead. The folder operations stand apart from this: they
 * list names, read attributes without following links, and check an entry's type again just before
 * unlinking it.
 */
#include "devices/MeasureIO.h"
#include "foundation/Descriptor.h"

#include "foundation/DriveCheck.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Owns fd_ and closes it when destroyed. direct_ is settled at opening and decides whether pages
// have to be dropped by hand.
class PosixMeasureFile : public MeasureFile {
public:
    PosixMeasureFile(int fd, bool direct) : fd_(fd), direct_(direct) {}
    ~PosixMeasureFile() override { ::close(fd_); }

    qint64 write(const char* data, qint64 size) override
    {
        // An error part way through gives -1 even though earlier bytes of the block were written;
        // a write of zero bytes ends the loop and gives the short count.
        qint64 done = 0;
        while (done < size) {
            const ssize_t wrote = ::write(fd_, data + done, size_t(size - done));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            if (wrote == 0)
                break;
            done += wrote;
        }
        return done;
    }

    qint64 read(char* data, qint64 size) override
    {
        // Unlike write, this does not fill the whole buffer: one successful read is returned as it
        // came, even when it is shorter than size.
        for (;;) {
            const ssize_t got = ::read(fd_, data, size_t(size));
            if (got < 0 && errno == EINTR)
                continue;
            if (got > 0 && !direct_) {
                // Without O_DIRECT the pages just read are dropped at once, so
                // the next pass of a timed bench reads the card again.
                ::posix_fadvise(fd_, offset_, got, POSIX_FADV_DONTNEED);
                offset_ += got;
            }
            return got;
        }
    }

    bool sync() override
    {
        // The flush has to come first: POSIX_FADV_DONTNEED leaves dirty pages in the cache, so
        // only written-back ones can be dropped. A length of 0 means up to the end of the file.
        if (::fdatasync(fd_) != 0)
            return false;
        if (!direct_)
            ::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED);
        return true;
    }

    bool rewind() override
    {
        // offset_ has to follow the real file position, or later reads would drop the wrong range
        // of pages.
        offset_ = 0;
        return ::lseek(fd_, 0, SEEK_SET) == 0;
    }

    bool direct() const override { return direct_; }

private:
    int fd_;
    bool direct_;
    off_t offset_ = 0;
};

// Asks for O_DIRECT on an open file; false where the file system refuses it.
bool setDirect(int fd, int keepFlags)
{
    // F_SETFL replaces the status flags as a whole, so flags missing from keepFlags, such as
    // O_NONBLOCK, are cleared on success.
    return ::fcntl(fd, F_SETFL, keepFlags | O_DIRECT) == 0;
}

} // namespace

PosixMeasureIO& PosixMeasureIO::shared()
{
    static PosixMeasureIO io;
    return io;
}

std::chrono::steady_clock::time_point PosixMeasureIO::now()
{
    return std::chrono::steady_clock::now();
}

QDateTime PosixMeasureIO::currentDate()
{
    return QDateTime::currentDateTimeUtc();
}

qint64 PosixMeasureIO::freeBytes(const QString& folder)
{
    return DriveCheck::freeBytes(folder);
}

std::unique_ptr<MeasureFile> PosixMeasureIO::createTestFile(const QString& path)
{
    // O_EXCL makes an existing name fail instead of being truncated, and O_NOFOLLOW refuses a
    // link.
    Descriptor fd(::open(PathText::native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.get() < 0)
        return nullptr;
    // A refusal is not a failure: the file is still usable, with direct false.
    const bool direct = options_.allowDirect && setDirect(fd.get(), O_WRONLY);
    return std::make_unique<PosixMeasureFile>(fd.release(), direct);
}

std::unique_ptr<MeasureFile> PosixMeasureIO::openForReading(const QString& path)
{
    // Non-blocking so a FIFO among the files cannot hold the open; links are
    // not followed.
    Descriptor fd(::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0)
        return nullptr;
    // The type is read from the open descriptor, not the path, so it describes the very file that
    // will be read.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const bool direct = options_.allowDirect && setDirect(fd.get(), O_RDONLY);
    if (!direct) {
        // O_NONBLOCK was only needed for the open. A successful setDirect has already cleared it;
        // here it was skipped or refused, so the flag is cleared separately.
        if (::fcntl(fd.get(), F_SETFL, O_RDONLY) != 0)
            return nullptr;
        // Pages an earlier read left behind would be served from memory.
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    return std::make_unique<PosixMeasureFile>(fd.release(), direct);
}

// The result of unlink is not reported. A test file that stays behind is left to a later
// sweepStale on its folder.
void PosixMeasureIO::removeFile(const QString& path)
{
    ::unlink(PathText::native(path).constData());
}

std::optional<std::vector<QString>> PosixMeasureIO::listNames(const QString& folder)
{
    const int fd = ::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    // fdopendir takes over fd only when it succeeds, so here it must be closed by hand; otherwise
    // closedir closes it.
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<QString> names;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Skips only "." and "..". Other names with a leading dot must stay in, because the speed
        // test's own files begin with one.
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        names.push_back(PathText::fromNative(QByteArray(name)));
    }
    ::closedir(dir);
    return names;
}

std::optional<MeasureIO::Attributes> PosixMeasureIO::attributes(const QString& folder, const QString& name)
{
    struct stat st {};
    const QString path = PathText::appending(folder, name);
    if (::lstat(PathText::native(path).constData(), &st) != 0)
        return std::nullopt;
    Attributes a;
    a.regularFile = S_ISREG(st.st_mode);
    // Whole milliseconds since the epoch: 10 s and 250,000,000 ns become 10,250.
    a.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return a;
}

int PosixMeasureIO::unlinkRegularFile(const QString& folder, const QString& name)
{
    if (!PathText::isSafeComponent(name))
        return EINVAL;
    // The check and the unlink both work relative to this one descriptor, so they act on the same
    // folder even if its path is renamed in between.
    Descriptor dir(::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return errno;
    const QByteArray native = PathText::native(name);
    struct stat st {};
    if (::fstatat(dir.get(), native.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // Checked again here because the entry may have changed since attributes was read. A folder
    // gives EISDIR, any other non-regular entry EPERM.
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    // unlinkat without AT_REMOVEDIR never removes a folder, and on a link it
    // removes the link, never what it points to.
    if (::unlinkat(dir.get(), native.constData(), 0) != 0)
        return errno;
    return 0;
}

void PosixMeasureIO::journal(const QString& line)
{
    TPLog::journal(line);
}

} // namespace tolvane
