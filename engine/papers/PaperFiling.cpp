/*
 * Gives a rendered paper its final name on a seated drive, or journals why it got none.
 * filePaperPDF counts the pages of the temporary first, then flushes it, then moves it; a render
 * with the wrong count must not reach a visible name. The temporary has to lie in the wanted
 * path's folder, because the move looks up both names through one folder handle. Either failure, a
 * wrong count or a failed move, ends with an attempt to remove the temporary.
 */
#include "papers/PaperFiling.h"

#include "foundation/PathText.h"
#include "foundation/ProcessRunner.h"
#include "foundation/TPLog.h"
#include "papers/PaperFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// The rendered file is flushed before it gets its final name, so a paper
// under that name is always whole.
bool flushFile(const QString& path)
{
    // A read-only descriptor is enough for fsync; O_NOFOLLOW makes the open fail when a link
    // stands in the temporary's place.
    const int fd = ::open(PathText::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves from onto the first free name of wanted; never replaces a file. Both
// names are taken inside the folder opened on the drive, so the move happens
// there or not at all.
std::optional<QString> moveUnderFreeName(const SeatedDrive& drive, const QString& from, const QString& wanted,
                                         QString* chosen, QString* error)
{
    const QString folder = PathText::deletingLastComponent(wanted);
    const QString name = PathText::lastComponent(wanted);
    const auto dir = drive.openFolder(folder, false);
    if (!dir) {
        *error = dir.error().message;
        return std::nullopt;
    }
    // Only the last component of from is used, looked up in the opened folder, so from must lie
    // beside wanted.
    const QByteArray src = PathText::native(PathText::lastComponent(from));
    qint64 seconds = -1;
    for (int n = 1;; ++n) {
        // The clock is read once, when n reaches 100, and that value serves every later candidate;
        // up to 99 the candidate is asked for with -1.
        if (n > 99 && seconds < 0)
            seconds = QDateTime::currentSecsSinceEpoch();
        const QString candidate = PaperFile::freeNameCandidate(name, n, seconds);
        // The loop has no bound of its own: an empty candidate ends it, and the error then reads
        // as a name already taken.
        if (candidate.isEmpty()) {
            *error = PaperFile::describe(EEXIST);
            return std::nullopt;
        }
        const QString target = PathText::appending(folder, candidate);
        *chosen = candidate;
        const QByteArray dst = PathText::native(candidate);
        struct stat st {};
        // A first look that passes over names in use, dangling links included. It claims nothing;
        // the exclusive step below decides who gets the name.
        if (::fstatat(dir->get(), dst.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        int rc = ::renameat2(dir->get(), src.constData(), dir->get(), dst.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // No exclusive rename here: claim the name first, then move onto
            // our own placeholder.
            const int fd = ::openat(dir->get(), dst.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                    0644);
            // EEXIST here means another writer took the name since the look; it leads to the next
            // candidate, just like a refused rename.
            if (fd < 0) {
                rc = -1;
            } else {
                ::close(fd);
                // A plain rename replaces its target, which is acceptable only because the target
                // is the empty file just created.
                rc = ::renameat(dir->get(), src.constData(), dir->get(), dst.constData());
                if (rc != 0) {
                    // unlinkat may overwrite errno, and the tests below need the error of the
                    // rename.
                    const int err = errno;
                    ::unlinkat(dir->get(), dst.constData(), 0);
                    errno = err;
                }
            }
        }
        // The new name is an entry of the folder, so the folder is flushed as well as the file.
        if (rc == 0) {
            ::fsync(dir->get());
            return target;
        }
        if (errno == EEXIST)
            continue;
        *error = PaperFile::describe(errno);
        return std::nullopt;
    }
}

} // namespace

QString paperTempURL(const QString& finalPath)
{
    return PaperFile::paperTempURL(finalPath);
}

int pdfPageCount(const QString& path)
{
    struct stat st {};
    // lstat keeps a link or a folder from being handed to qpdf.
    if (::lstat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    ProcessRequest request;
    request.program = QStringLiteral("qpdf");
    // After "--" the path is taken as a file name even when it begins with a dash.
    request.arguments = {QStringLiteral("--show-npages"), QStringLiteral("--"), path};
    request.timeout = std::chrono::seconds(60);
    request.outputLimit = 4096;
    const auto result = ProcessRunner::run(request);
    // 3: the document was read with warnings; its count still stands.
    if (!result || result->signal != 0 || result->timedOut || (result->exitCode != 0 && result->exitCode != 3))
        return 0;
    bool ok = false;
    // Trimming drops the line end, so "12\n" gives 12; empty or other text leaves ok false and
    // counts as 0.
    const int pages = QString::fromUtf8(result->standardOutput).trimmed().toInt(&ok);
    return ok && pages > 0 ? pages : 0;
}

std::optional<QString> filePaperPDF(const SeatedDrive& drive, const QString& tempPath, const QString& wantedFinal,
                                    int expectedPages)
{
    const int pages = pdfPageCount(tempPath);
    const QString tempName = PathText::lastComponent(tempPath);
    // The second test matters when expectedPages is 0: an unreadable PDF also counts 0 and would
    // otherwise pass as a match.
    if (pages == expectedPages && pages >= 1) {
        flushFile(tempPath);
        QString chosen = PathText::lastComponent(wantedFinal);
        QString error;
        if (const auto filed = moveUnderFreeName(drive, tempPath, wantedFinal, &chosen, &error))
            return filed;
        TPLog::journal(QStringLiteral("PAPER · ") + chosen + QStringLiteral(" not filed — ") + error);
        // ENOENT means the temporary is already gone, which is all that is wanted here.
        if (::unlink(PathText::native(tempPath).constData()) != 0 && errno != ENOENT)
            TPLog::journal(QStringLiteral("PAPER · temp left at ") + tempName);
        return std::nullopt;
    }
    TPLog::journal(QStringLiteral("PAPER · ") + PathText::lastComponent(wantedFinal)
                   + QStringLiteral(" not filed — the render came out ") + QString::number(pages) + QStringLiteral(" of ")
                   + QString::number(expectedPages) + QStringLiteral(" pages"));
    struct stat st {};
    // A render that left no file adds nothing to the journal; a file that is there but cannot be
    // removed does.
    if (::lstat(PathText::native(tempPath).constData(), &st) == 0 && ::unlink(PathText::native(tempPath).constData()) != 0)
        TPLog::journal(QStringLiteral("PAPER · half-written temp left at ") + tempName);
    return std::nullopt;
}

bool dateStringTupleLess(const std::pair<QDateTime, QString>& a, const std::pair<QDateTime, QString>& b)
{
    return PaperFile::dateStringTupleLess(a, b);
}

} // namespace tolvane
