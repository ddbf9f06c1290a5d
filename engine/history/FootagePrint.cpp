/*
 * Computes a short fingerprint of a file from its size and a few windows of its content, and reads
 * the version back from such a fingerprint. quickPrint hashes small files whole and samples larger
 * ones, with the version deciding how many windows are used. Any failure gives nullopt, never a
 * print of partial data.
 */
#include "history/FootagePrint.h"

#include "foundation/PathText.h"
#include "foundation/XXH64.h"

#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FootagePrint {
namespace {

// Memory from aligned_alloc must go back through free, not delete.
struct Aligned {
    void operator()(void* p) const { std::free(p); }
};

} // namespace

std::optional<QString> quickPrint(const QString& path, const QString& version)
{
    // O_NONBLOCK: a FIFO named like a clip must never hold the print up.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    // Closes the descriptor on every return below and drops the pages just read from the cache.
    struct Closer {
        int fd;
        ~Closer()
        {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Clean pages of the file are dropped first, so the windows come from the device.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    const qint64 size = qint64(st.st_size);

    // aligned_alloc expects a size that is a multiple of the alignment, so windowBytes must be a
    // multiple of 4096.
    std::unique_ptr<char, Aligned> buffer(static_cast<char*>(std::aligned_alloc(4096, size_t(windowBytes))));
    if (!buffer)
        return std::nullopt;
    XXH64::Streaming hash(0);
    unsigned char sizeBytes[8];
    // Lowest byte first on any machine: 258 becomes 02 01 00 and so on.
    for (int i = 0; i < 8; ++i)
        sizeBytes[i] = static_cast<unsigned char>((quint64(size) >> (8 * i)) & 0xFF);
    hash.update(sizeBytes, 8);

    const bool older = version == QLatin1String("qp1");
    // qp1 samples the first and last window; any other version adds three between them. A file of
    // exactly windows * windowBytes is still read whole.
    const qint64 windows = older ? 2 : 5;
    const qint64 threshold = windows * windowBytes;

    const auto feed = [&](qint64 offset, qint64 length) {
        qint64 done = 0;
        while (done < length) {
            const qint64 want = std::min(windowBytes, length - done);
            const ssize_t n = ::pread(fd, buffer.get(), size_t(want), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false; // an error, or the file became shorter
            hash.update(buffer.get(), n);
            done += n;
        }
        return true;
    };

    if (size > 0 && !feed(0, size > threshold ? windowBytes : size))
        return std::nullopt;
    if (size > threshold) {
        if (!older)
            for (qint64 m = 1; m <= 3; ++m) {
                // The 128-bit product cannot overflow, and dividing first puts the offset on a
                // multiple of windowBytes.
                const qint64 offset = qint64((__int128(size) * m) / 262144) * windowBytes;
                if (!feed(offset, windowBytes))
                    return std::nullopt;
            }
        if (!feed(size - windowBytes, windowBytes))
            return std::nullopt;
    }
    return QString::fromLatin1(older ? olderPrefix : currentPrefix) + XXH64::hex(hash.digest()).toLower();
}

std::optional<QString> printVersion(const QString& print)
{
    // "qp2:ab" gives qp2; an unknown version or a missing colon gives nullopt.
    const qsizetype colon = print.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString v = print.left(colon);
    if (v == QLatin1String("qp1") || v == QLatin1String("qp2"))
        return v;
    return std::nullopt;
}

} // namespace tolvane::FootagePrint
