/*
 * Gets the preview JPEG of an R3D clip from the companion file beside it. image() does the whole
 * job: companionURL finds the file by name, the file is read completely under a size limit, and
 * extract cuts the picture out of the bytes. Each stage answers none when it fails, and nothing is
 * kept between calls.
 */
#include "recognition/RedThumbnail.h"

#include "foundation/PathText.h"
#include "recognition/CardWalk.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::RedThumbnail {
namespace {

// stat follows links and accepts folders too, so this only says that the name leads somewhere;
// image() applies the stricter test when it opens the file.
bool exists(const QString& path)
{
    struct stat st {};
    return ::stat(PathText::native(path).constData(), &st) == 0;
}

} // namespace

std::optional<QString> companionURL(const QString& clipPath)
{
    if (PathText::extension(clipPath).toLower() != QLatin1String("r3d"))
        return std::nullopt;
    const QString folder = PathText::deletingLastComponent(clipPath);
    QString base = PathText::deletingExtension(PathText::lastComponent(clipPath));
    // A001_C002_0412XY_001 and _002 are pieces of one clip with one companion.
    if (const qsizetype underscore = base.lastIndexOf(QLatin1Char('_')); underscore >= 0) {
        // Only an all-number tail is cut: A001_C002_0412XY_001 becomes A001_C002_0412XY, while
        // A001_C002_0412XY itself stays whole because of its letters.
        bool numbers = true;
        for (qsizetype i = underscore + 1; i < base.size(); ++i)
            numbers = numbers && base[i].isNumber();
        if (numbers)
            base.truncate(underscore);
    }
    // The last candidate uses the name of the enclosing folder without its extension, for a
    // companion named after the folder and not the clip.
    const QString folderBase = PathText::deletingExtension(PathText::lastComponent(folder));
    for (const QString& candidate : {PathText::appending(folder, base + QStringLiteral(".rtn")),
                                     PathText::appending(folder, base + QStringLiteral(".RTN")),
                                     PathText::appending(folder, folderBase + QStringLiteral(".rtn"))})
        if (exists(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<QByteArray> extract(const QByteArray& bytes)
{
    if (bytes.size() < 33 || !bytes.startsWith("REDTHUMBNAIL"))
        return std::nullopt;
    // The JPEG must start soon after the 12-byte marker, so only the first 256 bytes are searched
    // for FF D8 FF. Everything from there to the end of the file is returned, and the picture
    // itself is not checked.
    const qsizetype window = std::min<qsizetype>(bytes.size(), 256);
    for (qsizetype i = 12; i + 2 < window; ++i)
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xD8 && uchar(bytes[i + 2]) == 0xFF)
            return bytes.mid(i);
    return std::nullopt;
}

std::optional<QByteArray> image(const QString& clipPath)
{
    auto companion = companionURL(clipPath);
    if (!companion)
        return std::nullopt;
    // A companion that is a link, a FIFO or a device is never read.
    const int fd = CardWalk::openRegular(*companion);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<QByteArray> result;
    // The size is taken from the open descriptor, so it belongs to the file that is read even if
    // the name changes hands meanwhile. The limit is tested before the buffer is allocated.
    if (::fstat(fd, &st) == 0 && st.st_size < maxCompanionBytes) {
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qint64 got = 0;
        // pread may return less than asked, so the loop goes on until the buffer is full and
        // repeats a call that a signal interrupted. If the file has become shorter, got stays
        // below the size and the uninitialised rest is never used.
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got == bytes.size())
            result = extract(bytes);
    }
    ::close(fd);
    return result;
}

} // namespace tolvane::RedThumbnail
