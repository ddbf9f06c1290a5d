/*
 * Flushes a file or folder, given by descriptor or path, with the full flush first and the lesser
 * one where that is refused.
 */
#include "copy/FileFlush.h"

#include "copy/FileSystem.h"

#include <cerrno>

namespace tolvane::FileFlush {

Outcome flushDescriptor(FileSystem& fs, int fd)
{
    const int code = fs.fullFlush(fd);
    if (code == 0)
        return {true, true, 0};
    if (code == ENOTSUP || code == EINVAL) {
        const int plain = fs.plainFlush(fd);
        return {plain == 0, false, plain};
    }
    return {false, true, code};
}

namespace {
Outcome flushOpened(FileSystem& fs, int fd)
{
    // A failed open arrives as the negated errno: -2 becomes error 2, with nothing to flush or
    // close.
    if (fd < 0)
        return {false, true, -fd};
    const Outcome out = flushDescriptor(fs, fd);
    fs.close(fd);
    return out;
}
} // namespace

Outcome flushPath(FileSystem& fs, const QString& path)
{
    return flushOpened(fs, fs.openRead(path, false));
}

Outcome flushFolder(FileSystem& fs, const QString& path)
{
    return flushOpened(fs, fs.openFolder(path));
}

} // namespace tolvane::FileFlush
