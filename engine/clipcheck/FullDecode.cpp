#include "clipcheck/FullDecode.h"

#include "clipcheck/OpenCheck.h"
#include "clipcheck/ScreeningSchedule.h"

#include <QDir>
#include <QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace tolvane::Screening {

namespace {

ScreeningFinding fault(const QString& name, const QString& note, const std::optional<QString>& source)
{
    ScreeningFinding f;
    f.name = name;
    f.note = note;
    f.isFault = true;
    f.sourceURL = source;
    return f;
}

DecodeResult one(const QString& name, const QString& note, const std::optional<QString>& source)
{
    return std::vector<ScreeningFinding>{fault(name, note, source)};
}

QString breaksAt(double seconds)
{
    return QStringLiteral("won't decode past ") + clockText(seconds) + QStringLiteral(" — the picture breaks there");
}

QString absoluteInput(const QString& path)
{
    return QStringLiteral("file:") + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString avText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace

DecodeResult decodeInProcess(const QString& name, const QString& path, const std::optional<QString>& source,
                             int threads, std::stop_token stop)
{
    // A damaged clip makes the decoder describe every broken block on the
    // application's standard error; the break is told from the decoder's
    // answers, and the finding says where, so the chatter is kept quiet.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", containerFormats().toUtf8().constData(), 0);
    const QByteArray url = absoluteInput(path).toUtf8();
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return std::nullopt; // cannot be opened at all: the open check says so
    struct Closer {
        AVFormatContext** f;
        AVCodecContext* c = nullptr;
        AVPacket* p = nullptr;
        AVFrame* fr = nullptr;
        ~Closer()
        {
            av_frame_free(&fr);
            av_packet_free(&p);
            avcodec_free_context(&c);
            avformat_close_input(f);
        }
    } closer{&format};

    if (avformat_find_stream_info(format, nullptr) < 0)
        return std::nullopt;
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0)
        return std::nullopt;
    int index = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            index = int(i);
            break;
        }
    if (index < 0)
        return std::nullopt;
    AVStream* stream = format->streams[index];

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return one(name, QStringLiteral("won't decode — ") + avText(AVERROR_DECODER_NOT_FOUND), source);
    closer.c = avcodec_alloc_context3(codec);
    if (!closer.c)
        return one(name, QStringLiteral("won't decode — ") + avText(AVERROR(ENOMEM)), source);
    if (const int e = avcodec_parameters_to_context(closer.c, stream->codecpar); e < 0)
        return one(name, QStringLiteral("won't decode — ") + avText(e), source);
    // A damaged picture is an error, not a frame patched over from its
    // neighbours: that is what the check is looking for.
    closer.c->err_recognition |= AV_EF_EXPLODE;
    closer.c->pkt_timebase = stream->time_base;
    closer.c->thread_count = std::max(0, threads);
    closer.c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(closer.c, codec, nullptr) < 0)
        return one(name, QStringLiteral("decoder refused the video track"), source);
    closer.p = av_packet_alloc();
    closer.fr = av_frame_alloc();
    if (!closer.p || !closer.fr)
        return one(name, QStringLiteral("won't decode from the first frame"), source);

    double last = 0;
    qint64 count = 0;
    bool broken = false;
    bool stopped = false;
    // Takes every frame the decoder has ready; false when the picture broke
    // or the check was stopped.
    const auto drain = [&]() {
        for (;;) {
            const int r = avcodec_receive_frame(closer.c, closer.fr);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                broken = true;
                return false;
            }
            const bool corrupt = closer.fr->decode_error_flags != 0 || (closer.fr->flags & AV_FRAME_FLAG_CORRUPT);
            const int64_t ts = closer.fr->best_effort_timestamp;
            av_frame_unref(closer.fr);
            if (corrupt) {
                broken = true;
                return false;
            }
            if (ts != AV_NOPTS_VALUE)
                last = double(ts) * av_q2d(stream->time_base);
            ++count;
            if (stop.stop_requested() || (ScreeningGate::isHeld() && !waitWhileHeld(stop))) {
                stopped = true;
                return false;
            }
        }
    };

    for (;;) {
        const int r = av_read_frame(format, closer.p);
        if (r == AVERROR_EOF)
            break;
        if (r < 0) {
            broken = true;
            break;
        }
        if (closer.p->stream_index != index) {
            av_packet_unref(closer.p);
            continue;
        }
        const bool corruptPacket = closer.p->flags & AV_PKT_FLAG_CORRUPT;
        const int sent = corruptPacket ? AVERROR_INVALIDDATA : avcodec_send_packet(closer.c, closer.p);
        av_packet_unref(closer.p);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            broken = true;
            break;
        }
        if (!drain())
            break;
    }
    if (!broken && !stopped) {
        avcodec_send_packet(closer.c, nullptr);
        drain();
    }
    if (stopped)
        return std::nullopt;
    if (broken)
        return one(name, breaksAt(last), source);
    return std::vector<ScreeningFinding>{};
}

QStringList decodeArguments(const QString& path, int threads)
{
    // QString::number writes C-locale digits whatever the user's locale:
    // a decimal comma would make ffmpeg refuse the whole command line.
    // Each frame goes on with its own time stamp in the stream's time base
    // (passthrough, the input's time base), so the lines say exactly how far
    // the picture came; ffmpeg flushes them before it exits on an error,
    // where a progress report only comes every so often and not at the end.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-v"),
            QStringLiteral("error"),
            QStringLiteral("-xerror"),
            QStringLiteral("-threads"),
            QString::number(qMax(threads, 0)),
            QStringLiteral("-protocol_whitelist"),
            QStringLiteral("file"),
            QStringLiteral("-format_whitelist"),
            containerFormats(),
            QStringLiteral("-i"),
            absoluteInput(path),
            QStringLiteral("-map"),
            QStringLiteral("0:v:0"),
            QStringLiteral("-c:v"),
            QStringLiteral("wrapped_avframe"),
            QStringLiteral("-fps_mode"),
            QStringLiteral("passthrough"),
            QStringLiteral("-enc_time_base"),
            QString::number(-1),
            QStringLiteral("-f"),
            QStringLiteral("framecrc"),
            QStringLiteral("-")};
}

namespace {

QStringList lengthArguments(const QString& path)
{
    return QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                       QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream=duration"),
                       QStringLiteral("-of"), QStringLiteral("default=nw=1")}
        + inputArguments(path);
}

std::optional<double> statedLength(const QString& probeOutput)
{
    // A transport stream names its streams once per programme too; every
    // line is the same stream's.
    static const QString key = QStringLiteral("duration=");
    for (const QString& line : probeOutput.split(u'\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const double seconds = line.mid(key.size()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(seconds) && seconds > 0)
            return seconds;
    }
    return std::nullopt;
}

// The frames the decode child listed.
struct DecodedFrames {
    qint64 count = 0;
    double firstSeconds = 0; // where the first decoded frame starts
    double endSeconds = 0;   // where the last decoded frame ends
    double frameSeconds = 0; // how long one frame lasts; 0 when unknown
};

// The lines of ffmpeg's frame list, read as they arrive: "#tb 0: n/d" names
// the time base, then "stream, dts, pts, duration, size, checksum" for each
// frame.
struct FrameReader {
    QByteArray pending;
    qint64 baseNum = 0;
    qint64 baseDen = 0;
    bool any = false;
    qint64 first = 0;
    qint64 end = 0;
    qint64 count = 0;
    qint64 lastPts = 0;
    qint64 step = 0; // a frame's length, from its own duration or its spacing

    void line(const QByteArray& text)
    {
        if (text.startsWith("#tb 0:")) {
            const QList<QByteArray> parts = text.mid(6).trimmed().split('/');
            bool a = false, b = false;
            if (parts.size() == 2) {
                const qint64 num = parts[0].trimmed().toLongLong(&a), den = parts[1].trimmed().toLongLong(&b);
                if (a && b && num > 0 && den > 0) {
                    baseNum = num;
                    baseDen = den;
                }
            }
            return;
        }
        if (text.startsWith('#'))
            return;
        const QList<QByteArray> fields = text.split(',');
        if (fields.size() < 4 || fields[0].trimmed() != "0")
            return;
        bool okPts = false, okDuration = false;
        const qint64 pts = fields[2].trimmed().toLongLong(&okPts);
        const qint64 duration = fields[3].trimmed().toLongLong(&okDuration);
        if (!okPts)
            return;
        if (okDuration && duration > 0)
            step = duration;
        else if (any && pts > lastPts)
            step = pts - lastPts;
        first = any ? std::min(first, pts) : pts;
        end = any ? std::max(end, pts + step) : pts + step;
        lastPts = pts;
        any = true;
        ++count;
    }
    void add(const char* data, qint64 size)
    {
        pending.append(data, size);
        qsizetype newline;
        qsizetype from = 0;
        while ((newline = pending.indexOf('\n', from)) >= 0) {
            line(pending.mid(from, newline - from));
            from = newline + 1;
        }
        pending.remove(0, from);
    }
    void finish()
    {
        if (!pending.isEmpty())
            line(pending);
        pending.clear();
    }
    DecodedFrames frames() const
    {
        DecodedFrames f;
        f.count = count;
        if (!any || baseNum <= 0 || baseDen <= 0)
            return f;
        const double unit = double(baseNum) / double(baseDen);
        f.firstSeconds = double(first) * unit;
        f.endSeconds = double(end) * unit;
        f.frameSeconds = double(step) * unit;
        return f;
    }
};

// One started `ffmpeg` child. Whatever road the decode leaves by, the
// child's process group is killed, the child leaves the registry and is
// reaped, in that order: the id stays ours until it is out of the list.
class Child {
public:
    pid_t pid = -1;
    int output = -1;
    bool reaped = false;
    int status = 0;

    ~Child()
    {
        if (pid > 0 && !reaped) {
            ::kill(-pid, SIGCONT);
            ::kill(-pid, SIGKILL);
            CheckProcesses::unregisterProcess(pid);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (output >= 0)
            ::close(output);
    }

    bool exited() const
    {
        siginfo_t info{};
        return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }

    // Ends the child's group: a stand-in shell's own children die with it.
    void end(int signal)
    {
        ::kill(-pid, SIGCONT);
        ::kill(-pid, signal);
    }

    void reap()
    {
        ::kill(-pid, SIGKILL); // anything it left behind
        CheckProcesses::unregisterProcess(pid);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }

    void read(FrameReader& frames)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0) {
                frames.add(buffer, n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return; // no more for now, or the end
        }
    }
};

// How long a stopped child gets to end on SIGTERM before it is killed.
constexpr std::chrono::seconds termGrace{5};
constexpr int pollMs = 50;

// The answer of a child that ended by itself; `finished`: a zero exit
// status.
DecodeResult judgeDecode(const QString& name, const std::optional<QString>& source, bool finished,
                         const DecodedFrames& frames, std::optional<double> statedSeconds)
{
    if (finished) {
        if (!statedSeconds)
            return std::vector<ScreeningFinding>{};
        // A frame and a half of slack: a container's stated length and the
        // frames' own time stamps may differ by the length of one frame.
        const double slack = frames.frameSeconds > 0 ? 1.5 * frames.frameSeconds : 0.1;
        if (frames.count > 0 && frames.endSeconds - frames.firstSeconds >= *statedSeconds - slack)
            return std::vector<ScreeningFinding>{};
    }
    if (frames.count < 1)
        return one(name, QStringLiteral("won't decode from the first frame"), source);
    return one(name, breaksAt(frames.endSeconds), source);
}

} // namespace

QString decodeTimeoutNote(std::chrono::milliseconds timeout)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return QStringLiteral("won't decode — reading it did not end in ") + QString::number(qMax<qint64>(seconds, 1))
        + QStringLiteral(" s");
}

DecodeResult decodeWithFFmpeg(const QString& name, const QString& path, const DecodeTool& tool,
                              const std::optional<QString>& source, std::stop_token stop)
{
    const QString couldNotStart = QStringLiteral("won't decode — the Media Engine could not start");
    if (stop.stop_requested())
        return std::nullopt;
    // How long the container says the video runs. Without an answer the
    // decode is still judged by its errors alone.
    const ProbeAnswer length = runProbe(tool.probe.program, lengthArguments(path), tool.probe.timeout, stop);
    if (length.ending == ProbeAnswer::Ending::stopped || stop.stop_requested())
        return std::nullopt;
    const std::optional<double> stated = length.text() ? statedLength(*length.text()) : std::nullopt;

    std::vector<std::string> words;
    words.push_back(tool.program.toStdString());
    for (const QString& a : decodeArguments(path, tool.threads))
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return one(name, couldNotStart, source);
    Child child;
    child.output = pipeEnds[0];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0); // its own group, so a kill takes everything it started
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    if (spawned != 0 || pid <= 0)
        return one(name, couldNotStart, source); // never registered: it never ran
    child.pid = pid;
    ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
    CheckProcesses::registerProcess(pid);

    FrameReader frames;
    using Clock = std::chrono::steady_clock;
    // Time spent paused by the hold gate does not count against the
    // time-out: the copy may hold the check for as long as it needs.
    Clock::duration running{};
    Clock::time_point since = Clock::now();

    const auto stopChild = [&]() -> DecodeResult {
        child.end(SIGTERM);
        const auto deadline = Clock::now() + termGrace;
        while (!child.exited() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        child.reap();
        return std::nullopt;
    };

    for (;;) {
        pollfd look{child.output, POLLIN, 0};
        ::poll(&look, 1, pollMs);
        child.read(frames);
        if (child.exited())
            break;
        if (stop.stop_requested())
            return stopChild();
        if (ScreeningGate::isHeld()) {
            running += Clock::now() - since;
            CheckProcesses::pause(pid);
            const bool goOn = waitWhileHeld(stop);
            CheckProcesses::resume(pid);
            since = Clock::now();
            if (!goOn)
                return stopChild();
            continue;
        }
        if (running + (Clock::now() - since) >= tool.timeout) {
            child.end(SIGKILL);
            child.reap();
            return one(name, decodeTimeoutNote(tool.timeout), source);
        }
    }

    child.read(frames);
    child.reap();
    frames.finish();
    const int status = child.status;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (stop.stop_requested() || signal == SIGTERM)
            return std::nullopt;
        return one(name,
                   QStringLiteral("won't decode — the Media Engine stopped on this clip (signal ")
                       + QString::number(signal) + QStringLiteral(")"),
                   source);
    }
    return judgeDecode(name, source, WIFEXITED(status) && WEXITSTATUS(status) == 0, frames.frames(), stated);
}

DecodeResult fullDecode(const QString& name, const QString& path, const std::optional<DecodeTool>& ffmpeg,
                        const std::optional<QString>& source, int threads, std::stop_token stop)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (ffmpeg && engineExtensions().contains(extension))
        return decodeWithFFmpeg(name, path, *ffmpeg, source, stop);
    return decodeInProcess(name, path, source, threads, stop);
}

} // namespace tolvane::Screening
