#include "foundation/KeptFile.h"

#include "foundation/AtomicFile.h"
#include "foundation/Descriptor.h"
#include "foundation/PathText.h"
#include "foundation/PlainFile.h"
#include "foundation/TPLog.h"

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::KeptFile {

namespace {

// As many links as the kernel itself follows in one lookup.
constexpr int mostLinks = 40;

void tell(const Say& say, const QString& line)
{
    if (say)
        say(line);
    else
        TPLog::journal(line);
}

QString cause(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QString notAPlainFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe stands in its place");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device stands in its place");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket stands in its place");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder stands in its place");
    return QStringLiteral("it is no plain file");
}

Read leftInPlace(const QString& path, const Kind& kind, const QString& why, const Say& say)
{
    tell(say, kind.word + QStringLiteral(" unreadable · ") + PathText::lastComponent(path)
                  + QStringLiteral(" — left in place · ") + why);
    return Read{std::nullopt, why, std::nullopt, true};
}

Read refused(const QString& path, const Kind& kind, const QString& why, const Say& say)
{
    return Read{std::nullopt, why, setAside(path, kind, why, say), false};
}

// The file behind a descriptor opened only to name it, opened now for
// reading. Through the process's own view of its descriptors the very file
// that was looked at is opened, never whatever took its name since; without
// that view the name is opened again and must still be that file.
Descriptor reopen(int named, const QString& path, const struct stat& was)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    Descriptor fd(::open(QByteArray("/proc/self/fd/" + QByteArray::number(named)).constData(), flags));
    if (!fd.isOpen() && errno == ENOENT)
        fd.reset(::open(PathText::native(path).constData(), flags));
    if (!fd.isOpen())
        return fd;
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0 || now.st_dev != was.st_dev || now.st_ino != was.st_ino) {
        errno = ESTALE;
        return Descriptor();
    }
    return fd;
}

} // namespace

Read read(const QString& path, const Kind& kind, qint64 largest, const Say& say)
{
    // Opened to name the file only: no device's driver and no pipe is
    // opened by it, so nothing in the name's place can hold this thread.
    const Descriptor named(::open(PathText::native(path).constData(), O_PATH | O_CLOEXEC));
    if (!named.isOpen()) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR)
            return {};
        if (e == ELOOP)
            return refused(path, kind, QStringLiteral("its link never reaches a file"), say);
        return leftInPlace(path, kind, QStringLiteral("it cannot be opened: ") + cause(e), say);
    }
    struct stat st {};
    if (::fstat(named.get(), &st) != 0)
        return leftInPlace(path, kind, QStringLiteral("it cannot be looked at: ") + cause(errno), say);
    if (!S_ISREG(st.st_mode))
        return refused(path, kind, notAPlainFile(st.st_mode), say);
    const QString tooLarge = QStringLiteral("larger than any ") + kind.noun;
    if (st.st_size > largest)
        return refused(path, kind, tooLarge, say);
    const Descriptor fd = reopen(named.get(), path, st);
    if (!fd.isOpen())
        return leftInPlace(path, kind, QStringLiteral("it cannot be opened: ") + cause(errno), say);
    // One byte more than allowed is asked for, which tells a file that grew
    // past the bound since it was looked at.
    bool failed = false;
    QByteArray bytes = PlainFile::readOpen(fd.get(), st.st_size, largest + 1, &failed);
    if (failed)
        return leftInPlace(path, kind, QStringLiteral("it cannot be read: ") + cause(errno), say);
    if (bytes.size() > largest)
        return refused(path, kind, tooLarge, say);
    return Read{std::move(bytes), QString(), std::nullopt, false};
}

std::optional<QString> setAside(const QString& path, const Kind& kind, const QString& why, const Say& say)
{
    const std::optional<QString> aside = AtomicFile::moveAside(path);
    struct stat st {};
    if (!aside && ::lstat(PathText::native(path).constData(), &st) != 0 && errno == ENOENT)
        return std::nullopt;
    const QString where = aside ? QStringLiteral(" — set aside as ") + PathText::lastComponent(*aside)
                                : QStringLiteral(" — kept, as it could not be set aside");
    tell(say, kind.word + QStringLiteral(" unreadable · ") + PathText::lastComponent(path) + where
                  + (why.isEmpty() ? QString() : QStringLiteral(" · ") + why));
    return aside;
}

std::optional<QString> target(const QString& path)
{
    QString at = path;
    for (int hop = 0; hop <= mostLinks; ++hop) {
        const QByteArray native = PathText::native(at);
        struct stat st {};
        if (::lstat(native.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(native.constData(), link, sizeof link);
        if (n < 0 || n >= ssize_t(sizeof link))
            return at;
        const QString next = PathText::fromNative(QByteArray(link, qsizetype(n)));
        // A relative link is read from the folder that holds it, as the
        // kernel reads it.
        at = next.startsWith(u'/') ? next : PathText::appending(PathText::deletingLastComponent(at), next);
    }
    errno = ELOOP;
    return std::nullopt;
}

Result<void> write(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const std::optional<QString> to = target(path);
    if (!to)
        return fail(QStringLiteral("The file “%1” could not be written: its link never reaches a file").arg(path), ELOOP);
    return AtomicFile::write(*to, bytes, mode);
}

} // namespace tolvane::KeptFile
