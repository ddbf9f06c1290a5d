#include "planner/SourceWalk.h"

#include "foundation/FileDate.h"
#include "foundation/PathText.h"

#include <QtCore/qlogging.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolvane::SourceWalk {

namespace {

std::mutex refusalLock;
std::function<int(const QString&)> listingRefusal;

int refusalFor(const QString& path)
{
    std::lock_guard lock(refusalLock);
    return listingRefusal ? listingRefusal(path) : 0;
}

// The names of one folder, sorted; the error code when it cannot be listed.
int listFolder(int parentFd, const QByteArray& name, const QString& path, std::vector<std::string>& names,
               int* folderFd)
{
    if (const int refused = refusalFor(path))
        return refused;
    const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int code = errno;
        ::close(fd);
        return code;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* entryName = entry->d_name;
        if (std::strcmp(entryName, ".") != 0 && std::strcmp(entryName, "..") != 0)
            names.emplace_back(entryName);
        errno = 0;
    }
    const int code = errno;
    if (code != 0) {
        ::closedir(dir);
        return code;
    }
    std::sort(names.begin(), names.end());
    if (folderFd) {
        *folderFd = ::dup(::dirfd(dir));
        if (*folderFd >= 0)
            ::fcntl(*folderFd, F_SETFD, FD_CLOEXEC);
    }
    ::closedir(dir);
    return 0;
}

void visitFolder(int folderFd, const QString& folderPath, const std::vector<std::string>& names,
                 const Visitor& visitor)
{
    for (const std::string& name : names) {
        // A name in ASCII alone (a camera's) decodes byte for byte and spells
        // back the same: it is read without the round trip through the
        // codec, which made two more strings for every file of a card.
        const bool ascii =
            std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // It is joined to its folder's path straight from the listing.
        const QString decoded = ascii ? QString() : PathText::fromNative(QByteArray::fromStdString(name));
        const qsizetype nameSize = ascii ? qsizetype(name.size()) : decoded.size();
        QString path;
        path.reserve(folderPath.size() + 1 + nameSize);
        path += folderPath;
        path += u'/';
        if (ascii)
            path += QLatin1StringView(name.data(), nameSize);
        else
            path += decoded;
        // A name that is not valid text comes back from its decoded form as
        // other bytes: that path would name another file, or none at all.
        const bool spelledBack = ascii || PathText::native(decoded) == QByteArray::fromStdString(name);
        struct statx stx {};
        if (statForFileDate(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE,
                            &stx)
                != 0
            || !(stx.stx_mask & STATX_TYPE)) {
            const int code = errno ? errno : EIO;
            if (visitor.unreadableItem)
                visitor.unreadableItem(path, code);
            continue;
        }
        Item item;
        item.path = path;
        item.kind = S_ISREG(stx.stx_mode) ? Kind::file : S_ISDIR(stx.stx_mode) ? Kind::folder : Kind::other;
        if (stx.stx_mask & STATX_SIZE)
            item.size = qint64(stx.stx_size);
        item.date = fileDate(stx);

        if (!spelledBack && item.kind != Kind::other) {
            if (item.kind == Kind::file && visitor.unreadableItem)
                visitor.unreadableItem(path, EILSEQ);
            if (item.kind == Kind::folder && visitor.unreadableFolder)
                visitor.unreadableFolder(path, EILSEQ);
            continue;
        }
        if (item.kind == Kind::file) {
            if (visitor.file)
                visitor.file(item);
            continue;
        }
        if (item.kind != Kind::folder)
            continue;
        if (visitor.folder && !visitor.folder(item))
            continue;
        std::vector<std::string> inner;
        int innerFd = -1;
        const int code = listFolder(folderFd, QByteArray::fromStdString(name), path, inner, &innerFd);
        if (code != 0) {
            if (visitor.unreadableFolder)
                visitor.unreadableFolder(path, code);
            continue;
        }
        visitFolder(innerFd, path, inner, visitor);
        ::close(innerFd);
    }
}

} // namespace

bool walk(const QString& root, const Visitor& visitor)
{
    std::vector<std::string> names;
    int rootFd = -1;
    // The root itself may be reached through a link (a card mounted behind
    // one); only what lies below it is never followed.
    const QByteArray native = PathText::native(root);
    if (refusalFor(root) != 0)
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int code = listFolder(fd, QByteArrayLiteral("."), root, names, &rootFd);
    ::close(fd);
    if (code != 0)
        return false;
    QString rootPath = root;
    while (rootPath.size() > 1 && rootPath.endsWith(u'/'))
        rootPath.chop(1);
    visitFolder(rootFd, rootPath == QStringLiteral("/") ? QString() : rootPath, names, visitor);
    ::close(rootFd);
    return true;
}

int probeFolder(const QString& path)
{
    std::vector<std::string> names;
    if (const int refused = refusalFor(path))
        return refused;
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int code = listFolder(fd, QByteArrayLiteral("."), QString(), names, nullptr);
    ::close(fd);
    return code;
}

void setListingRefusal(std::function<int(const QString&)> refusal)
{
    std::lock_guard lock(refusalLock);
    listingRefusal = std::move(refusal);
}

QString errorText(int code)
{
    return qt_error_string(code);
}

qint64 wholeSeconds(const QDateTime& date)
{
    const qint64 ms = date.toMSecsSinceEpoch();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

RelativeNamer::RelativeNamer(const QString& root)
    : m_rootPath(PathText::resolvingSymlinks(root))
    , m_prefix(m_rootPath == QStringLiteral("/") ? m_rootPath : m_rootPath + u'/')
{
}

std::optional<QString> RelativeNamer::relBelow(const QString& path) const
{
    const QString& prefix = m_prefix;
    if (path.startsWith(prefix))
        return path.mid(prefix.size());
    const QString resolved = PathText::resolvingSymlinks(path);
    if (resolved.startsWith(prefix))
        return resolved.mid(prefix.size());
    return std::nullopt;
}

QString RelativeNamer::rel(const QString& path) const
{
    // The last component only when it is wanted: handed to value_or, it was
    // cut out of every file's path and thrown away.
    if (std::optional<QString> below = relBelow(path))
        return std::move(*below);
    return PathText::lastComponent(path);
}

QString RelativeNamer::resolvedRel(const QString& path) const
{
    const QString resolved = PathText::resolvingSymlinks(path);
    if (resolved.startsWith(m_prefix))
        return resolved.mid(m_prefix.size());
    return PathText::lastComponent(path);
}

} // namespace tolvane::SourceWalk
