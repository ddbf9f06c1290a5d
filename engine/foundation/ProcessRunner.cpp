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

// The child's argument vector: the words in the system's encoding, and the
// pointers into them that posix_spawn takes. Filled in place, so the
// pointers stay good for as long as the words.
struct ArgumentVector {
    std::vector<QByteArray> words;
    std::vector<char*> argv;
};

// False when an argument cannot reach the child whole (a NUL would cut it).
bool fillArguments(const ProcessRequest& request, ArgumentVector& into)
{
    into.words.reserve(static_cast<size_t>(request.arguments.size()) + 1);
    into.words.push_back(PathText::native(request.program));
    for (const QString& argument : request.arguments) {
        if (argument.contains(QChar(u'\0')))
            return false;
        into.words.push_back(PathText::native(argument));
    }
    for (QByteArray& word : into.words)
        into.argv.push_back(word.data());
    into.argv.push_back(nullptr);
    return true;
}

// The child's three streams. Standard error has no pipe of its own when it
// is merged into standard output, standard input none when nothing is fed.
struct ChildPipes {
    Pipe out, err, in;
};

// 0, or the errno of the pipe that could not be made.
int openPipes(const ProcessRequest& request, ChildPipes& pipes)
{
    if (const int e = pipes.out.open())
        return e;
    if (!request.mergeStandardError) {
        if (const int e = pipes.err.open())
            return e;
    }
    if (request.standardInput) {
        if (const int e = pipes.in.open())
            return e;
    }
    return 0;
}

// Starts the child on its ends of the pipes; 0, or posix_spawn's error.
// Whichever, our copies of the child's ends are closed on the way out.
int spawnChild(const ProcessRequest& request, const QString& path, ChildPipes& pipes, ArgumentVector& arguments,
               pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (request.standardInput)
        posix_spawn_file_actions_adddup2(&actions, pipes.in.read.get(), STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes.out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, request.mergeStandardError ? pipes.out.write.get() : pipes.err.write.get(),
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

    const QByteArray programPath = PathText::native(path);
    const int spawnError = ::posix_spawn(&pid, programPath.constData(), &actions, &attributes, arguments.argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child's ends belong to the child now; holding them would keep our
    // reads from ever seeing end of file.
    pipes.out.write.reset();
    pipes.err.write.reset();
    pipes.in.read.reset();
    return spawnError;
}

// What the wait for a started child keeps from one look to the next: its
// streams, the input still to give it, and when it was started, killed or
// left to drain.
struct Conversation {
    Conversation(const ProcessRequest& r, ChildPipes& p, Child& c, ProcessResult& res, SigpipeShield* s)
        : request(r), pipes(p), child(c), result(res), shield(s),
          sinks{{&p.out.read, &res.standardOutput, r.outputLimit, &r.onStandardOutput},
                {&p.err.read, &res.standardError, r.outputLimit}}
    {
    }

    const ProcessRequest& request;
    ChildPipes& pipes;
    Child& child;
    ProcessResult& result;
    SigpipeShield* shield; // there whenever standard input is fed
    Sink sinks[2];
    QByteArray input;
    qsizetype inputOffset = 0;
    Clock::time_point started;
    bool killed = false;
    Clock::time_point killedAt;
    std::optional<Clock::time_point> drainUntil;
};

// Our ends of the pipes never block the loop; input with nothing in it is
// ended at once, so the child sees end of file.
void prepareStreams(Conversation& c)
{
    for (Sink& sink : c.sinks) {
        if (sink.fd->isOpen())
            setNonBlocking(sink.fd->get());
    }
    c.input = c.request.standardInput.value_or(QByteArray());
    Descriptor& in = c.pipes.in.write;
    if (in.isOpen()) {
        setNonBlocking(in.get());
        if (c.input.isEmpty())
            in.reset();
    }
}

// True when the wait is over: the child ended and its output is read (or
// has had its grace), or a killed child did not end in time. The first look
// that finds it ended also ends its group and its input.
bool waitIsOver(Conversation& c, bool ended)
{
    if (ended && !c.drainUntil) {
        // Helpers it left running in its group would hold our pipes open.
        c.child.killGroup();
        c.pipes.in.write.reset();
        c.drainUntil = Clock::now() + drainGrace;
    }
    if (ended && !c.pipes.out.read.isOpen() && !c.pipes.err.read.isOpen())
        return true;
    if (c.drainUntil && Clock::now() >= *c.drainUntil)
        return true;
    if (c.killed && !ended && Clock::now() - c.killedAt >= killGrace)
        return true;
    return false;
}

// The time-out and the stop test: either kills the child's whole group, once.
void killWhenDue(Conversation& c, bool ended)
{
    if (ended || c.killed)
        return;
    if (c.request.timeout.count() > 0 && Clock::now() - c.started >= c.request.timeout) {
        c.result.timedOut = true;
        c.killed = true;
        c.killedAt = Clock::now();
        c.child.killGroup();
    } else if (c.request.shouldStop && c.request.shouldStop()) {
        c.result.stopped = true;
        c.killed = true;
        c.killedAt = Clock::now();
        c.child.killGroup();
    }
}

// The descriptors one poll waits on, and where each stream sits among them.
struct PollSet {
    pollfd fds[4];
    nfds_t count = 0;
    int outSlot = -1, errSlot = -1, inSlot = -1;
};

PollSet pollSet(const Conversation& c, bool ended)
{
    PollSet set;
    if (c.pipes.out.read.isOpen()) {
        set.outSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {c.pipes.out.read.get(), POLLIN, 0};
    }
    if (c.pipes.err.read.isOpen()) {
        set.errSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {c.pipes.err.read.get(), POLLIN, 0};
    }
    if (c.pipes.in.write.isOpen()) {
        set.inSlot = static_cast<int>(set.count);
        set.fds[set.count++] = {c.pipes.in.write.get(), POLLOUT, 0};
    }
    if (!ended && c.child.pidfd() >= 0)
        set.fds[set.count++] = {c.child.pidfd(), POLLIN, 0};
    return set;
}

// How long one poll may wait: until the next thing there is to look at
// (the stop test, the time-out, the end of the drain or of the kill's
// grace, or the next look at a child without a pidfd); -1: until a stream
// or the child itself wakes us.
milliseconds pollWait(const Conversation& c, bool ended)
{
    milliseconds wait{-1};
    auto shorten = [&wait](milliseconds bound) {
        bound = std::max(bound, milliseconds{0});
        if (wait.count() < 0 || bound < wait)
            wait = bound;
    };
    if (!ended && c.child.pidfd() < 0)
        shorten(pollTick);
    if (!ended && !c.killed && c.request.shouldStop)
        shorten(pollTick);
    if (!ended && !c.killed && c.request.timeout.count() > 0)
        shorten(std::chrono::duration_cast<milliseconds>(c.request.timeout - (Clock::now() - c.started))
                + milliseconds{1});
    if (c.drainUntil)
        shorten(std::chrono::duration_cast<milliseconds>(*c.drainUntil - Clock::now()) + milliseconds{1});
    if (c.killed && !ended)
        shorten(std::chrono::duration_cast<milliseconds>(c.killedAt + killGrace - Clock::now()) + milliseconds{1});
    return wait;
}

// Gives the child the next piece of its input; its end is closed once all
// of it is given, or once the child stops reading.
void feedInput(Conversation& c, short revents)
{
    Descriptor& in = c.pipes.in.write;
    if (revents & (POLLERR | POLLHUP)) {
        in.reset(); // the child stopped reading; the rest is not wanted
        return;
    }
    const ssize_t n = ::write(in.get(), c.input.constData() + c.inputOffset,
                              static_cast<size_t>(std::min<qsizetype>(c.input.size() - c.inputOffset, 1 << 16)));
    if (n > 0) {
        c.inputOffset += n;
        if (c.inputOffset >= c.input.size())
            in.reset();
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (errno == EPIPE)
            c.shield->noteRaised();
        in.reset();
    }
}

// Reads the child's output and feeds its input until it has ended and said
// all it had to say, the time-out or the stop test killed it, or poll fails.
// Whichever, the child may still be running: the caller kills and reaps it.
void converse(Conversation& c)
{
    c.started = Clock::now();
    for (;;) {
        const bool ended = c.child.hasEnded();
        if (waitIsOver(c, ended))
            break;
        killWhenDue(c, ended);

        PollSet set = pollSet(c, ended);
        const milliseconds wait = pollWait(c, ended);
        const int ready = ::poll(set.fds, set.count, static_cast<int>(wait.count()));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break; // cannot wait any more: the exit path below kills and reaps
        }
        if (set.outSlot >= 0 && set.fds[set.outSlot].revents != 0)
            drain(c.sinks[0]);
        if (set.errSlot >= 0 && set.fds[set.errSlot].revents != 0)
            drain(c.sinks[1]);
        if (set.inSlot >= 0 && set.fds[set.inSlot].revents != 0)
            feedInput(c, set.fds[set.inSlot].revents);
    }
}

// How the child ended: the group is killed in case it has not, and the
// child reaped when it ends within the grace.
void collectEnding(Child& child, bool killed, ProcessResult& result)
{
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

    ArgumentVector arguments;
    if (!fillArguments(request, arguments))
        return fail(QStringLiteral("An argument for “%1” contains a NUL character.").arg(request.program), EINVAL);

    ChildPipes pipes;
    if (const int e = openPipes(request, pipes))
        return fail(QStringLiteral("The program “%1” could not be started: %2").arg(request.program, errnoText(e)), e);

    pid_t pid = -1;
    if (const int spawnError = spawnChild(request, *path, pipes, arguments, pid); spawnError != 0) {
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

    Conversation conversation(request, pipes, child, result, shield ? &*shield : nullptr);
    prepareStreams(conversation);
    converse(conversation);
    collectEnding(child, conversation.killed, result);
    return result;
}

} // namespace tolvane::ProcessRunner
