#include "foundation/FolderMaking.h"

#include "foundation/DriveIdentity.h"
#include "foundation/PathText.h"

#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::FolderMaking {

namespace {

int openFolderAt(int dirfd, const char* name, int extra = 0)
{
    int fd;
    do {
        fd = dirfd < 0 ? ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra)
                       : ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extra);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

struct Walk {
    mode_t mode = 0755;
    bool flushParents = false;
    bool noLinks = false;
    bool make = true;
    // The drive every folder of the walk must lie on; none asks nothing.
    const DriveIdentity* drive = nullptr;
};

// The folder open at fd is on the drive the walk must stay on.
bool onDrive(const Walk& how, int fd)
{
    if (!how.drive)
        return true;
    const auto now = DriveIdentity::ofDescriptor(fd);
    return now && !how.drive->isEmpty() && *now == *how.drive;
}

// Walks rel, one folder at a time, from the folder open at start (whose
// path is root, for the answers only): nothing is looked up by its whole
// path again, so a folder above moved or swapped for a link meanwhile
// cannot carry the walk elsewhere.
Outcome walkFrom(int start, const QString& root, const QString& rel, const Walk& how, std::vector<QString>* created,
                 Descriptor* opened)
{
    Descriptor owned;
    int dir = start;
    QString at = root;
    for (const QString& part : rel.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        at = PathText::appending(at, part);
        const QByteArray name = PathText::native(part);
        const bool made = how.make && ::mkdirat(dir, name.constData(), how.mode) == 0;
        if (how.make && !made && errno != EEXIST)
            return {errno, at};
        if (made && how.flushParents)
            (void)::fsync(dir); // a new folder is durable once its parent is
        Descriptor next(openFolderAt(dir, name.constData(), how.noLinks ? O_NOFOLLOW : 0));
        if (!next.isOpen()) {
            int code = errno;
            struct stat st {};
            if (how.noLinks && ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                code = ELOOP;
            return {code, at};
        }
        // A folder on the way that is another drive's (one mounted inside
        // this one, a link leading off it) takes nothing of this drive's.
        if (!onDrive(how, next.get()))
            return {ENODEV, at};
        owned = std::move(next);
        dir = owned.get();
        if (made && created)
            created->push_back(at);
    }
    if (opened) {
        if (!owned.isOpen())
            owned.reset(::fcntl(start, F_DUPFD_CLOEXEC, 0));
        *opened = std::move(owned);
    }
    return {};
}

Outcome walkWithin(const QString& path, const QString& within, const Walk& how, std::vector<QString>* created,
                   Descriptor* opened)
{
    const QString clean = PathText::standardized(path);
    QString root = PathText::standardized(within);
    std::optional<QString> rel = below(clean, root);
    if (!rel && !how.noLinks) {
        root = PathText::resolvingSymlinks(root);
        rel = below(PathText::resolvingSymlinks(clean), root);
    }
    if (!rel)
        return {ENOTDIR, clean};
    if (how.drive && how.drive->isEmpty())
        return {ENODEV, root}; // no identity was read: no drive can be proven to be this one
    Descriptor dir(openFolderAt(-1, PathText::native(root).constData()));
    if (!dir.isOpen())
        return {errno, root};
    if (!onDrive(how, dir.get()))
        return {ENODEV, root};
    return walkFrom(dir.get(), root, *rel, how, created, opened);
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

Outcome makeWithin(const QString& path, const QString& within, std::vector<QString>* created, bool flushParents,
                   const DriveIdentity* drive)
{
    Walk how{0755, flushParents, false};
    how.drive = drive;
    return walkWithin(path, within, how, created, nullptr);
}

Outcome makeBelowNoLinks(int within, const QString& withinPath, const QString& path, mode_t mode,
                         std::vector<QString>* created, Descriptor* opened)
{
    const QString root = PathText::standardized(withinPath);
    const std::optional<QString> rel = below(PathText::standardized(path), root);
    if (!rel)
        return {ENOTDIR, PathText::standardized(path)};
    return walkFrom(within, root, *rel, Walk{mode, true, true, true}, created, opened);
}

Outcome walkOnDrive(const QString& path, const QString& within, const DriveIdentity& drive, bool make,
                    std::vector<QString>* created, Descriptor* opened)
{
    Walk how{0755, true, false, make};
    how.drive = &drive;
    return walkWithin(path, within, how, created, opened);
}

Outcome openBelowNoLinks(int within, const QString& withinPath, const QString& path, Descriptor& opened)
{
    const QString root = PathText::standardized(withinPath);
    const std::optional<QString> rel = below(PathText::standardized(path), root);
    if (!rel)
        return {ENOTDIR, PathText::standardized(path)};
    return walkFrom(within, root, *rel, Walk{0, false, true, false}, nullptr, &opened);
}

} // namespace tolvane::FolderMaking
