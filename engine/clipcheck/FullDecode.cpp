#include "clipcheck/FullDecode.h"

#include "clipcheck/DecodeOutput.h"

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
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <set>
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
    // Time stamps may start before zero (frames shown before the first key
    // frame); a break is never named before the clip's start.
    return QStringLiteral("won't decode past ") + clockText(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0)
        + QStringLiteral(" — the picture breaks there");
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

namespace {

// The reports of one in-process decode: every error its decoder logs, and
// its word that it patched a damaged picture over from its neighbours. The
// decoder says these only in its log, from whichever of its threads met
// them, so a log hook counts them for the decodes that asked.
struct ReportCounter {
    std::atomic<qint64> reports{0};
};

std::mutex& watchedLock()
{
    static std::mutex lock;
    return lock;
}

std::set<const void*>& watched()
{
    static std::set<const void*> counters;
    return counters;
}

void countingLog(void* context, int level, const char* format, va_list arguments)
{
    const bool report = level <= AV_LOG_ERROR
        || (level == AV_LOG_INFO && format && std::strncmp(format, "concealing ", 11) == 0);
    if (report && context && *static_cast<const AVClass* const*>(context) == avcodec_get_class()) {
        // Every decoding thread's context carries the opaque pointer of the
        // one it was copied from.
        void* opaque = static_cast<AVCodecContext*>(context)->opaque;
        std::lock_guard guard(watchedLock());
        if (watched().contains(opaque))
            ++static_cast<ReportCounter*>(opaque)->reports;
    }
    av_log_default_callback(context, level, format, arguments);
}

// Counts the reports of one decoder context from before it is opened until
// after it is freed.
class Watch {
public:
    explicit Watch(ReportCounter& counter) : counter_(counter)
    {
        // A damaged clip makes the decoder describe every broken block; the
        // break is told from the reports counted here, and the finding says
        // where, so the application's standard error stays quiet.
        static std::once_flag hook;
        std::call_once(hook, [] {
            av_log_set_level(AV_LOG_FATAL);
            av_log_set_callback(countingLog);
        });
        std::lock_guard guard(watchedLock());
        watched().insert(&counter_);
    }
    ~Watch()
    {
        std::lock_guard guard(watchedLock());
        watched().erase(&counter_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    ReportCounter& counter_;
};

// How one pass of the in-process decode is read.
enum class Pass {
    // On several threads, where errors surface out of step with the frames
    // and a damaged picture is marked so or not from run to run: it answers
    // only for a clip it finds clean from end to end.
    screen,
    // On one thread: every report is met where its frame lies.
    decide,
};

// The pass's demuxer and decoder, freed in reverse order on every road out.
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
};

// The clip opened to read files only, of the formats the check knows;
// none when it cannot be opened at all.
AVFormatContext* openInput(const QString& path)
{
    AVFormatContext* format = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", containerFormats().toUtf8().constData(), 0);
    const QByteArray url = absoluteInput(path).toUtf8();
    const int opened = avformat_open_input(&format, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return nullptr;
    return format;
}

// The first video stream of a clip whose container states its length; -1
// when the pass has none to decode.
int videoStream(AVFormatContext* format)
{
    if (avformat_find_stream_info(format, nullptr) < 0)
        return -1;
    if (format->duration == AV_NOPTS_VALUE || format->duration <= 0)
        return -1;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            return int(i);
    return -1;
}

// Opens the stream's decoder into `closer`, reporting to `counter`, with a
// packet and a frame to decode into; the finding's note when it cannot.
std::optional<QString> openDecoder(Closer& closer, const AVStream* stream, int threads, ReportCounter& counter)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return QStringLiteral("won't decode — ") + avText(AVERROR_DECODER_NOT_FOUND);
    closer.c = avcodec_alloc_context3(codec);
    if (!closer.c)
        return QStringLiteral("won't decode — ") + avText(AVERROR(ENOMEM));
    if (const int e = avcodec_parameters_to_context(closer.c, stream->codecpar); e < 0)
        return QStringLiteral("won't decode — ") + avText(e);
    // A damaged picture is an error, not a frame patched over from its
    // neighbours: that is what the check is looking for.
    closer.c->err_recognition |= AV_EF_EXPLODE;
    closer.c->pkt_timebase = stream->time_base;
    closer.c->thread_count = std::max(0, threads);
    closer.c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    closer.c->opaque = &counter;
    if (avcodec_open2(closer.c, codec, nullptr) < 0)
        return QStringLiteral("decoder refused the video track");
    closer.p = av_packet_alloc();
    closer.fr = av_frame_alloc();
    if (!closer.p || !closer.fr)
        return QStringLiteral("won't decode from the first frame");
    return std::nullopt;
}

// One pass's decode of the stream and how far its frames came.
struct Decoding {
    Closer& closer;
    int index;
    const AVStream* stream;
    ReportCounter& counter;
    Pass pass;
    std::stop_token stop;
    double unit = av_q2d(stream->time_base);
    double last = 0;
    std::optional<double> first = std::nullopt; // the earliest frame's time
    double end = 0;
    double spacing = 0;
    qint64 count = 0;
    qint64 excused = 0; // reports met before the first frame
    bool broken = false;
    bool stopped = false;
    bool trouble = false; // a screening pass met something

    // Whether the decoder has just met something. On one thread, what it
    // met before it handed out its first frame is a clean clip's start
    // without the references its first pictures name.
    bool met(bool failed)
    {
        const qint64 reports = counter.reports.load();
        if (!failed && reports == excused)
            return false;
        if (pass == Pass::screen) {
            trouble = true;
            return true;
        }
        if (count == 0) {
            excused = reports;
            return false;
        }
        broken = true;
        return true;
    }

    // Takes every frame the decoder has ready; false when the picture broke,
    // the check was stopped or a screening pass met trouble.
    bool drain()
    {
        for (;;) {
            const int r = avcodec_receive_frame(closer.c, closer.fr);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return !met(false);
            if (r < 0)
                return !met(true); // excused: on to the next packet
            const bool corrupt = closer.fr->decode_error_flags != 0 || (closer.fr->flags & AV_FRAME_FLAG_CORRUPT);
            const int64_t ts = closer.fr->best_effort_timestamp;
            av_frame_unref(closer.fr);
            if (corrupt) {
                // A picture handed out damaged is never a clean start.
                if (pass == Pass::screen)
                    trouble = true;
                else
                    broken = true;
                return false;
            }
            if (met(false))
                return false;
            if (ts != AV_NOPTS_VALUE) {
                const double at = double(ts) * unit;
                if (count > 0 && at > last)
                    spacing = at - last;
                last = at;
                first = first ? std::min(*first, at) : at;
                end = std::max(end, at);
            }
            ++count;
            if (stop.stop_requested() || (ScreeningGate::isHeld() && !waitWhileHeld(stop))) {
                stopped = true;
                return false;
            }
        }
    }

    // Feeds the stream's packets to the decoder until the file ends, the
    // picture breaks or the pass stops; a whole file then flushes the
    // decoder's last frames.
    void run()
    {
        AVFormatContext* format = *closer.f;
        for (;;) {
            const int r = av_read_frame(format, closer.p);
            if (r == AVERROR_EOF)
                break;
            if (r < 0) {
                // Where the file stops reading is known for sure only on one
                // thread, whose frames keep step with the packets.
                if (pass == Pass::screen)
                    trouble = true;
                else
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
            if (corruptPacket) {
                if (pass == Pass::screen)
                    trouble = true;
                else
                    broken = true;
                break;
            }
            if (sent < 0 && sent != AVERROR(EAGAIN) && met(true))
                break;
            if (!drain())
                break;
        }
        if (!broken && !stopped && !trouble) {
            avcodec_send_packet(closer.c, nullptr);
            drain();
        }
    }
};

// What the pass found; none from a screening pass that met trouble. Kept out
// of line: inlined beside the frames, GCC 12 warns that `first` may be read
// unset.
[[gnu::noinline]] std::optional<DecodeResult> passAnswer(const Decoding& decoding, const QString& name,
                                                         const std::optional<QString>& source)
{
    if (decoding.stopped)
        return DecodeResult{};
    if (decoding.trouble)
        return std::nullopt;
    if (decoding.broken)
        return one(name, breaksAt(decoding.last), source);
    // Every packet decoded: the frames must also reach the length the
    // container states for the video, or the clip was cut short behind an
    // index that still promises the rest.
    const AVStream* stream = decoding.stream;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        const double stated = double(stream->duration) * decoding.unit;
        const double frame = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
            ? av_q2d(av_inv_q(stream->avg_frame_rate))
            : decoding.spacing;
        const double slack = frame > 0 ? 1.5 * frame : 0.1;
        if (decoding.count == 0 || (decoding.end + frame) - *decoding.first < stated - slack)
            return one(name, breaksAt(decoding.count == 0 ? 0 : decoding.end + frame), source);
    }
    return std::vector<ScreeningFinding>{};
}

// One pass; none from a screening pass that met trouble.
std::optional<DecodeResult> decodePass(const QString& name, const QString& path, const std::optional<QString>& source,
                                       int threads, Pass pass, std::stop_token stop)
{
    ReportCounter counter;
    Watch watch(counter);
    AVFormatContext* format = openInput(path);
    if (!format)
        return DecodeResult{}; // cannot be opened at all: the open check says so
    Closer closer{&format};

    const int index = videoStream(format);
    if (index < 0)
        return DecodeResult{};
    const AVStream* stream = format->streams[index];
    if (const auto refused = openDecoder(closer, stream, threads, counter))
        return one(name, *refused, source);

    Decoding decoding{closer, index, stream, counter, pass, stop};
    decoding.run();
    return passAnswer(decoding, name, source);
}

} // namespace

DecodeResult decodeInProcess(const QString& name, const QString& path, const std::optional<QString>& source,
                             int threads, std::stop_token stop)
{
    if (threads != 1)
        if (auto screened = decodePass(name, path, source, threads, Pass::screen, stop))
            return *screened;
    if (stop.stop_requested())
        return std::nullopt;
    return *decodePass(name, path, source, 1, Pass::decide, stop);
}

QStringList decodeArguments(const QString& path, int threads)
{
    // QString::number writes C-locale digits whatever the user's locale:
    // a decimal comma would make ffmpeg refuse the whole command line.
    // Each frame goes on with its own time stamp in the stream's time base
    // (passthrough, the input's time base), so the lines say exactly how far
    // the picture came. Every log line carries its level, errors and the
    // decoder's word on patched pictures (info) among them, and each frame
    // line is written as soon as the frame is, so the two land in the order
    // they happened; ffmpeg flushes them before it exits on an error.
    return {QStringLiteral("-hide_banner"),
            QStringLiteral("-nostdin"),
            QStringLiteral("-nostats"),
            QStringLiteral("-loglevel"),
            QStringLiteral("level+info"),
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
            QStringLiteral("-flush_packets"),
            QString::number(1),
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

    // Reads what is there; stops early once `enough` says the rest is not
    // needed.
    template <typename Enough>
    void read(DecodeOutput& out, Enough enough)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n > 0) {
                out.add(buffer, n);
                if (enough())
                    return;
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

// One run of the decode child: how it ended and what it wrote.
struct ChildRun {
    enum class Ending {
        exited,        // by itself; `status` is its exit status
        signalled,     // by a signal; `status` is its number
        enough,        // ended by us once its output had answered
        timedOut,
        stopped,
        couldNotStart,
    };
    Ending ending = Ending::couldNotStart;
    int status = 0;
    DecodeOutput output;
};

// Runs `ffmpeg` on `threads` decoding threads until it ends, its time-out
// passes, the check is stopped, or `enough` says its output has answered.
template <typename Enough>
ChildRun runDecodeChild(const QString& path, const DecodeTool& tool, int threads, Enough enough, std::stop_token stop)
{
    ChildRun run;
    std::vector<std::string> words;
    words.push_back(tool.program.toStdString());
    for (const QString& a : decodeArguments(path, threads))
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return run;
    Child child;
    child.output = pipeEnds[0];

    // The frame list and the log share one pipe, so that each error lands
    // among the frames in the order ffmpeg wrote them.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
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
        return run; // never registered: it never ran
    child.pid = pid;
    ::fcntl(child.output, F_SETFL, ::fcntl(child.output, F_GETFL) | O_NONBLOCK);
    CheckProcesses::registerProcess(pid);

    using Clock = std::chrono::steady_clock;
    // Time spent paused by the hold gate does not count against the
    // time-out: the copy may hold the check for as long as it needs.
    Clock::duration running{};
    Clock::time_point since = Clock::now();

    const auto leave = [&](ChildRun::Ending ending) {
        run.ending = ending;
        return std::move(run);
    };
    const auto stopChild = [&]() {
        child.end(SIGTERM);
        const auto deadline = Clock::now() + termGrace;
        while (!child.exited() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
        child.reap();
        return leave(ChildRun::Ending::stopped);
    };
    const auto answered = [&] { return enough(run.output); };

    for (;;) {
        pollfd look{child.output, POLLIN, 0};
        ::poll(&look, 1, pollMs);
        child.read(run.output, answered);
        if (answered()) {
            child.end(SIGKILL);
            child.reap();
            return leave(ChildRun::Ending::enough);
        }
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
            return leave(ChildRun::Ending::timedOut);
        }
    }

    child.read(run.output, [] { return false; });
    child.reap();
    run.output.finish();
    if (WIFSIGNALED(child.status)) {
        run.status = WTERMSIG(child.status);
        return leave(ChildRun::Ending::signalled);
    }
    run.status = WIFEXITED(child.status) ? WEXITSTATUS(child.status) : 1;
    return leave(ChildRun::Ending::exited);
}

// The answer of a decode that listed its frames to their end: whole, unless
// they stop more than a frame and a half short of the length the container
// states for the video (a clip cut short).
DecodeResult judgeLength(const QString& name, const std::optional<QString>& source, const DecodeOutput& frames,
                         std::optional<double> statedSeconds)
{
    if (!statedSeconds)
        return std::vector<ScreeningFinding>{};
    // A frame and a half of slack: a container's stated length and the
    // frames' own time stamps may differ by the length of one frame.
    const double slack = frames.frameSeconds() > 0 ? 1.5 * frames.frameSeconds() : 0.1;
    if (frames.frames() > 0 && frames.endSeconds() - frames.firstSeconds() >= *statedSeconds - slack)
        return std::vector<ScreeningFinding>{};
    if (frames.frames() < 1)
        return one(name, QStringLiteral("won't decode from the first frame"), source);
    return one(name, breaksAt(frames.endSeconds()), source);
}

// The answer of a run that did not end by itself, if it did not.
std::optional<DecodeResult> cutShort(const QString& name, const std::optional<QString>& source, const ChildRun& run,
                                     const DecodeTool& tool, std::stop_token stop)
{
    switch (run.ending) {
    case ChildRun::Ending::couldNotStart:
        return one(name, QStringLiteral("won't decode — the Media Engine could not start"), source);
    case ChildRun::Ending::stopped:
        return DecodeResult{};
    case ChildRun::Ending::timedOut:
        return one(name, decodeTimeoutNote(tool.timeout), source);
    case ChildRun::Ending::signalled:
        if (stop.stop_requested() || run.status == SIGTERM)
            return DecodeResult{};
        return one(name,
                   QStringLiteral("won't decode — the Media Engine stopped on this clip (signal ")
                       + QString::number(run.status) + QStringLiteral(")"),
                   source);
    case ChildRun::Ending::exited:
    case ChildRun::Ending::enough:
        break;
    }
    return std::nullopt;
}

// The answer of a decode on one thread, where every report lands among the
// frames exactly where the decoder met it. A report before the first frame
// is what a clean clip that starts part way into a group of pictures logs
// about the references it never had; any later one breaks the picture at
// the last whole frame before it. Without one, the exit status and the
// stated length answer.
DecodeResult judgeOneThread(const QString& name, const std::optional<QString>& source, const ChildRun& run,
                            std::optional<double> statedSeconds)
{
    const DecodeOutput& out = run.output;
    if (const auto at = out.breakSeconds())
        return one(name, breaksAt(*at), source);
    if (run.status != 0) {
        if (out.frames() < 1)
            return one(name, QStringLiteral("won't decode from the first frame"), source);
        return one(name, breaksAt(out.endSeconds()), source);
    }
    return judgeLength(name, source, out, statedSeconds);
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
    if (stop.stop_requested())
        return std::nullopt;
    // How long the container says the video runs. Without an answer the
    // decode is still judged by its errors alone.
    const ProbeAnswer length = runProbe(tool.probe.program, lengthArguments(path), tool.probe.timeout, stop);
    if (length.ending == ProbeAnswer::Ending::stopped || stop.stop_requested())
        return std::nullopt;
    const std::optional<double> stated = length.text() ? statedLength(*length.text()) : std::nullopt;

    // Decoded on several threads, frames are handed out of step with the
    // errors the decoder logs, and whether a damaged picture is marked so
    // before it is handed on varies from run to run. So that run only
    // vouches for a clip it finds clean from end to end, and stops at the
    // first sign of trouble; one thread then says where the picture breaks.
    const auto breakKnown = [](const DecodeOutput& out) { return out.breakSeconds().has_value(); };
    if (tool.threads != 1) {
        const ChildRun first = runDecodeChild(
            path, tool, tool.threads, [](const DecodeOutput& out) { return out.reports() > 0; }, stop);
        if (auto early = cutShort(name, source, first, tool, stop))
            return *early;
        if (first.ending == ChildRun::Ending::exited && first.status == 0 && first.output.reports() == 0)
            return judgeLength(name, source, first.output, stated);
        if (stop.stop_requested())
            return std::nullopt;
    }
    const ChildRun single = runDecodeChild(path, tool, 1, breakKnown, stop);
    if (auto early = cutShort(name, source, single, tool, stop))
        return *early;
    return judgeOneThread(name, source, single, stated);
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
