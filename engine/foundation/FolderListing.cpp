#include "foundation/FolderListing.h"

#include "foundation/PathText.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace tolvane::FolderListing {

Result<QStringList> names(const QString& folder)
{
    DIR* dir = ::opendir(PathText::native(folder).constData()); // glibc opens it O_CLOEXEC
    if (!dir) {
        const int code = errno;
        return fail(QString::fromLocal8Bit(std::strerror(code)), code);
    }
    QStringList out;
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

} // namespace tolvane::FolderListing
