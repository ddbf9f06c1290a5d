/*
 * Gives a rewrap pass its own folder on a volume and takes such folders away again. Opening makes
 * the folder, then a claim file in it that is locked and names the machine; the object keeps that
 * descriptor, and so the lock, until it is destroyed. Removal and the sweep work from folder
 * descriptors, one level at a time, so that a link put in place of a folder is not entered. The
 * sweep judges a folder by its claim: first the machine named, then whether the lock can be had.
 * Destroying the object frees the lock but leaves the folder, so remove() has to come first.
 */
#include "app/rewrap/RewrapSession.h"

#include "app/base/Ports.h"
#include "foundation/PathText.h"
#include "foundation/UuidText.h"

#include <QSysInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <utility>

namespace tolvane::app {

namespace {

using FileKey = std::pair<dev_t, ino_t>;

// A descriptor closed on every path.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) {
            if (fd >= 0)
                ::close(fd);
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    explicit operator bool() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
};

// A folder below dirfd, never through a link.
Fd openFolderAt(int dirfd, const QString& name)
{
    return Fd(::openat(dirfd, PathText::native(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Follows a link at the root itself, unlike openFolderAt, which opens the levels below it.
Fd openVolume(const QString& volumeRoot)
{
    return Fd(::open(PathText::native(volumeRoot).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// closedir closes the descriptor it was given, so the stream gets a duplicate and dirfd stays open
// for the caller. The duplicate shares its read position with dirfd, so a second listing of the
// same descriptor would not start at the beginning. The names are gathered before the caller
// removes anything, so deletions cannot disturb the reading; a folder that cannot be listed comes
// back as empty.
std::vector<QByteArray> entriesOf(int dirfd)
{
    std::vector<QByteArray> names;
    const int copy = ::dup(dirfd);
    if (copy < 0)
        return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes name below dirfd with everything in it, links as links, keeping
// the files in keep (and so the folders that hold them). True when it is gone.
bool removeTreeAt(int dirfd, const QByteArray& name, const std::set<FileKey>& keep)
{
    // The entry itself is examined, not what a link points to: a link to a folder goes to the
    // plain unlink below and its target stays untouched.
    struct stat st {};
    if (::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        // A kept file answers false, which travels up and stops the folders above it from being
        // removed.
        if (keep.count({st.st_dev, st.st_ino}))
            return false;
        return ::unlinkat(dirfd, name.constData(), 0) == 0 || errno == ENOENT;
    }
    bool all = true;
    {
        Fd folder(::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return false;
        // The call stands before "&& all", so the other entries are still removed after one has
        // failed or been kept.
        for (const QByteArray& entry : entriesOf(folder.fd))
            all = removeTreeAt(folder.fd, entry, keep) && all;
    }
    if (!all)
        return false;
    return ::unlinkat(dirfd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// stat follows links, so a path spelled through a link still gives the key of the real file. A
// path that cannot be read adds no key.
std::set<FileKey> fileKeys(const QStringList& paths)
{
    std::set<FileKey> keys;
    for (const QString& path : paths) {
        struct stat st {};
        if (::stat(PathText::native(path).constData(), &st) == 0)
            keys.insert({st.st_dev, st.st_ino});
    }
    return keys;
}

QByteArray claimText()
{
    return (RewrapSession::machineWord() + u'\n' + QString::number(::getpid()) + u'\n').toUtf8();
}

} // namespace

// Hex keeps line feeds out of the word, so it fits whole into the first line of a claim; the bytes
// "ab" become "6162". When the host name has to stand in for a machine id, renaming the machine
// makes its older claims look foreign.
QString RewrapSession::machineWord()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = QSysInfo::machineHostName().toUtf8();
    return QString::fromLatin1(id.toHex());
}

RewrapSession::RewrapSession(QString volumeRoot, QString folder, int claimFd)
    : volumeRoot_(std::move(volumeRoot)), folder_(std::move(folder)), claimFd_(claimFd)
{
}

RewrapSession::~RewrapSession()
{
    if (claimFd_ >= 0)
        ::close(claimFd_); // lets go of the lock
}

std::unique_ptr<RewrapSession> RewrapSession::open(const SeatedDrive& drive)
{
    const QString& volumeRoot = drive.root();
    auto opened = drive.openFolder(volumeRoot, false);
    if (!opened)
        return nullptr;
    const Fd volume(opened->release());
    const QByteArray parent = PathText::native(parentName);
    // EEXIST is fine for the shared parent, which another run may have made, but not for the
    // session folder below, which has to be new.
    if (::mkdirat(volume.fd, parent.constData(), 0777) != 0 && errno != EEXIST)
        return nullptr;
    const Fd parentFd = openFolderAt(volume.fd, parentName);
    if (!parentFd)
        return nullptr; // not a real folder (a link): nothing is made through it
    const QString name = uuidText(QUuid::createUuid());
    const QByteArray nameBytes = PathText::native(name);
    if (::mkdirat(parentFd.fd, nameBytes.constData(), 0777) != 0)
        return nullptr;
    Fd claim;
    {
        const Fd session = openFolderAt(parentFd.fd, name);
        if (session)
            claim = Fd(::openat(session.fd, PathText::native(claimName).constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    }
    const QByteArray text = claimText();
    // The order matters to a sweep running at the same moment. Until the text is written the claim
    // is empty, and a sweep passes over an empty claim; once the text is there, the lock is
    // already held. Writing first would leave a moment in which this new folder looks like an
    // ended run's. fsync pushes the text to the disk, so that a folder left by a crash can still
    // be recognised as this machine's.
    const bool claimed = claim && ::flock(claim.fd, LOCK_EX | LOCK_NB) == 0
                         && ::write(claim.fd, text.constData(), size_t(text.size())) == text.size()
                         && ::fsync(claim.fd) == 0;
    if (!claimed) {
        // A folder whose claim is missing or empty would be passed over by later sweeps, so it is
        // taken back at once.
        removeTreeAt(parentFd.fd, nameBytes, {});
        ::unlinkat(volume.fd, parent.constData(), AT_REMOVEDIR);
        return nullptr;
    }
    const QString folder = PathText::appending(PathText::appending(volumeRoot, parentName), name);
    // release() hands the locked descriptor over; left in claim, it would be closed on return and
    // the lock lost.
    return std::unique_ptr<RewrapSession>(new RewrapSession(volumeRoot, folder, claim.release()));
}

QString RewrapSession::originalPath(const QString& rel) const
{
    return PathText::appending(PathText::appending(folder_, QStringLiteral("originals")), rel);
}

QString RewrapSession::rewrappedFolder(int takeIndex) const
{
    return PathText::appending(PathText::appending(folder_, QStringLiteral("rewrapped")), QString::number(takeIndex));
}

// The claim stays locked while the folder is emptied, because claimFd_ is open until the object
// goes. When a kept file holds the folder in place, the claim file is removed all the same, so
// later sweeps find a folder without a claim and leave the kept file alone.
bool RewrapSession::remove(const QStringList& keep) const
{
    const Fd volume = openVolume(volumeRoot_);
    if (!volume)
        return false;
    bool gone = false;
    {
        const Fd parentFd = openFolderAt(volume.fd, parentName);
        if (!parentFd)
            return false;
        gone = removeTreeAt(parentFd.fd, PathText::native(PathText::lastComponent(folder_)), fileKeys(keep));
    }
    // Only an empty folder goes: another run's session beside ours keeps it.
    ::unlinkat(volume.fd, PathText::native(parentName).constData(), AT_REMOVEDIR);
    return gone;
}

QStringList RewrapSession::sweep(const QString& volumeRoot, Journal& journal)
{
    QStringList swept;
    const Fd volume = openVolume(volumeRoot);
    if (!volume)
        return swept;
    const Fd parentFd = openFolderAt(volume.fd, parentName);
    if (!parentFd)
        return swept;
    const QString mine = machineWord();
    for (const QByteArray& entry : entriesOf(parentFd.fd)) {
        const QString name = PathText::fromNative(entry);
        {
            const Fd session = openFolderAt(parentFd.fd, name);
            if (!session)
                continue; // a link or a file: not a session of ours
            const Fd claim(::openat(session.fd, PathText::native(claimName).constData(),
                                    O_RDWR | O_NOFOLLOW | O_CLOEXEC));
            if (!claim)
                continue; // nobody can tell whose it is
            char buffer[512];
            const ssize_t got = ::read(claim.fd, buffer, sizeof buffer);
            if (got <= 0)
                continue;
            // The owner is tested before the lock because a lock held on another machine may not
            // be visible here, and getting it would prove nothing.
            const QString owner = QString::fromUtf8(buffer, got).section(u'\n', 0, 0);
            if (owner != mine)
                continue; // another machine's run: it may be alive
            // LOCK_NB answers at once instead of waiting for a live run to end. The lock belongs
            // to the opened file and not to the process, so a session this same process holds open
            // is refused here too.
            if (::flock(claim.fd, LOCK_EX | LOCK_NB) != 0)
                continue; // a live run of this machine holds it
            removeTreeAt(parentFd.fd, entry, {});
        }
        journal.line(QStringLiteral("REWRAP · swept a crashed run's session folder (") + name + u')');
        swept.append(name);
    }
    return swept;
}

void clearRewrapSession(std::unique_ptr<RewrapSession>& session, Journal& journal, const QStringList& keep)
{
    if (!session)
        return;
    // Moved into a local first, so the caller's pointer is empty whatever remove() answers. The
    // lock goes when the local is destroyed, after the removal and the journal line.
    const std::unique_ptr<RewrapSession> gone = std::move(session);
    gone->remove(keep);
    journal.line(QStringLiteral("REWRAP · session folder cleared"));
}

} // namespace tolvane::app
