/*
 * Forks a child that caps its own data size and processor time, runs the body and turns the
 * outcome into an exit code, while the parent polls for its end and puts that end into words. The
 * two sides share nothing but the wait status, so a result the body computes beyond its yes or no
 * stays in the child. The limits are set after the fork and so never bind the test process itself.
 */
#include "ResourceCeiling.h"

#include <QFile>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstring>
#include <exception>
#include <new>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tolvane::fixtures {

namespace {

// These codes are the whole protocol between runChild and runUnderCeiling: a new one needs its own
// case in the parent's switch, or it is reported as an exception.
constexpr int exitPassed = 0;
constexpr int exitChecksFailed = 1;
constexpr int exitOutOfMemory = 2;
constexpr int exitThrew = 3;
constexpr int exitNoLimit = 4;
// Wall-clock time counted from just after the fork, unlike the processor seconds of a Ceiling.
constexpr int backstopSeconds = 300;

// The child's data segment now, in bytes (VmData of /proc/self/status).
std::optional<qint64> dataBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("VmData:"))
            continue;
        bool ok = false;
        // The kernel writes the figure in kB after a tab and padding: "VmData:   2048 kB" leaves
        // "2048" here, and 2048 * 1024 gives 2097152 bytes.
        const qint64 kib = line.mid(7).trimmed().split(' ').value(0).toLongLong(&ok);
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

[[noreturn]] void runChild(const Ceiling& ceiling, const std::function<bool()>& body)
{
    if (ceiling.extraDataBytes) {
        const std::optional<qint64> now = dataBytes();
        if (!now)
            ::_exit(exitNoLimit);
        // The kernel limits the total, not the growth, so what the child inherited is added: 100
        // MiB held and 50 MiB extra make a limit of 150 MiB.
        const rlim_t limit = rlim_t(*now + *ceiling.extraDataBytes);
        const rlimit data{limit, limit};
        if (::setrlimit(RLIMIT_DATA, &data) != 0)
            ::_exit(exitNoLimit);
    }
    if (ceiling.processorSeconds) {
        rusage used{};
        ::getrusage(RUSAGE_SELF, &used);
        // The whole seconds already used count towards the limit, and one more makes up for
        // dropped fractions. With 0 s used and a ceiling of 2, SIGXCPU comes at 3 s and SIGKILL at
        // 4 s.
        const rlim_t limit = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + *ceiling.processorSeconds + 1);
        const rlimit cpu{limit, limit + 1};
        if (::setrlimit(RLIMIT_CPU, &cpu) != 0)
            ::_exit(exitNoLimit);
    }
    int code = exitThrew;
    try {
        code = body() ? exitPassed : exitChecksFailed;
    } catch (const std::bad_alloc&) {
        code = exitOutOfMemory;
    } catch (...) {
        code = exitThrew;
    }
    // No destructors, no atexit handlers: they belong to the parent.
    ::_exit(code);
}

} // namespace

ChildEnd runUnderCeiling(const Ceiling& ceiling, const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return {false, QStringLiteral("fork failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
    // runChild never returns, so only the parent reaches the wait below.
    if (child == 0)
        runChild(ceiling, body);

    // A child that stops making progress (a lock held by another thread at
    // the fork) spends no processor time; the backstop ends it.
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(backstopSeconds);
    for (;;) {
        // WNOHANG gives 0 while the child still runs, which keeps the loop free to check the
        // backstop.
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR)
            return {false, QStringLiteral("waitpid failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)))};
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return {false, QStringLiteral("did not end within %1 s").arg(backstopSeconds)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
        case exitPassed:
            return {true, QStringLiteral("passed")};
        case exitChecksFailed:
            return {false, QStringLiteral("the body's checks failed")};
        case exitOutOfMemory:
            return {false, QStringLiteral("ran out of its memory ceiling (std::bad_alloc)")};
        case exitNoLimit:
            return {false, QStringLiteral("the ceiling could not be set")};
        default:
            return {false, QStringLiteral("threw an exception")};
        }
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (signal == SIGXCPU)
            return {false, QStringLiteral("went over its processor-time ceiling (SIGXCPU)")};
        if (signal == SIGKILL)
            return {false, QStringLiteral("killed (the hard processor-time ceiling, or the system out of memory)")};
        if (signal == SIGABRT)
            return {false, QStringLiteral("aborted (an allocation over the memory ceiling ends Qt this way)")};
        if (signal == SIGSEGV)
            return {false, QStringLiteral("crashed (SIGSEGV, e.g. its stack overflowed)")};
        return {false, QStringLiteral("ended by signal %1").arg(signal)};
    }
    // Without WUNTRACED, waitpid reports only exits and deaths by signal, so this is just a
    // fallback.
    return {false, QStringLiteral("ended in an unknown way")};
}

} // namespace tolvane::fixtures
