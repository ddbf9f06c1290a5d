/*
 * Walks a card's folder tree depth first and opens single files for reading. Every level of the
 * recursion shares the caller's visit and failed flag; the flag is set but never cleared, so the
 * caller must start it as false. Trouble with one folder or item does not end the walk, but a
 * false from visit does.
 */
#include "recognition/CardWalk.h"

#include "foundation/FolderListing.h"
#include "foundation/PathText.h"

#include <QTimeZone>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::CardWalk {
namespace {

bool walkFolder(const QString& folder, const QString& rel, const std::function<bool(const Item&)>& visit, bool& failed)
{
    auto names = FolderListing::names(folder);
    if (!names) {
        failed = true;
        // True means carry on: the unreadable folder is skipped and its siblings are still
        // visited.
        return true;
    }
    QStringList sorted = *names;
    std::sort(sorted.begin(), sorted.end());
    for (const QString& name : sorted) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        Item item;
        item.path = PathText::appending(folder, name);
        item.rel = rel.isEmpty() ? name : rel + QLatin1Char('/') + name;
        struct stat st {};
        // lstat describes a link itself, so a link to a folder becomes Kind::other and is not
        // entered, which keeps link loops out of the recursion.
        if (::lstat(PathText::native(item.path).constData(), &st) != 0) {
            failed = true;
            continue;
        }
        item.kind = S_ISDIR(st.st_mode) ? Kind::folder : S_ISREG(st.st_mode) ? Kind::regular : Kind::other;
        item.size = qint64(st.st_size);
        item.modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC).addMSecs(st.st_mtim.tv_nsec / 1000000);
        if (!visit(item))
            return false;
        if (item.kind == Kind::folder && !walkFolder(item.path, item.rel, visit, failed))
            return false;
    }
    return true;
}

} // namespace

void walk(const QString& root, const std::function<bool(const Item&)>& visit, bool& failed)
{
    walkFolder(PathText::standardized(root), QString(), visit, failed);
}

int openRegular(const QString& path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer. The flag is cleared again once
    // the file proves regular.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // Asks the descriptor, not the path, so the file checked is the one that will be read.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor and must close it.
    return fd;
}

} // namespace tolvane::CardWalk
