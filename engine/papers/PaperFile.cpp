#include "papers/PaperFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathText.h"
#include "foundation/SeatedDrive.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"

#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::PaperFile {

namespace {

using PathText::native;

struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int release()
    {
        const int f = fd;
        fd = -1;
        return f;
    }
};

Error failure(const QString& path, int code)
{
    return Error{QStringLiteral("couldn't write “%1” — %2").arg(PathText::lastComponent(path), describe(code)), code};
}

enum class Mode { replace, exclusive };

// The folder a paper goes into, opened through its drive's check: what is
// written through it lands on the seated drive or nowhere.
Result<Descriptor> paperFolder(const SeatedDrive& drive, const QString& folder)
{
    return drive.openFolder(folder, false);
}

// The temporary is written, flushed and closed before it gets its name, so
// the final name only ever holds complete bytes. Every name is taken inside
// the folder opened on the drive, never by its path again.
Result<Written> writeVia(const Descriptor& dir, const QString& path, const QByteArray& bytes, Mode mode)
{
    const QByteArray from = native(PathText::lastComponent(paperTempURL(path)));
    const QByteArray to = native(PathText::lastComponent(path));
    Fd fd(::openat(dir.get(), from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (fd.fd < 0)
        return std::unexpected(failure(path, errno));
    if (!AtomicFile::writeAll(fd.fd, bytes)) {
        const int err = errno;
        ::unlinkat(dir.get(), from.constData(), 0);
        return std::unexpected(failure(path, err));
    }
    bool flushed = ::fsync(fd.fd) == 0;
    if (!flushed && errno == EIO) {
        // The device lost what it held; a second fsync would wrongly succeed.
        const int err = errno;
        ::unlinkat(dir.get(), from.constData(), 0);
        return std::unexpected(failure(path, err));
    }
    if (::close(fd.release()) != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), from.constData(), 0);
        return std::unexpected(failure(path, err));
    }

    int rc = 0;
    if (mode == Mode::replace) {
        rc = ::renameat(dir.get(), from.constData(), dir.get(), to.constData());
    } else {
        rc = ::renameat2(dir.get(), from.constData(), dir.get(), to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // No exclusive rename on this file system: claim the name with an
            // exclusive create first, then move the paper over our own
            // placeholder, which is all the rename can replace.
            Fd placeholder(::openat(dir.get(), to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                    0644));
            if (placeholder.fd < 0) {
                rc = -1;
            } else {
                ::close(placeholder.release());
                rc = ::renameat(dir.get(), from.constData(), dir.get(), to.constData());
                if (rc != 0) {
                    const int err = errno;
                    ::unlinkat(dir.get(), to.constData(), 0);
                    errno = err;
                }
            }
        }
    }
    if (rc != 0) {
        const int err = errno;
        ::unlinkat(dir.get(), from.constData(), 0);
        return std::unexpected(failure(path, err));
    }
    // Some file systems (vfat through FUSE, network mounts) refuse fsync on a
    // folder; the rename is then as durable as that drive can make it.
    if (::fsync(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        flushed = false;
    return Written{path, flushed};
}

// A paper its drive's check refused, named as every failed paper is.
Error refused(const QString& path, const Error& why)
{
    if (why.code == SeatedDrive::awayCode)
        return Error{QStringLiteral("couldn't write “%1” — %2").arg(PathText::lastComponent(path), why.message), why.code};
    return failure(path, why.code);
}

Result<Written> writeOnDrive(const SeatedDrive& drive, const QString& path, const QByteArray& bytes, Mode mode)
{
    const auto dir = paperFolder(drive, PathText::deletingLastComponent(path));
    if (!dir)
        return std::unexpected(refused(path, dir.error()));
    return writeVia(*dir, path, bytes, mode);
}

} // namespace

Result<Written> replace(const SeatedDrive& drive, const QString& path, const QByteArray& bytes)
{
    return writeOnDrive(drive, path, bytes, Mode::replace);
}

Result<Written> createNew(const SeatedDrive& drive, const QString& path, const QByteArray& bytes)
{
    return writeOnDrive(drive, path, bytes, Mode::exclusive);
}

Result<Written> fileUnderFreeName(const SeatedDrive& drive, const QString& folder,
                                  const std::function<QString(int n)>& nameFor, const QByteArray& bytes)
{
    const auto dir = paperFolder(drive, folder);
    if (!dir)
        return std::unexpected(refused(PathText::appending(folder, nameFor(1)), dir.error()));
    for (int n = 1;; ++n) {
        const QString name = nameFor(n);
        if (name.isEmpty())
            return fail(QStringLiteral("couldn't find a free name in “%1”").arg(folder), EEXIST);
        const QString path = PathText::appending(folder, name);
        struct stat st {};
        if (::fstatat(dir->get(), native(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue; // taken: no write attempted
        auto written = writeVia(*dir, path, bytes, Mode::exclusive);
        if (written || written.error().code != EEXIST)
            return written;
        // Someone took the name between the look and the move: next one.
    }
}

QString freeNameCandidate(const QString& wantedName, int n, qint64 epochSeconds)
{
    if (n <= 1)
        return wantedName;
    const QString ext = PathText::extension(wantedName);
    const QString stem = ext.isEmpty() ? wantedName : wantedName.left(wantedName.size() - ext.size() - 1);
    const QString dotExt = ext.isEmpty() ? QString() : QStringLiteral(".") + ext;
    if (n <= 99)
        return stem + QStringLiteral(" ") + QString::number(n) + dotExt;
    // Past 99 the time names the paper; a clash on that name still never
    // overwrites: the same second gets a number of its own.
    const int clash = n - 99; // 1, 2, 3 …
    if (clash > 1000)
        return {};
    const QString stamped = stem + QStringLiteral(" ") + QString::number(epochSeconds);
    return clash == 1 ? stamped + dotExt : stamped + QStringLiteral(" ") + QString::number(clash) + dotExt;
}

Result<Written> fileUnderFreeNameOf(const SeatedDrive& drive, const QString& wantedPath, const QByteArray& bytes)
{
    const QString folder = PathText::deletingLastComponent(wantedPath);
    const QString wanted = PathText::lastComponent(wantedPath);
    qint64 seconds = -1;
    return fileUnderFreeName(drive, folder,
                             [&](int n) {
                                 if (n > 99 && seconds < 0)
                                     seconds = QDateTime::currentSecsSinceEpoch();
                                 return freeNameCandidate(wanted, n, seconds);
                             },
                             bytes);
}

QString paperTempURL(const QString& finalPath)
{
    return PathText::appending(PathText::deletingLastComponent(finalPath),
                               QStringLiteral(".") + newUuidText() + QStringLiteral(".paper.tmp"));
}

std::optional<QString> readText(const QString& path, qint64 cap)
{
    // O_NONBLOCK: a FIFO named like a paper must not hang the reader.
    Fd fd(::open(native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > cap)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (bytes.size() + n > cap)
            return std::nullopt; // grew while read
        bytes.append(buffer, n);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<qint64> fileSize(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

std::optional<QDateTime> modificationTime(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, QTimeZone::utc());
}

namespace {

Error cantMake(const QString& path, int code)
{
    return Error{QStringLiteral("couldn't make “%1” — %2").arg(path, describe(code)), code};
}

} // namespace

Result<void> makeFolders(const SeatedDrive& drive, const QString& path)
{
    const auto made = drive.openFolder(path, true);
    if (!made && made.error().code == SeatedDrive::awayCode)
        return std::unexpected(made.error());
    if (!made)
        return std::unexpected(cantMake(path, made.error().code));
    return {};
}

bool dateStringTupleLess(const std::pair<QDateTime, QString>& a, const std::pair<QDateTime, QString>& b)
{
    if (a.first == b.first)
        return plainLess(a.second, b.second);
    return a.first < b.first;
}

bool plainLess(const QString& a, const QString& b)
{
    const QList<uint> x = TextRules::nfc(a).toUcs4();
    const QList<uint> y = TextRules::nfc(b).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString describe(int errorNumber)
{
    char buffer[256];
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer); // GNU form
    return QString::fromLocal8Bit(text);
}

} // namespace tolvane::PaperFile
