/*
 * Turns statx results into one UTC date per file, with the birth time preferred to the
 * modification time. readFileDate goes through statForFileDate, which requests both times and lets
 * an installed rewrite alter the answer before fileDate chooses. The rewrite is shared between
 * threads under a mutex, with an atomic flag beside it.
 */
#include "foundation/FileDate.h"

#include "foundation/PathText.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>

namespace tolvane {

namespace {

QDateTime utc(const struct statx_timestamp& t)
{
    // Nanoseconds are cut to whole milliseconds: 5 s and 1,999,999 ns give 5001.
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + qint64(t.tv_nsec) / 1000000, Qt::UTC);
}

// Walks stat every file of a card: without a rewrite set, no lock is taken.
std::atomic<bool> rewriteSet{false};
std::mutex rewriteLock;
std::function<void(const char*, struct statx&)> statRewrite;

} // namespace

std::optional<QDateTime> birthDate(const struct statx& sx)
{
    // Some file systems set the flag yet leave the birth time zero.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        return utc(sx.stx_btime);
    return std::nullopt;
}

std::optional<QDateTime> fileDate(const struct statx& sx)
{
    if (auto born = birthDate(sx))
        return born;
    if (sx.stx_mask & STATX_MTIME)
        return utc(sx.stx_mtime);
    return std::nullopt;
}

int statForFileDate(int dirfd, const char* path, int flags, unsigned int mask, struct statx* out)
{
    if (::statx(dirfd, path, flags, mask | STATX_BTIME | STATX_MTIME, out) != 0)
        return -1;
    if (rewriteSet.load(std::memory_order_acquire)) {
        std::lock_guard guard(rewriteLock);
        // Tested again because the rewrite may have been cleared between the flag's load and the
        // lock, and calling an empty std::function throws. It runs with the lock held, so it must
        // not call statForFileDate or the setter itself.
        if (statRewrite)
            statRewrite(path, *out);
    }
    return 0;
}

void setFileDateStatRewrite(std::function<void(const char* path, struct statx& sx)> rewrite)
{
    std::lock_guard guard(rewriteLock);
    statRewrite = std::move(rewrite);
    rewriteSet.store(bool(statRewrite), std::memory_order_release);
}

std::optional<QDateTime> readFileDate(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    struct statx sx {};
    if (statForFileDate(AT_FDCWD, PathText::native(path).constData(), AT_STATX_SYNC_AS_STAT, 0, &sx) != 0)
        return std::nullopt;
    return fileDate(sx);
}

} // namespace tolvane
