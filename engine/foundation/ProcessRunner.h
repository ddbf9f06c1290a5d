#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

#include <sys/types.h>

namespace tolvane {

// One child program: an argument vector (never a shell string), optional
// standard input, a time-out and a stop test. The child is killed (its whole
// process group) when the time-out passes, when shouldStop answers true, and
// on every early exit path; no descriptor of ours leaks into it.
struct ProcessRequest {
    QString program;             // absolute path, or a name looked up on PATH
    QStringList arguments;
    std::optional<QByteArray> standardInput;
    QString workingDirectory;    // empty: inherit
    std::chrono::milliseconds timeout{0}; // 0: no time-out
    std::function<bool()> shouldStop;     // polled while the child runs
    qint64 outputLimit = 64LL << 20;      // bytes kept of each stream; the rest is read and dropped
    bool mergeStandardError = false;      // standard error into standard output
    // When set, standard output is handed here as it arrives, in order, and
    // not kept in the result: a child that streams more than anyone should
    // hold (decoded sound) is read piece by piece.
    std::function<void(const char* data, qint64 size)> onStandardOutput;
    // Called with the child's id right after it started, and once more with
    // the same id just before it is reaped: between the two the id cannot
    // belong to any other process, so a registry that signals children holds
    // it only then. A child that never started is never announced.
    std::function<void(pid_t pid)> onStarted;
    std::function<void(pid_t pid)> onEnding;
};

struct ProcessResult {
    int exitCode = -1;      // valid when exited normally
    int signal = 0;         // the signal that ended the child, 0 when it exited
    bool timedOut = false;
    bool stopped = false;   // shouldStop ended it
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return signal == 0 && !timedOut && !stopped && exitCode == 0; }
};

namespace ProcessRunner {

// Fails only when the program cannot be started; a child that runs and fails
// is a result with its exit code.
Result<ProcessResult> run(const ProcessRequest& request);

// The absolute path of a program found on PATH, or none.
std::optional<QString> findOnPath(const QString& name);

} // namespace ProcessRunner

} // namespace tolvane
