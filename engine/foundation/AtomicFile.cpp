/*
 * Builds the new content in a hidden temporary in the target's own folder and puts it in place
 * with a single rename. The path runs from exclusive open through writeAll, fsync and close to
 * rename, and syncFolder comes last because it has to flush the renamed entry. Until the rename
 * succeeds the old file is untouched, and each failure after the open removes the temporary.
 * Causes travel through errno, so it is read before any other system call can change it.
 */
#include "foundation/AtomicFile.h"

#include "foundation/PathText.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace tolvane::AtomicFile {

namespace {

Error failure(const QString& path, int code)
{
    return Error{QStringLiteral("The file “%1” could not be written: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(code))),
                 code};
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(PathText::native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

Result<void> write(const QString& path, const QByteArray& bytes, mode_t mode)
{
    const QString folder = PathText::deletingLastComponent(path);
    const QString name = PathText::lastComponent(path);
    QString temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = PathText::appending(folder, QStringLiteral(".%1.%2.tmp")
                                                    .arg(name)
                                                    .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0')));
        // O_EXCL refuses a name that is already taken. Only that case (EEXIST) draws a new random
        // name, up to 16 times; other errors end the loop at once.
        fd = ::open(PathText::native(temporary).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return std::unexpected(failure(path, errno));
    const QByteArray tempNative = PathText::native(temporary);
    // Takes the errno by value, so the close and unlink here cannot replace the cause that is
    // reported.
    const auto abandon = [&](int e) {
        ::close(fd);
        ::unlink(tempNative.constData());
        return std::unexpected(failure(path, e));
    };
    if (!writeAll(fd, bytes))
        return abandon(errno);
    if (::fsync(fd) != 0)
        return abandon(errno);
    // On Linux the descriptor is gone even when close fails, so abandon, which would close it
    // again, is not used from here on.
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(tempNative.constData());
        return std::unexpected(failure(path, e));
    }
    if (::rename(tempNative.constData(), PathText::native(path).constData()) != 0) {
        const int e = errno;
        ::unlink(tempNative.constData());
        return std::unexpected(failure(path, e));
    }
    syncFolder(folder);
    return {};
}

bool writeAll(int fd, const char* data, qint64 count)
{
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, data + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write of nothing sets no errno, and trying again could loop forever.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

std::optional<QString> moveAside(const QString& path)
{
    const QByteArray from = PathText::native(path);
    for (int n = 1; n < 1000; ++n) {
        const QString aside = n == 1 ? path + QStringLiteral(".damaged") : path + QStringLiteral(".%1.damaged").arg(n);
        // The kernel checks for an existing name and moves in one step, so a copy appearing in
        // between is not overwritten. With "a.db.damaged" taken, EEXIST leads on to
        // "a.db.2.damaged".
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, PathText::native(aside).constData(), RENAME_NOREPLACE) == 0) {
            syncFolder(PathText::deletingLastComponent(path));
            return aside;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tolvane::AtomicFile
