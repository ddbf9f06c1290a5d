/*
 * Reads a folder's entry names through a DIR stream, for a folder given by path or by open
 * descriptor. Both entry points pass their stream, or null with errno still set, to namesOf, which
 * closes it and turns errno into the failure.
 */
#include "foundation/FolderListing.h"

#include "foundation/PathText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tolvane::FolderListing {

namespace {

Result<QStringList> namesOf(DIR* dir)
{
    if (!dir) {
        const int code = errno;
        return fail(QString::fromLocal8Bit(std::strerror(code)), code);
    }
    QStringList out;
    // readdir returns null both at the end and on an error, and only an error changes errno, so it
    // must start at zero.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* n = entry->d_name;
        if ((n[0] == '.' && n[1] == 0) || (n[0] == '.' && n[1] == '.' && n[2] == 0))
            continue;
        out.append(PathText::fromNative(QByteArray(n)));
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0)
        return fail(QString::fromLocal8Bit(std::strerror(code)), code);
    return out;
}

} // namespace

Result<QStringList> names(const QString& folder)
{
    return namesOf(::opendir(PathText::native(folder).constData())); // glibc opens it O_CLOEXEC
}

Result<QStringList> namesOfOpen(int folder)
{
    // A descriptor of its own, read from the start, so the caller's is
    // neither closed nor moved.
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir && copy >= 0) {
        const int code = errno;
        ::close(copy);
        // close may have overwritten the errno that namesOf reports.
        errno = code;
    }
    if (dir)
        ::rewinddir(dir);
    return namesOf(dir);
}

} // namespace tolvane::FolderListing
