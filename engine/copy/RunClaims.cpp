#include "copy/RunClaims.h"

#include "foundation/AtomicFile.h"
#include "foundation/PathText.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"

#include <QByteArray>
#include <QDir>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

const QString claimSuffix = QStringLiteral(".claim");

QByteArray nat(const QString& path)
{
    return PathText::native(path);
}

// The registry must be this user's own folder: one that anybody else could
// have made, or a link, is not trusted with the question who is alive.
bool ownFolder(const QString& path)
{
    if (::mkdir(nat(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    return ::lstat(nat(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

std::optional<QByteArray> readAll(int fd)
{
    QByteArray out;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return out;
        out.append(buffer, n);
    }
}

int lockNow(int fd, int how)
{
    int rc;
    do {
        rc = ::flock(fd, how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

std::vector<QString> names(const QString& folder)
{
    std::vector<QString> out;
    DIR* dir = ::opendir(nat(folder).constData());
    if (!dir)
        return out;
    while (struct dirent* e = ::readdir(dir)) {
        const QString name = PathText::fromNative(QByteArray(e->d_name));
        if (name.endsWith(claimSuffix))
            out.push_back(name);
    }
    ::closedir(dir);
    return out;
}

} // namespace

RunClaims::RunClaims(QString registry, QString path, int fd)
    : registry_(std::move(registry)), path_(std::move(path)), fd_(fd)
{
}

RunClaims::~RunClaims()
{
    // The file goes before the lock: no other run ever meets it unlocked
    // while this run still counts it as its own.
    ::unlink(nat(path_).constData());
    ::close(fd_);
}

QString RunClaims::defaultRegistry()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')))
        return PathText::appending(runtime, QStringLiteral("tolvane-runs"));
    return PathText::appending(QDir::tempPath(), QStringLiteral("tolvane-runs-") + QString::number(::getuid()));
}

QString RunClaims::folderKey(const QString& folder)
{
    return TextRules::nameKey(PathText::resolvingSymlinks(folder));
}

std::unique_ptr<RunClaims> RunClaims::claim(const QString& registry, const std::vector<QString>& folders)
{
    if (registry.isEmpty() || !ownFolder(registry))
        return nullptr;
    // Paths hold any byte but NUL, so NUL ends each one. The folders are
    // kept as named (links resolved) so a later launch can still find them
    // once this run has ended without tidying up; readers compare keys.
    QByteArray body;
    for (const QString& folder : folders) {
        body += PathText::resolvingSymlinks(folder).toUtf8();
        body += '\0';
    }
    // Written and locked under a hidden name first, so no run ever reads a
    // claim that is not complete, nor finds one unlocked that is alive.
    const QString id = uuidText(QUuid::createUuid());
    const QString hidden = PathText::appending(registry, QStringLiteral(".") + id + claimSuffix);
    const QString path = PathText::appending(registry, id + claimSuffix);
    const int fd = ::open(nat(hidden).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (lockNow(fd, LOCK_EX) != 0 || !AtomicFile::writeAll(fd, body)
        || ::rename(nat(hidden).constData(), nat(path).constData()) != 0) {
        ::unlink(nat(hidden).constData());
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<RunClaims> claims(new RunClaims(registry, path, fd));
    claims->refresh();
    return claims;
}

void RunClaims::refresh()
{
    others_.clear();
    everything_ = false;
    const QString own = PathText::lastComponent(path_);
    for (const QString& name : names(registry_)) {
        if (name == own)
            continue;
        const QString path = PathText::appending(registry_, name);
        const int fd = ::open(nat(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) // gone meanwhile: that run just ended
                everything_ = true;
            continue;
        }
        const int locked = lockNow(fd, LOCK_SH);
        if (locked == 0) {
            // Nobody holds it: what is left of a run that ended without
            // tidying up (killed, or its machine lost power).
            ::unlink(nat(path).constData());
            ::close(fd);
            continue;
        }
        if (locked != EWOULDBLOCK) {
            everything_ = true;
            ::close(fd);
            continue;
        }
        if (name.startsWith(QLatin1Char('.'))) {
            // Still being written; that run reads this registry only once
            // its claim is complete, and writes nothing before.
            ::close(fd);
            continue;
        }
        const auto body = readAll(fd);
        ::close(fd);
        if (!body) {
            everything_ = true;
            continue;
        }
        for (const QByteArray& folder : body->split('\0')) {
            if (folder.startsWith('/'))
                others_.insert(TextRules::nameKey(QString::fromUtf8(folder)));
        }
    }
}

std::vector<RunClaims::EndedRun> RunClaims::takeEnded(const QString& registry)
{
    std::vector<EndedRun> out;
    struct stat dir {};
    if (registry.isEmpty() || ::lstat(nat(registry).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode)
        || dir.st_uid != ::getuid())
        return out;
    for (const QString& name : names(registry)) {
        if (name.startsWith(QLatin1Char('.')))
            continue; // still being written, so its run is alive
        const QString path = PathText::appending(registry, name);
        const int fd = ::open(nat(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || lockNow(fd, LOCK_EX) != 0) {
            ::close(fd); // a live run holds it
            continue;
        }
        const auto body = readAll(fd);
        ::unlink(nat(path).constData());
        ::close(fd);
        if (!body)
            continue;
        EndedRun run;
        run.claimed = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
        for (const QByteArray& folder : body->split('\0')) {
            if (folder.startsWith('/'))
                run.folders.push_back(QString::fromUtf8(folder));
        }
        out.push_back(std::move(run));
    }
    std::stable_sort(out.begin(), out.end(), [](const EndedRun& a, const EndedRun& b) { return a.claimed < b.claimed; });
    return out;
}

bool RunClaims::claimedByOther(const QString& folder) const
{
    return everything_ || others_.contains(folderKey(folder));
}

} // namespace tolvane
