/*
 * Runs real child processes and checks what comes back: output, exit code or signal, and whether a
 * time limit or the caller ended the run. Most tests build a request, often through shell(), and
 * pass it to runOk(), which expects the run itself to work; how the child ended is then read from
 * the result. Tests that expect no child to start call ProcessRunner::run directly. Those that
 * leave helpers behind print the helper's process id, so that becomesGone() can watch it
 * disappear.
 */
#include "foundation/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// The script travels as one argument after -c, so only sh interprets it.
ProcessRequest shell(const QString& script)
{
    ProcessRequest request;
    request.program = QStringLiteral("sh");
    request.arguments = {QStringLiteral("-c"), script};
    return request;
}

// A child that fails still counts as a run that worked, so exit code 3 passes here. If the run
// itself fails, the test is marked failed but goes on with an empty result, as a function that
// returns a value cannot use ASSERT.
ProcessResult runOk(const ProcessRequest& request)
{
    Result<ProcessResult> result = ProcessRunner::run(request);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message.toStdString());
    return result ? *result : ProcessResult{};
}

// A process that is gone or only a zombie waiting for its reaper.
bool isGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may itself contain spaces or a ")", so the search
    // starts from the end. The state letter is two places further: in "42 (sh) Z 1" the bracket is
    // at 6 and the Z at 8.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// Looks up to 200 times with 10 ms between, so it gives up after about two seconds.
bool becomesGone(qint64 pid)
{
    // A killed process leaves /proc shortly after SIGKILL is delivered.
    for (int i = 0; i < 200; ++i) {
        if (isGone(pid))
            return true;
        ::usleep(10'000);
    }
    return false;
}

} // namespace

TEST(ProcessRunner, ExitCodesAndSignals)
{
    const std::pair<const char*, int> cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}};
    for (const auto& [script, code] : cases) {
        const ProcessResult result = runOk(shell(QString::fromLatin1(script)));
        EXPECT_EQ(result.exitCode, code) << script;
        EXPECT_EQ(result.signal, 0);
        EXPECT_EQ(result.succeeded(), code == 0);
    }
    // $$ is the shell's own process id, so the shell dies by the signal and does not exit with a
    // code.
    const ProcessResult killed = runOk(shell(QStringLiteral("kill -TERM $$")));
    EXPECT_EQ(killed.signal, SIGTERM);
    EXPECT_FALSE(killed.succeeded());
}

TEST(ProcessRunner, ArgumentsAreNeverShellText)
{
    ProcessRequest request;
    request.program = QStringLiteral("printf");
    // printf repeats its format for every argument left, so each comes back followed by "|". That
    // shows both that nothing was expanded and that "a b" stayed one argument.
    request.arguments = {QStringLiteral("%s|"), QStringLiteral("a b"), QStringLiteral("$(id)"), QStringLiteral("*"),
                         QString::fromUtf8("\u00e9t\u00e9")};
    EXPECT_EQ(runOk(request).standardOutput, QByteArray("a b|$(id)|*|\xC3\xA9t\xC3\xA9|"));

    // Program arguments are C strings and would end at the NUL, so the run is refused rather than
    // started with a shortened argument.
    request.arguments = {QStringLiteral("a") + QChar(u'\0')};
    EXPECT_FALSE(ProcessRunner::run(request).has_value());
}

TEST(ProcessRunner, LargeOutputOnBothStreamsDoesNotStall)
{
    // Each stream well beyond a pipe's buffer, written in turn: reading only
    // one stream at a time would leave the child blocked for ever.
    const ProcessResult result =
        runOk(shell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' o; head -c 2000000 /dev/zero | tr '\\0' e >&2; "
                                   "head -c 1500000 /dev/zero | tr '\\0' O")));
    EXPECT_TRUE(result.succeeded());
    // The first and last parts together, 3,000,000 and 1,500,000 bytes. The last uses a capital O
    // so that it can be told from the first in the count below.
    EXPECT_EQ(result.standardOutput.size(), 4'500'000);
    EXPECT_EQ(result.standardError.size(), 2'000'000);
    EXPECT_EQ(result.standardOutput.count('o'), 3'000'000);
    EXPECT_EQ(result.standardError.count('e'), 2'000'000);
}

TEST(ProcessRunner, StandardInputIsFedWhileOutputIsRead)
{
    // cat writes while it reads, so feeding all the input before reading any output would block
    // both sides once the pipes are full. The pattern repeats every 251 bytes, which does not
    // divide the usual block sizes, so a lost or swapped block shows up in the comparison.
    QByteArray input(5 * 1024 * 1024 + 7, Qt::Uninitialized);
    for (qsizetype i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i * 131 % 251);
    ProcessRequest request;
    request.program = QStringLiteral("cat");
    request.standardInput = input;
    const ProcessResult result = runOk(request);
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, input);

    // A child that reads nothing must not hurt us (no SIGPIPE, no stall).
    ProcessRequest deaf = shell(QStringLiteral("exec 0<&-; echo done"));
    deaf.standardInput = input;
    const ProcessResult ignored = runOk(deaf);
    EXPECT_EQ(ignored.standardOutput, QByteArray("done\n"));

    // Without input the child reads end of file at once.
    EXPECT_EQ(runOk(shell(QStringLiteral("wc -c"))).standardOutput.trimmed(), QByteArray("0"));
}

TEST(ProcessRunner, MergedStreamsAndOutputLimit)
{
    ProcessRequest merged = shell(QStringLiteral("echo out; echo err >&2"));
    merged.mergeStandardError = true;
    const ProcessResult both = runOk(merged);
    // Both streams share one pipe and the two commands run one after the other, so the order is
    // certain.
    EXPECT_EQ(both.standardOutput, QByteArray("out\nerr\n"));
    EXPECT_TRUE(both.standardError.isEmpty());

    ProcessRequest limited = shell(QStringLiteral("head -c 1000000 /dev/zero; echo tail"));
    // The limit bounds what is kept, not what the child may write: of 1,000,005 bytes, 1000
    // remain.
    limited.outputLimit = 1000;
    const ProcessResult cut = runOk(limited);
    EXPECT_TRUE(cut.succeeded()); // the rest was read, so the child was never blocked or broken
    EXPECT_EQ(cut.standardOutput.size(), 1000);
}

TEST(ProcessRunner, WorkingDirectory)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ProcessRequest request;
    request.program = QStringLiteral("pwd");
    request.workingDirectory = dir.path();
    EXPECT_EQ(runOk(request).standardOutput.trimmed(), QFile::encodeName(dir.path()));

    // A folder that cannot be entered is an error of the run, not an exit code of the child.
    request.workingDirectory = dir.path() + QStringLiteral("/missing");
    EXPECT_FALSE(ProcessRunner::run(request).has_value());
}

TEST(ProcessRunner, TimeOutKillsTheWholeGroup)
{
    const auto started = std::chrono::steady_clock::now();
    // The first sleep goes to the background and its id is printed at once; the second keeps the
    // shell itself alive past the time limit. Killing only the shell would leave the first one
    // running with the output pipe open.
    ProcessRequest request = shell(QStringLiteral("sleep 30 & echo $!; sleep 30"));
    request.timeout = 300ms;
    const ProcessResult result = runOk(request);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_FALSE(result.succeeded());
    // Far below the sleeps' 30 seconds: the helpers holding the pipe died too.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    const qint64 grandchild = result.standardOutput.trimmed().toLongLong();
    // Text that is not a number turns into 0, and there is no /proc/0, so without this check
    // becomesGone() would report success for no process at all.
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(becomesGone(grandchild));
}

TEST(ProcessRunner, HelpersLeftBehindDoNotHoldTheRun)
{
    // The child ends at once but leaves a helper that keeps our pipe open.
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runOk(shell(QStringLiteral("sleep 30 & echo $!")));
    EXPECT_TRUE(result.succeeded());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    const qint64 helper = result.standardOutput.trimmed().toLongLong();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(becomesGone(helper));
}

TEST(ProcessRunner, ShouldStopEndsTheChild)
{
    std::atomic<int> asked{0};
    ProcessRequest request;
    request.program = QStringLiteral("sleep");
    request.arguments = {QStringLiteral("30")};
    // Answers no twice and yes from the third time on, so the run has to keep asking while the
    // child is silent.
    request.shouldStop = [&asked] { return ++asked >= 3; };
    const auto started = std::chrono::steady_clock::now();
    const ProcessResult result = runOk(request);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_GE(asked.load(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(ProcessRunner, MissingProgramIsAnError)
{
    // A name to look up, a full path and an empty name all have to fail as an error with a
    // message, not as a child that exits with a code.
    for (const QString& program : {QStringLiteral("tolvane-no-such-program"), QStringLiteral("/no/such/program"),
                                   QString()}) {
        ProcessRequest request;
        request.program = program;
        const Result<ProcessResult> result = ProcessRunner::run(request);
        ASSERT_FALSE(result.has_value()) << program.toStdString();
        EXPECT_FALSE(result.error().message.isEmpty());
    }
}

TEST(ProcessRunner, InheritedDescriptorsDoNotReachTheChild)
{
    // Opened the careless way (no O_CLOEXEC), at a number nobody else uses.
    const int plain = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(plain, 0);
    // Gives the lowest free number from 200 up, and the copy is never close-on-exec. It stays open
    // until after the run, otherwise there would be nothing to inherit.
    const int leaked = ::fcntl(plain, F_DUPFD, 200);
    ::close(plain);
    ASSERT_GE(leaked, 200);

    ProcessRequest request;
    request.program = QStringLiteral("ls");
    request.arguments = {QStringLiteral("/proc/self/fd")};
    const ProcessResult result = runOk(request);
    ::close(leaked);
    ASSERT_TRUE(result.succeeded());
    const QList<QByteArray> fds = result.standardOutput.split('\n');
    EXPECT_TRUE(fds.contains("0") && fds.contains("1") && fds.contains("2"));
    EXPECT_FALSE(fds.contains(QByteArray::number(leaked))) << result.standardOutput.toStdString();
    // Number 3 is allowed because ls opens the folder it is listing. The empty piece after the
    // last newline converts to 0 and passes.
    for (const QByteArray& fd : fds)
        EXPECT_LE(fd.toInt(), 3) << "descriptor " << fd.toStdString() << " reached the child";
}

TEST(ProcessRunner, FindOnPath)
{
    const std::optional<QString> sh = ProcessRunner::findOnPath(QStringLiteral("sh"));
    ASSERT_TRUE(sh.has_value());
    EXPECT_TRUE(sh->startsWith(u'/'));
    EXPECT_TRUE(sh->endsWith(QStringLiteral("/sh")));
    // A full path is not searched for but checked where it is, and comes back unchanged.
    EXPECT_EQ(ProcessRunner::findOnPath(*sh), *sh);
    EXPECT_FALSE(ProcessRunner::findOnPath(QStringLiteral("tolvane-no-such-program")).has_value());
    EXPECT_FALSE(ProcessRunner::findOnPath(QStringLiteral("/etc/passwd")).has_value()); // not executable
    EXPECT_FALSE(ProcessRunner::findOnPath(QStringLiteral("/usr/bin")).has_value());    // a folder
    EXPECT_FALSE(ProcessRunner::findOnPath(QString()).has_value());
}
