/*
 * Runs a FUSE program as a child process on a mount point, steers it with signals and reads its
 * answers from a status file. The constructor spawns it and waits until it has reported and the
 * folder is a FUSE mount. SIGUSR1 then makes it hang, SIGUSR2 lets it go and SIGTERM ends it. A
 * signal only asks, so hang() and release() poll the status file until the change shows. pid_ goes
 * back to -1 once the child is reaped, and unmount() clears mounted_ first, so a second call does
 * nothing.
 */
#include "HangableDrive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <linux/magic.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn so that the child gets this process's environment.
extern char** environ;

using namespace std::chrono_literals;

namespace tolvane::fixtures {

namespace {

// The path is fixed when this is compiled; an empty one is reported by unavailable() as not built.
const QString program = QStringLiteral(TOLVANE_HANGFS);

bool isFuseMount(const QString& path)
{
    struct statfs sf {};
    // A folder with nothing mounted on it reports the type of the file system it lies on, so on an
    // ordinary disk this turns true only once the mount is in place.
    return ::statfs(QFile::encodeName(path).constData(), &sf) == 0 && quint64(sf.f_type) == FUSE_SUPER_MAGIC;
}

// Waits for a condition, in short slices, within the bound.
template <typename Pred>
bool waitUntil(Pred done, std::chrono::milliseconds bound)
{
    // The steady clock keeps the bound right when the system time is changed.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // One last look after the deadline counts a condition that came true during the final
        // sleep. The condition can run many times and may have effects of its own: some callers
        // below reap the child or try to unmount in it.
        if (std::chrono::steady_clock::now() >= until)
            return done();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

QString HangableDrive::unavailable()
{
    if (::geteuid() != 0)
        return QStringLiteral("needs root to mount a FUSE drive");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        return QStringLiteral("this kernel has no FUSE (no /dev/fuse)");
    if (program.isEmpty() || !QFileInfo(program).isExecutable())
        return QStringLiteral("tolvane-hangfs was not built (libfuse3-dev is missing: scripts/install-deps)");
    return {};
}

HangableDrive::HangableDrive(const QString& mountPoint)
    : mountPoint_(QDir::cleanPath(QDir(mountPoint).absolutePath()))
    , backing_(mountPoint_ + QStringLiteral(".backing"))
    , statusPath_(mountPoint_ + QStringLiteral(".status"))
{
    // mounted_ stays false and pid_ stays -1 on this way out, so hang(), release() and unmount()
    // do nothing.
    if (failure_ = unavailable(); !failure_.isEmpty())
        return;
    QDir().mkpath(mountPoint_);
    QDir().mkpath(backing_);
    // A status file left by an earlier drive here could be taken for this program's answer before
    // it has written its own.
    QFile::remove(statusPath_);

    // These four arrays own the characters argv points to, so they must live until posix_spawn has
    // returned.
    const QByteArray programPath = QFile::encodeName(program);
    const QByteArray statusFile = QFile::encodeName(statusPath_);
    const QByteArray backing = QFile::encodeName(backing_);
    const QByteArray at = QFile::encodeName(mountPoint_);
    char statusFlag[] = "--status";
    char* argv[] = {const_cast<char*>(programPath.constData()), statusFlag, const_cast<char*>(statusFile.constData()),
                    const_cast<char*>(backing.constData()), const_cast<char*>(at.constData()), nullptr};
    // The program answers its signals whatever the test thread blocks or ignores.
    posix_spawnattr_t attr;
    ::posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t control;
    ::sigemptyset(&none);
    ::sigemptyset(&control);
    // Ignored signals stay ignored across an exec, while caught ones go back to their default,
    // hence the explicit reset.
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        ::sigaddset(&control, sig);
    ::posix_spawnattr_setsigmask(&attr, &none);
    ::posix_spawnattr_setsigdefault(&attr, &control);
    ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns the error number itself, so the message below is made from the return
    // value and not from errno.
    const int spawned = ::posix_spawn(&pid_, programPath.constData(), nullptr, &attr, argv, environ);
    ::posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        // After a failed spawn the content of pid_ is unspecified; -1 keeps later kill and waitpid
        // calls away from it.
        pid_ = -1;
        failure_ = QStringLiteral("cannot start tolvane-hangfs: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
        return;
    }
    // Mounted once the program has said so and the folder is a FUSE mount.
    const bool ready = waitUntil(
        [&] { return !programRunning() || (status().known && isFuseMount(mountPoint_)); }, 10000ms);
    // ready is also true when the program has exited early, so it is looked at once more.
    if (!ready || !programRunning()) {
        failure_ = QStringLiteral("tolvane-hangfs could not mount %1").arg(mountPoint_);
        mounted_ = true; // so that unmount() clears whatever it left
        unmount();
        return;
    }
    mounted_ = true;
}

HangableDrive::~HangableDrive()
{
    unmount();
}

bool HangableDrive::programRunning()
{
    if (pid_ <= 0)
        return false;
    int code = 0;
    // waitpid gives 0 while the child runs and its pid once it has ended, which also reaps it. The
    // kernel may then give the number to another process, so it is forgotten at once.
    if (::waitpid(pid_, &code, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

HangableDrive::Status HangableDrive::status() const
{
    Status out;
    QFile f(statusPath_);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    // The lines "hung 1" and "held 3" give known, hung and a held of 3. Without a hung line known
    // stays false, and lines of another shape are passed over.
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "hung") {
            out.known = true;
            out.hung = words[1] == "1";
        } else if (words.size() == 2 && words[0] == "held") {
            out.held = words[1].toInt();
        }
    }
    return out;
}

bool HangableDrive::waitForHung(bool hung) const
{
    return waitUntil([&] { return status().hung == hung; }, 5000ms);
}

bool HangableDrive::hang()
{
    // The check on pid_ must come before kill: a pid of -1 would send the signal to every process
    // this one may signal, and the tests run as root.
    return mounted_ && pid_ > 0 && ::kill(pid_, SIGUSR1) == 0 && waitForHung(true);
}

bool HangableDrive::release()
{
    return mounted_ && pid_ > 0 && ::kill(pid_, SIGUSR2) == 0 && waitForHung(false);
}

int HangableDrive::heldCalls() const
{
    return status().held;
}

bool HangableDrive::waitForHeld(int count, std::chrono::milliseconds bound) const
{
    return waitUntil([&] { return heldCalls() >= count; }, bound);
}

qint64 HangableDrive::bytesReadBack(const QString& relative) const
{
    struct stat st {};
    // Looked up in the backing folder, which does not go through the drive and so works while it
    // hangs. lstat takes a symbolic link itself, not its target.
    if (::lstat(QFile::encodeName(backing_ + u'/' + relative).constData(), &st) != 0)
        return -1;
    QFile f(statusPath_);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inode = QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // "readback 1234 4096" gives 4096 for the file whose inode is 1234; a file without such a
        // line has 0.
        if (words.size() == 3 && words[0] == "readback" && words[1] == inode)
            return words[2].toLongLong();
    }
    return 0;
}

void HangableDrive::unmount()
{
    if (!mounted_)
        return;
    mounted_ = false;
    const QByteArray at = QFile::encodeName(mountPoint_);
    if (pid_ > 0) {
        ::kill(pid_, SIGUSR2);
        // A plain unmount once the calls let go have closed their files: the
        // kernel ends the connection and the program leaves on its own.
        bool unmounted = false;
        waitUntil(
            [&] {
                // The program leaving by itself ends the wait too, with unmounted still false.
                if (!programRunning())
                    return true;
                unmounted = ::umount2(at.constData(), 0) == 0;
                // EBUSY means something on the drive is still in use, so it is tried again for up
                // to 5 s. Any other error ends the wait at once.
                return unmounted || errno != EBUSY;
            },
            5000ms);
        if (unmounted)
            waitUntil([&] { return !programRunning(); }, 10000ms);
        // Files still open on it (a test that failed half-way): the program
        // lets go of everything, unmounts lazily and exits.
        if (programRunning()) {
            ::kill(pid_, SIGTERM);
            // SIGKILL is the last resort after 10 s; the waitpid after it blocks until the child
            // is reaped, so no zombie is left.
            if (!waitUntil([&] { return !programRunning(); }, 10000ms)) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
        }
    }
    // Whatever a program that was killed left behind (not mounted: EINVAL).
    ::umount2(at.constData(), MNT_DETACH);
}

} // namespace tolvane::fixtures
