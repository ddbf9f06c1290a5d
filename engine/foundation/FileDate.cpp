#include "foundation/FileDate.h"

#include "foundation/PathText.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane {

namespace {

QDateTime utc(const struct statx_timestamp& t)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + qint64(t.tv_nsec) / 1000000, Qt::UTC);
}

} // namespace

std::optional<QDateTime> readFileDate(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct statx sx {};
    if (::statx(AT_FDCWD, PathText::native(path).constData(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &sx) != 0)
        return std::nullopt;
    // Some file systems set the flag yet leave the birth time zero.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        return utc(sx.stx_btime);
    if (sx.stx_mask & STATX_MTIME)
        return utc(sx.stx_mtime);
    return std::nullopt;
}

} // namespace tolvane
