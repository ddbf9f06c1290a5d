#include "foundation/FolderMaking.h"

#include "foundation/PathText.h"

#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FolderMaking {

namespace {

int openFolderAt(int dirfd, const char* name)
{
    int fd;
    do {
        fd = dirfd < 0 ? ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::optional<QString> below(const QString& path, const QString& root)
{
    if (path == root)
        return QString();
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return std::nullopt;
    return path.mid(prefix.size());
}

Outcome makeWithin(const QString& path, const QString& within, std::vector<QString>* created, bool flushParents)
{
    const QString clean = PathText::standardized(path);
    QString root = PathText::standardized(within);
    std::optional<QString> rel = below(clean, root);
    if (!rel) {
        root = PathText::resolvingSymlinks(root);
        rel = below(PathText::resolvingSymlinks(clean), root);
    }
    if (!rel)
        return {ENOTDIR, clean};
    int dirfd = openFolderAt(-1, PathText::native(root).constData());
    if (dirfd < 0)
        return {errno, root};
    QString at = root;
    for (const QString& part : rel->split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = PathText::appending(at, part);
        const QByteArray name = PathText::native(part);
        const bool made = ::mkdirat(dirfd, name.constData(), 0755) == 0;
        if (!made && errno != EEXIST) {
            const int code = errno;
            ::close(dirfd);
            return {code, at};
        }
        if (made && flushParents)
            (void)::fsync(dirfd); // a new folder is durable once its parent is
        const int next = openFolderAt(dirfd, name.constData());
        const int code = errno;
        ::close(dirfd);
        if (next < 0)
            return {code, at};
        dirfd = next;
        if (made && created)
            created->push_back(at);
    }
    ::close(dirfd);
    return {};
}

} // namespace tolvane::FolderMaking
