/*
 * Reads a bounded head of a file: readHead opens the path and checks the type on the open
 * descriptor, and readOpen fills a buffer through repeated reads.
 */
#include "foundation/PlainFile.h"

#include "foundation/PathText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tolvane::PlainFile {

std::optional<QByteArray> readHead(const QString& path, qint64 maxBytes)
{
    if (maxBytes <= 0)
        return std::nullopt;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang before fstat could turn it
    // away.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        bytes = readOpen(fd, st.st_size, maxBytes);
    ::close(fd);
    return bytes;
}

QByteArray readOpen(int fd, qint64 size, qint64 maxBytes, bool* failed)
{
    if (failed)
        *failed = false;
    if (maxBytes <= 0)
        return QByteArray();
    QByteArray buffer;
    // Size 10 under a bound of 100 gives 11 bytes, so growth since the size was taken still shows;
    // a bound of 4 gives 4.
    buffer.resize(qsizetype(std::min<qint64>(maxBytes, std::max<qint64>(size, 0) + 1)));
    qint64 got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + got, size_t(buffer.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && failed)
            *failed = true;
        if (n <= 0)
            break;
        got += n;
    }
    buffer.truncate(qsizetype(got));
    return buffer;
}

} // namespace tolvane::PlainFile
