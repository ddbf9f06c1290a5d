/*
 * Checks delivered files against the size and hash a paper recorded and gathers the verdicts in
 * one outcome. take calls read, which only reports what it met, and turns the answer into a
 * recorded check or the end of the pass. When a file cannot be reached, the root is looked at
 * again before the file is blamed, so a vanished drive ends the pass instead of filling it with
 * missing files. Calls share the read buffer and the outcome, so a pass handles one file at a
 * time.
 */
#include "papers/PatrolPass.h"

#include "copy/FileSystem.h"
#include "copy/Publisher.h"
#include "foundation/PathText.h"
#include "foundation/XXH64.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tolvane {

namespace {

// The device reads of the copy engine, with every open of a delivered file
// refusing a link in the last place, never blocking on a pipe or a device,
// and giving up unless the opened file is the plain file looked at before.
class DeliveredReads : public PosixFileSystem {
public:
    // Has to be called with the lstat result before each read: openRead compares against it, and a
    // swap seen on an earlier file is cleared.
    void expect(const struct stat& st)
    {
        device_ = st.st_dev;
        inode_ = st.st_ino;
        swapped_ = false;
    }
    bool swapped() const { return swapped_; }

    int openRead(const QString& path, bool direct) override
    {
        // O_NONBLOCK lets the open of a pipe without a writer return at once, so the fstat below
        // can turn it away; O_NOFOLLOW reports a link as ELOOP.
        const int fd = ::open(PathText::native(path).constData(),
                              O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (direct ? O_DIRECT : 0));
        if (fd < 0) {
            if (errno == ELOOP)
                swapped_ = true;
            return -errno;
        }
        struct stat st {};
        // The name may have come to mean another file between lstat and open; device and inode
        // together show that.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != device_ || st.st_ino != inode_) {
            ::close(fd);
            swapped_ = true;
            // Failures go back as negative errno values; swapped_ keeps the reason that -EPERM
            // alone does not tell.
            return -EPERM;
        }
        return fd;
    }

private:
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool swapped_ = false;
};

// Only words the refusal. It is called once S_ISREG has failed, so the last line is left for
// sockets and the like.
QString refusedNotPlain(const QString& rel, mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("“%1” is a link; only plain files inside the folder are read.").arg(rel);
    if (S_ISFIFO(mode))
        return QStringLiteral("“%1” is a pipe, not a delivered file; it was not read.").arg(rel);
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("“%1” is a device, not a delivered file; it was not read.").arg(rel);
    if (S_ISDIR(mode))
        return QStringLiteral("“%1” is a folder, not a delivered file.").arg(rel);
    return QStringLiteral("“%1” is not a plain file; it was not read.").arg(rel);
}

} // namespace

PatrolPass::PatrolPass(const QString& root, const QString& volumeUUID, int known, PatrolWorker::KeepGoing keepGoing,
                       PatrolWorker::Progress progress)
    : root_(root), volumeUUID_(volumeUUID), keepGoing_(std::move(keepGoing)), progress_(std::move(progress))
{
    outcome_.known = known;
    struct stat st {};
    // The device the root lives on now: a drive unmounted during the pass
    // leaves its mount point behind as an empty folder of another device.
    if (::stat(PathText::native(root_).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Stays false when root is no folder at the start; rootAnswers then says no for the whole
        // pass, and the first file that cannot be reached ends it.
        rootKnown_ = true;
        rootDevice_ = quint64(st.st_dev);
    }
}

bool PatrolPass::rootAnswers() const
{
    if (!rootKnown_)
        return false;
    struct stat st {};
    return ::stat(PathText::native(root_).constData(), &st) == 0 && S_ISDIR(st.st_mode)
           && quint64(st.st_dev) == rootDevice_;
}

PatrolPass::Step PatrolPass::stop(bool gone)
{
    outcome_.stopped = true;
    // Once set, sourceGone stays set, even when a later stop is an ordinary one.
    outcome_.sourceGone = outcome_.sourceGone || gone;
    return Step::stop;
}

void PatrolPass::record(const MHLLine& line, const QDateTime& at, qint64 size, PatrolCheck::Result result)
{
    // Added before the progress call, so the count passed on includes this file.
    outcome_.checks.push_back(PatrolCheck{at, volumeUUID_, line.relPath, size, line.hash, result});
    if (progress_)
        progress_(int(outcome_.checks.size()), outcome_.bytesRead);
}

PatrolPass::Step PatrolPass::refuse(const MHLLine& line, const QDateTime& at, const QString& reason)
{
    if (!rootAnswers())
        return stop(true);
    outcome_.refused.push_back(PatrolRefusal{line.relPath, reason});
    record(line, at, line.size, PatrolCheck::Result::unreadable);
    return Step::next;
}

PatrolPass::Read PatrolPass::read(const QString& rel, std::optional<qint64> expectedSize)
{
    using End = Read::End;
    const auto joined = PathText::safeJoin(root_, rel);
    if (!joined)
        return Read{End::refused, 0, 0, joined.error().message};
    const QString path = *joined;

    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0)
        return Read{rootAnswers() ? End::missing : End::gone};
    if (!S_ISREG(st.st_mode))
        return Read{End::refused, 0, 0, refusedNotPlain(rel, st.st_mode)};
    const qint64 size = qint64(st.st_size);
    if (expectedSize && size != *expectedSize)
        return Read{End::otherSize, size};

    DeliveredReads reads;
    reads.expect(st);
    const auto back = Publisher::readBack(reads, path, buffer_.data(), QString(), HashKind::xxh64, {},
                                          [this] { return !keepGoing(); });
    // The order of these tests decides the answer. A file hashed to its end counts even if the
    // caller has just asked to stop. A requested stop comes before the look at the root, and
    // swapped is asked only while the root still answers, since a lost drive explains a failed
    // read by itself.
    if (back.end == Publisher::ReadBack::End::complete)
        return Read{End::hashed, size, back.xxh};
    if (back.end == Publisher::ReadBack::End::stopped || !keepGoing())
        return Read{End::stopped, size};
    if (!rootAnswers())
        return Read{End::gone, size};
    if (reads.swapped())
        return Read{End::refused, size, 0,
                    QStringLiteral("“%1” changed into something other than a plain file while it was opened; it was not read.")
                        .arg(rel)};
    return Read{End::unreadable, size};
}

PatrolPass::Step PatrolPass::take(const MHLLine& line)
{
    using End = Read::End;
    // Taken before the read, so a long hash is dated by its start.
    const QDateTime at = QDateTime::currentDateTimeUtc();
    const Read r = read(line.relPath, line.size);
    switch (r.end) {
    case End::gone:
        return stop(true);
    case End::stopped:
        return stop();
    case End::refused:
        return refuse(line, at, r.reason);
    case End::missing:
        record(line, at, line.size, PatrolCheck::Result::missing);
        return Step::next;
    // Here the size found on the disk is recorded; the other results keep the size from the paper.
    case End::otherSize:
        record(line, at, r.size, PatrolCheck::Result::changed);
        return Step::next;
    case End::unreadable:
        record(line, at, line.size, PatrolCheck::Result::unreadable);
        return Step::next;
    case End::hashed:
        break;
    }
    // Added before record, so the progress call already includes this file. line.size equals the
    // size lstat saw, since any other size has ended above as otherSize.
    outcome_.bytesRead += line.size;
    // The paper's hash is lowered first, so "AB12" and "ab12" in a paper compare alike.
    const bool same = XXH64::hex(r.xxh) == line.hash.toLower();
    record(line, at, line.size, same ? PatrolCheck::Result::ok : PatrolCheck::Result::changed);
    return Step::next;
}

} // namespace tolvane
