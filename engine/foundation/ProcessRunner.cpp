#include "foundation/ProcessRunner.h"
#include "foundation/Descriptor.h"

#include "foundation/PathText.h"

#include <QDir>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace tolvane::ProcessRunner {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often shouldStop is asked, and how often the child's state is checked
// when the kernel cannot tell us through a pidfd.
constexpr milliseconds pollTick{50};
// After the child has ended, how long its output may still take to arrive
// (a helper that left the group may hold the pipe open).
constexpr milliseconds drainGrace{5000};
// How long a killed child may take to end. One stuck in the kernel (a
// dying card reader) cannot be reaped now; a background thread waits for it
// so the caller is not held.
constexpr milliseconds killGrace{2000};

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}


struct Pipe {
    Descriptor read;
    Descriptor write;
    int open()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return errno;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return 0;
    }
};

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

bool isExecutableFile(const QString& path)
{
    const QByteArray bytes = PathText::native(path);
    struct stat st {};
    return ::stat(bytes.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(bytes.constData(), X_OK) == 0;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole application. The signal is blocked on this thread while we feed the
// child and any SIGPIPE we caused is taken back before the mask is restored.
class SigpipeShield {
public:
    SigpipeShield()
    {
        sigemptyset(&pipeOnly_);
        sigaddset(&pipeOnly_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
    }
    ~SigpipeShield()
    {
        if (raised_ && !wasPending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeOnly_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeShield(const SigpipeShield&) = delete;
    SigpipeShield& operator=(const SigpipeShield&) = delete;
    void noteRaised() { raised_ = true; }

private:
    sigset_t pipeOnly_;
    sigset_t previous_;
    bool wasPending_ = false;
    bool raised_ = false;
};

// Owns the running child: whatever way run() leaves, the group is killed and
// the child reaped, so no zombie and no orphaned helper stays behind.
class Child {
public:
    Child(pid_t pid, const std::function<void(pid_t)>& onEnding) : pid_(pid), onEnding_(onEnding)
    {
        const long fd = ::syscall(SYS_pidfd_open, pid, 0);
        pidfd_.reset(fd >= 0 ? static_cast<int>(fd) : -1);
    }
    ~Child()
    {
        if (!reaped_) {
            killGroup();
            finish(killGrace);
        }
        announceEnding();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pidfd() const { return pidfd_.get(); }

    // Signals only before the child is reaped: until then its pid (and the
    // group id equal to it) cannot belong to anyone else.
    void killGroup()
    {
        if (reaped_)
            return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL); // in case it moved itself to another group
    }

    // True once the child has ended; it stays a zombie until reap().
    bool hasEnded()
    {
        if (ended_)
            return true;
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
            ended_ = info.si_pid == pid_;
        } else if (errno == ECHILD) {
            ended_ = true; // reaped behind our back (SIGCHLD ignored)
        }
        return ended_;
    }

    // The wait status, or none when it could not be had.
    std::optional<int> reap()
    {
        if (reaped_)
            return std::nullopt;
        announceEnding();
        int status = 0;
        pid_t got;
        do {
            got = ::waitpid(pid_, &status, 0);
        } while (got < 0 && errno == EINTR);
        reaped_ = true;
        ended_ = true;
        if (got != pid_)
            return std::nullopt;
        return status;
    }

    // Reaps the child when it ends within grace; otherwise leaves it to a
    // background reaper and answers none.
    std::optional<int> finish(milliseconds grace)
    {
        const Clock::time_point until = Clock::now() + grace;
        while (!hasEnded() && Clock::now() < until) {
            if (pidfd_.isOpen()) {
                pollfd fd{pidfd_.get(), POLLIN, 0};
                ::poll(&fd, 1, static_cast<int>(std::chrono::duration_cast<milliseconds>(until - Clock::now()).count()) + 1);
            } else {
                ::usleep(10'000);
            }
        }
        if (hasEnded())
            return reap();
        announceEnding();
        reaped_ = true;
        const pid_t pid = pid_;
        std::thread([pid] {
            pthread_setname_np(pthread_self(), "tv-reaper");
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return std::nullopt;
    }

private:
    void announceEnding()
    {
        if (announced_)
            return;
        announced_ = true;
        if (onEnding_)
            onEnding_(pid_);
    }

    pid_t pid_;
    const std::function<void(pid_t)>& onEnding_;
    bool announced_ = false;
    Descriptor pidfd_;
    bool ended_ = false;
    bool reaped_ = false;
};

struct Sink {
    Descriptor* fd;
    QByteArray* kept;
    qint64 limit;
    const std::function<void(const char*, qint64)>* handOver = nullptr;
};

// Reads what is there without blocking; closes the descriptor at end of file.
void drain(Sink& sink)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(sink.fd->get(), buffer, sizeof buffer);
        if (n > 0) {
            if (sink.handOver && *sink.handOver) {
                (*sink.handOver)(buffer, n);
                continue;
            }
            const qint64 room = std::max<qint64>(0, sink.limit - sink.kept->size());
            sink.kept->append(buffer, static_cast<qsizetype>(std::min<qint64>(room, n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        sink.fd->reset(); // end of file, or an error that ends the stream
        return;
    }
}

} // namespace

std::optional<QString> findOnPath(const QString& name)
{
    if (name.isEmpty())
        return std::nullopt;
    if (name.contains(u'/')) {
        const QString path = name.startsWith(u'/') ? name : PathText::appending(QDir::currentPath(), name);
        return isExecutableFile(path) ? std::optional<QString>(PathText::standardized(path)) : std::nullopt;
    }
    QString searchPath = QString::fromLocal8Bit(qgetenv("PATH"));
    if (searchPath.isEmpty())
        searchPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin");
    // Empty and relative entries would make the answer depend on the
    // current folder; they are skipped.
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        if (!folder.startsWith(u'/'))
            continue;
        const QString candidate = PathText::appending(folder, name);
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

Result<ProcessResult> run(const ProcessRequest& request)
{
    if (request.program.isEmpty())
        return fail(QStringLiteral("No program was named to run."), EINVAL);
    const std::optional<QString> path = findOnPath(request.program);
    if (!path)
        return fail(QStringLiteral("The program “%1” was not found.").arg(request.program), ENOENT);

    std::vector<QByteArray> words;
    words.reserve(static_cast<size_t>(request.arguments.size()) + 1);
    words.push_back(PathText::native(request.program));
    for (const QString& argument : request.arguments) {
        if (argument.contains(QChar(u'\0')))
            return fail(QStringLiteral("An argument for “%1” contains a NUL character.").arg(request.program), EINVAL);
        words.push_back(PathText::native(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pipe out, err, in;
    if (const int e = out.open())
        return fail(QStringLiteral("The program “%1” could not be started: %2").arg(request.program, errnoText(e)), e);
    if (!request.mergeStandardError) {
        if (const int e = err.open())
            return fail(QStringLiteral("The program “%1” could not be started: %2").arg(request.program, errnoText(e)), e);
    }
    if (request.standardInput) {
        if (const int e = in.open())
            return fail(QStringLiteral("The program “%1” could not be started: %2").arg(request.program, errnoText(e)), e);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.standardInput)
        posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, request.mergeStandardError ? out.write.get() : err.write.get(),
                                     STDERR_FILENO);
    // Descriptors opened elsewhere without O_CLOEXEC must not reach the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const QByteArray workingDirectory = PathText::native(request.workingDirectory);
    if (!request.workingDirectory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.constData());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a time-out can end the helpers it starts too;
    // and a clean signal state whatever this thread has blocked or ignored.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const QByteArray programPath = PathText::native(*path);
    const int spawnError = ::posix_spawn(&pid, programPath.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends belong to the child now; holding them would keep our
    // reads from ever seeing end of file.
    out.write.reset();
    err.write.reset();
    in.read.reset();
    if (spawnError != 0) {
        return fail(QStringLiteral("The program “%1” could not be started: %2").arg(request.program, errnoText(spawnError)),
                    spawnError);
    }

    Child child(pid, request.onEnding);
    if (request.onStarted)
        request.onStarted(pid);
    ProcessResult result;
    std::optional<SigpipeShield> shield;
    if (request.standardInput)
        shield.emplace();

    Sink sinks[2] = {{&out.read, &result.standardOutput, request.outputLimit, &request.onStandardOutput},
                     {&err.read, &result.standardError, request.outputLimit}};
    for (Sink& sink : sinks) {
        if (sink.fd->isOpen())
            setNonBlocking(sink.fd->get());
    }
    const QByteArray input = request.standardInput.value_or(QByteArray());
    qsizetype inputOffset = 0;
    if (in.write.isOpen()) {
        setNonBlocking(in.write.get());
        if (input.isEmpty())
            in.write.reset();
    }

    const Clock::time_point started = Clock::now();
    bool killed = false;
    Clock::time_point killedAt;
    std::optional<Clock::time_point> drainUntil;

    for (;;) {
        const bool ended = child.hasEnded();
        if (ended && !drainUntil) {
            // Helpers it left running in its group would hold our pipes open.
            child.killGroup();
            in.write.reset();
            drainUntil = Clock::now() + drainGrace;
        }
        if (ended && !out.read.isOpen() && !err.read.isOpen())
            break;
        if (drainUntil && Clock::now() >= *drainUntil)
            break;
        if (killed && !ended && Clock::now() - killedAt >= killGrace)
            break;

        if (!ended && !killed) {
            if (request.timeout.count() > 0 && Clock::now() - started >= request.timeout) {
                result.timedOut = true;
                killed = true;
                killedAt = Clock::now();
                child.killGroup();
            } else if (request.shouldStop && request.shouldStop()) {
                result.stopped = true;
                killed = true;
                killedAt = Clock::now();
                child.killGroup();
            }
        }

        pollfd fds[4];
        nfds_t count = 0;
        int outSlot = -1, errSlot = -1, inSlot = -1;
        if (out.read.isOpen()) {
            outSlot = static_cast<int>(count);
            fds[count++] = {out.read.get(), POLLIN, 0};
        }
        if (err.read.isOpen()) {
            errSlot = static_cast<int>(count);
            fds[count++] = {err.read.get(), POLLIN, 0};
        }
        if (in.write.isOpen()) {
            inSlot = static_cast<int>(count);
            fds[count++] = {in.write.get(), POLLOUT, 0};
        }
        if (!ended && child.pidfd() >= 0)
            fds[count++] = {child.pidfd(), POLLIN, 0};

        milliseconds wait{-1};
        auto shorten = [&wait](milliseconds bound) {
            bound = std::max(bound, milliseconds{0});
            if (wait.count() < 0 || bound < wait)
                wait = bound;
        };
        if (!ended && child.pidfd() < 0)
            shorten(pollTick);
        if (!ended && !killed && request.shouldStop)
            shorten(pollTick);
        if (!ended && !killed && request.timeout.count() > 0)
            shorten(std::chrono::duration_cast<milliseconds>(request.timeout - (Clock::now() - started))
                    + milliseconds{1});
        if (drainUntil)
            shorten(std::chrono::duration_cast<milliseconds>(*drainUntil - Clock::now()) + milliseconds{1});
        if (killed && !ended)
            shorten(std::chrono::duration_cast<milliseconds>(killedAt + killGrace - Clock::now()) + milliseconds{1});

        const int ready = ::poll(fds, count, static_cast<int>(wait.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break; // cannot wait any more: the exit path below kills and reaps
        }
        if (outSlot >= 0 && fds[outSlot].revents != 0)
            drain(sinks[0]);
        if (errSlot >= 0 && fds[errSlot].revents != 0)
            drain(sinks[1]);
        if (inSlot >= 0 && fds[inSlot].revents != 0) {
            if (fds[inSlot].revents & (POLLERR | POLLHUP)) {
                in.write.reset(); // the child stopped reading; the rest is not wanted
            } else {
                const ssize_t n = ::write(in.write.get(), input.constData() + inputOffset,
                                          static_cast<size_t>(std::min<qsizetype>(input.size() - inputOffset, 1 << 16)));
                if (n > 0) {
                    inputOffset += n;
                    if (inputOffset >= input.size())
                        in.write.reset();
                } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    if (errno == EPIPE)
                        shield->noteRaised();
                    in.write.reset();
                }
            }
        }
    }

    child.killGroup();
    const std::optional<int> status = child.finish(killGrace);
    if (status) {
        if (WIFEXITED(*status))
            result.exitCode = WEXITSTATUS(*status);
        else if (WIFSIGNALED(*status))
            result.signal = WTERMSIG(*status);
    } else if (killed) {
        result.signal = SIGKILL; // sent, though the child has not ended yet
    }
    return result;
}

} // namespace tolvane::ProcessRunner
