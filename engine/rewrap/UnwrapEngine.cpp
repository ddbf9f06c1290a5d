#include "rewrap/UnwrapEngine.h"

#include "foundation/AtomicFile.h"
#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"
#include "foundation/UuidText.h"

#include <QDir>
#include <QFile>

#include <signal.h>

#include <algorithm>
#include <mutex>

namespace tolvane {

namespace {

// The rewrap's children, entered while each runs. The flag and the list
// change only under the lock, so no child joins the list between a STOP
// setting the flag and its sweep.
struct Registry {
    std::mutex lock;
    bool stopped = false;
    std::vector<pid_t> running;
};

Registry& registry()
{
    static Registry shared;
    return shared;
}

const QString stoppedText = QStringLiteral("stopped by user");

int statusOf(const ProcessResult& result)
{
    return result.signal != 0 ? result.signal : result.exitCode;
}

// Enters the child as it starts; one that started after a STOP's sweep is
// ended at once, so it cannot outlive the STOP.
ProcessRequest registeredRequest(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.outputLimit = 256LL << 20; // one line per packet of a long movie
    request.onStarted = [](pid_t pid) {
        if (!UnwrapEngine::registerProcess(pid))
            ::kill(-pid, SIGTERM);
    };
    request.onEnding = [](pid_t pid) { UnwrapEngine::unregisterProcess(pid); };
    return request;
}

} // namespace

std::optional<UnwrapEngine> UnwrapEngine::make()
{
    if (auto programs = FFmpegTools::locate())
        return UnwrapEngine(*programs);
    return std::nullopt;
}

UnwrapEngine::UnwrapEngine(FFmpegPrograms programs) : programs_(std::move(programs)) {}

bool UnwrapEngine::isStopped()
{
    std::lock_guard guard(registry().lock);
    return registry().stopped;
}

void UnwrapEngine::stopAll()
{
    std::lock_guard guard(registry().lock);
    registry().stopped = true;
    // Each listed id is a started child not yet reaped (it leaves the list
    // before it is waited for), so it cannot name anyone else's process. An
    // id of 0 or below would signal our own group or every process.
    for (const pid_t pid : registry().running) {
        if (pid <= 0)
            continue;
        ::kill(-pid, SIGTERM); // its own group: whatever it started ends too
    }
}

void UnwrapEngine::resetStop()
{
    std::lock_guard guard(registry().lock);
    registry().stopped = false;
}

bool UnwrapEngine::registerProcess(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::lock_guard guard(registry().lock);
    if (registry().stopped)
        return false;
    auto& list = registry().running;
    if (std::find(list.begin(), list.end(), pid) == list.end())
        list.push_back(pid);
    return true;
}

void UnwrapEngine::unregisterProcess(pid_t pid)
{
    std::lock_guard guard(registry().lock);
    auto& list = registry().running;
    list.erase(std::remove(list.begin(), list.end(), pid), list.end());
}

std::vector<pid_t> UnwrapEngine::registeredProcesses()
{
    std::lock_guard guard(registry().lock);
    return registry().running;
}

UnwrapEngine::ToolResult UnwrapEngine::runTool(const QString& program, const QStringList& arguments)
{
    if (isStopped())
        return {-1, {}, stoppedText};
    const auto result = ProcessRunner::run(registeredRequest(program, arguments));
    if (!result)
        return {-1, {}, result.error().message};
    return {statusOf(*result), QString::fromUtf8(result->standardOutput), QString::fromUtf8(result->standardError)};
}

UnwrapEngine::FFmpegResult UnwrapEngine::runStreaming(const QString& program, const QStringList& arguments,
                                                      const std::function<void(const char*, qint64)>& onOutput)
{
    if (isStopped())
        return {-1, stoppedText};
    ProcessRequest request = registeredRequest(program, arguments);
    request.onStandardOutput = onOutput;
    const auto result = ProcessRunner::run(request);
    if (!result)
        return {-1, result.error().message};
    return {statusOf(*result), QString::fromUtf8(result->standardError)};
}

UnwrapEngine::FFmpegResult UnwrapEngine::runFFmpeg(const QString& program, const QStringList& arguments,
                                                   const std::function<void(const QString&)>& onLine)
{
    QByteArray pending;
    const auto hand = [&](const QByteArray& bytes) {
        if (onLine)
            onLine(QString::fromUtf8(bytes).trimmed());
    };
    const FFmpegResult result = runStreaming(program, arguments, [&](const char* data, qint64 size) {
        pending.append(data, qsizetype(size));
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            hand(pending.left(newline));
            pending.remove(0, newline + 1);
        }
    });
    if (!pending.trimmed().isEmpty())
        hand(pending);
    return result;
}

void UnwrapEngine::Input::cleanUp() const
{
    if (!listFile.isEmpty())
        QFile::remove(listFile);
}

bool UnwrapEngine::isJoinablePath(const QString& path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == u'|' || u == 0x2028 || u == 0x2029)
            return false;
    }
    return true;
}

QStringList UnwrapEngine::fileInput(const QString& path)
{
    // ffmpeg takes its input only after "-i"; ffprobe takes either form.
    QStringList arguments = MediaInput::fileArguments(path);
    arguments.insert(arguments.size() - 1, QStringLiteral("-i"));
    return arguments;
}

QString UnwrapEngine::concatListText(const QStringList& parts)
{
    // Every part is still read only with a camera container's demuxer: a
    // part that is itself a list never reads the files it names.
    QStringList lines{QStringLiteral("ffconcat version 1.0")};
    for (const QString& part : parts) {
        QString quoted = MediaInput::fileUrl(part);
        quoted.replace(u'\'', QStringLiteral("'\\''"));
        lines << QStringLiteral("file '") + quoted + u'\'';
        lines << QStringLiteral("option format_whitelist ") + MediaInput::containerFormats();
    }
    return lines.join(u'\n');
}

Result<UnwrapEngine::Input> UnwrapEngine::inputArguments(const LogicalClip& clip)
{
    if (clip.parts.isEmpty())
        return fail(QStringLiteral("The take has no parts."));
    if (clip.parts.size() == 1)
        return Input{fileInput(clip.parts.front()), {}};
    for (const QString& part : clip.parts) {
        if (!isJoinablePath(part))
            return fail(QStringLiteral("A part's name holds a line break, a control character or “|”, so its "
                                       "parts cannot be joined safely: ")
                            + part,
                        EINVAL);
    }
    if (clip.format == SpanFormat::avchd) {
        QStringList urls;
        for (const QString& part : clip.parts)
            urls << MediaInput::fileUrl(part);
        return Input{{QStringLiteral("-protocol_whitelist"), QStringLiteral("file,concat"),
                      QStringLiteral("-format_whitelist"), MediaInput::containerFormats(), QStringLiteral("-i"),
                      QStringLiteral("concat:") + urls.join(u'|')},
                     {}};
    }
    const QString list = QDir(QDir::tempPath()).filePath(QStringLiteral("tp_unwrap_") + newUuidText()
                                                         + QStringLiteral(".txt"));
    if (auto written = AtomicFile::write(list, concatListText(clip.parts).toUtf8()); !written)
        return std::unexpected(written.error());
    // The parts' packets pass as they are stored: the list reader would
    // otherwise rewrite H.264 from MP4 parts into start-code form, so the
    // joined source's stream hashes could never equal the movie's.
    return Input{{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-f"),
                  QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0"),
                  QStringLiteral("-auto_convert"), QStringLiteral("0"), QStringLiteral("-i"),
                  MediaInput::fileUrl(list)},
                 list};
}

} // namespace tolvane
