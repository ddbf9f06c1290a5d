// Clip-check benchmark: what the clip check costs beside a plain ffmpeg
// decode, and what it costs a copy that runs beside it.
//
// A card is made at run time with ffmpeg's lavfi sources: N clips (20) of
// 1080p H.264 at 25 fps, S seconds each (10), with a little moving noise so
// the bit rate is that of a camera (about 80 Mbit/s) rather than of a flat
// test picture. Each clip is distinct. Video only.
//
// 1. The check against its peer, with the cache warm (every clip is read once
//    before each run) and two decodes at a time on each side:
//      deep check   Screening::run(deep): opens, times and fully decodes every
//                   clip ("Scanwise");
//      quick check  Screening::run(quick): opens and times every clip, decodes
//                   the last clip of the folder ("QC");
//      peer         `ffmpeg -nostdin -v error -i clip -f null -`, two at once.
//    Each gives wall time, clips per second, and CPU seconds per clip (user +
//    system time of this process and of its reaped children, as getrusage
//    RUSAGE_SELF and RUSAGE_CHILDREN count them). Goal: deep wall / peer wall
//    at most 1.2.
//
// 2. The copy beside a check: the card is copied and verified by the copy
//    engine to one destination folder
//      alone;
//      while a deep check reads a second copy of the clips, the gate held
//      (ScreeningGate::setHeld(true)) for as long as the copy runs, as the
//      application's copy side does when the check would slow it;
//      while a deep check reads the second copy freely (gate not held).
//    The copy starts once the check has reached its decodes. Copy speed is
//    card bytes over the engine run's wall time (copy and read-back
//    verification). Goal: held / alone at least 0.8. The page cache is
//    dropped before each copy when running as root.
//
// Build and run (Release, with the benchmarks on):
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON
//   cmake --build build --target clipcheck_bench
//   taskset -c 2-7 build/bench/clipcheck_bench               # a few minutes
//   taskset -c 2-7 build/bench/clipcheck_bench --clips 4 --seconds 2   # smoke check
// Options: --clips N, --seconds S, --root DIR (/var/tmp), --keep (leave the
// generated folder), --format mp4|mts (mp4 is decoded in this process, mts by
// an ffmpeg child), --decode-threads N (threads of an ffmpeg-child decode;
// 0 lets ffmpeg choose).

#include "../BenchSupport.h"
#include "clipcheck/ScreeningRun.h"
#include "clipcheck/ScreeningSchedule.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

using namespace tolvane::bench;

struct Settings {
    int clips = 20;
    int seconds = 10;
    QString root = QStringLiteral("/var/tmp");
    bool keep = false;
    QString format = QStringLiteral("mp4");
    int decodeThreads = 0;
};

// Both sides read clips two at a time: the check's own decode width.
constexpr int width = Screening::decodeWidth;

struct Clip {
    QString rel; // path inside the card
    qint64 size = 0;
};

// ---------------------------------------------------------------------------
// Measuring

// Reads every clip once so the runs that follow find them in the page cache.
void warm(const QString& folder, const std::vector<Clip>& clips)
{
    std::vector<char> buffer(1 << 20);
    for (const Clip& c : clips) {
        const int fd = ::open(QFile::encodeName(folder + "/" + c.rel).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// Runs task(0 … count-1), `width` at a time; true when every task succeeded.
bool twoAtATime(int count, const std::function<bool(int)>& task)
{
    std::atomic<int> next{0};
    std::atomic<bool> allWell{true};
    std::vector<std::jthread> lanes;
    for (int l = 0; l < width; ++l)
        lanes.emplace_back([&] {
            for (int i = next++; i < count; i = next++)
                if (!task(i))
                    allWell = false;
        });
    lanes.clear(); // joins
    return allWell;
}

bool ran(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) {
        std::fprintf(stderr, "  %s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     result ? result->standardError.left(300).constData() : qPrintable(result.error().message));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The card

std::vector<Clip> makeCard(const Settings& s, const QString& card, const QString& ffmpeg)
{
    const QString folder = QStringLiteral("PRIVATE/M4ROOT/CLIP");
    QDir().mkpath(card + "/" + folder);
    std::vector<Clip> clips;
    for (int i = 0; i < s.clips; ++i)
        clips.push_back({QStringLiteral("%1/C%2.%3").arg(folder).arg(i + 1, 4, 10, QLatin1Char('0')).arg(s.format.toUpper())});
    std::printf("generating %d clips of %d s, 1080p H.264 at 25 fps, in %s …\n", s.clips, s.seconds, qPrintable(card));
    std::fflush(stdout);
    const bool made = twoAtATime(s.clips, [&](int i) {
        QStringList args{"-nostdin", "-y", "-v", "error", "-f", "lavfi", "-i",
                         QStringLiteral("testsrc2=s=1920x1080:r=25:d=%1").arg(s.seconds),
                         // Noise that moves keeps the encoder at a camera's bit rate, and a seed per clip keeps
                         // every clip its own.
                         "-vf", QStringLiteral("noise=alls=10:allf=t:all_seed=%1").arg(i + 1),
                         "-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"};
        if (s.format == "mts")
            args << "-f" << "mpegts";
        args << card + "/" + clips[size_t(i)].rel;
        return ran(ffmpeg, args);
    });
    if (!made)
        return {};
    for (Clip& c : clips)
        c.size = QFileInfo(card + "/" + c.rel).size();
    ::sync();
    return clips;
}

qint64 bytesOf(const std::vector<Clip>& clips)
{
    qint64 n = 0;
    for (const Clip& c : clips)
        n += c.size;
    return n;
}

// The file lines of a finished offload whose delivered copies lie in `folder`.
std::vector<ReportFile> linesFor(const QString& card, const QString& folder, const std::vector<Clip>& clips)
{
    std::vector<ReportFile> lines;
    for (const Clip& c : clips) {
        ReportFile line;
        line.original = c.rel;
        line.savedAs = c.rel;
        line.gb = double(c.size) / 1e9;
        line.ok = true;
        line.role = FileRole::video;
        line.format = ReportFile::formatOf(c.rel);
        line.sourceURL = card + "/" + c.rel;
        line.landedURL = folder + "/" + c.rel;
        line.landedName = QFileInfo(c.rel).fileName();
        lines.push_back(std::move(line));
    }
    return lines;
}

// ---------------------------------------------------------------------------
// The check and its peer

struct CheckOutcome {
    Cost cost;
    ScreeningReport report;
};

// `decoding` is called once, when the first decode starts.
CheckOutcome check(const std::vector<ReportFile>& lines, bool deep, const Screening::RunTools& tools,
                   const std::function<void()>& decoding = {})
{
    std::once_flag first;
    Screening::RunCallbacks callbacks;
    callbacks.progress = [&](qint64, qint64) {
        if (decoding)
            std::call_once(first, decoding);
    };
    CheckOutcome out;
    out.cost = measure([&] { out.report = Screening::run(lines, deep, tools, {}, callbacks); });
    return out;
}

// What the check said, in one line; anything but a clean card is worth a look.
QString summary(const ScreeningReport& r, int clips)
{
    QString text = QStringLiteral("checked %1 of %2, timed %3").arg(r.checked).arg(clips).arg(r.timed.value_or(0));
    if (r.decoded)
        text += QStringLiteral(", decoded %1").arg(*r.decoded);
    else
        text += QStringLiteral(", last clips decoded %1").arg(r.lastClipsDecoded);
    text += QStringLiteral(", %1 findings").arg(r.findings.size());
    for (const auto& f : r.findings)
        text += QStringLiteral("\n    %1: %2").arg(f.name, f.note);
    return text;
}

Cost peer(const QString& ffmpeg, const QString& folder, const std::vector<Clip>& clips, bool& allWell)
{
    return measure([&] {
        allWell = twoAtATime(int(clips.size()), [&](int i) {
            return ran(ffmpeg, {"-nostdin", "-v", "error", "-i", folder + "/" + clips[size_t(i)].rel, "-f", "null", "-"});
        });
    });
}

// ---------------------------------------------------------------------------
// The copy

// One engine run of the card to `dest`; seconds, or -1 when a copy was not
// verified.
double copyCard(const QString& card, const std::vector<Clip>& clips, const QString& dest)
{
    std::filesystem::remove_all(QFile::encodeName(dest).toStdString());
    QDir().mkpath(dest);
    std::vector<EngineDestination> destinations;
    destinations.emplace_back(QUuid::createUuid(), DestinationRole{1}, QStringLiteral("Bench"), dest,
                              DriveIdentity::ofFolder(dest).value_or(DriveIdentity{}));
    const EngineDestination& d = destinations.front();
    std::vector<PlannedFile> planned;
    for (const Clip& c : clips) {
        PlannedFile p;
        p.id = QUuid::createUuid();
        p.original = c.rel;
        p.savedAs = QFileInfo(c.rel).fileName();
        p.sizeBytes = c.size;
        p.sourceURL = card + "/" + c.rel;
        p.outputs[d.id] = *d.volumeURL + "/Card/" + c.rel;
        planned.push_back(std::move(p));
    }
    CopyEngineOptions options;
    options.pipelinedVerify = true;
    options.concurrentFanout = true;
    auto engine = LocalCopyEngine::create(options);
    QElapsedTimer timer;
    timer.start();
    auto stream = engine->run(CopyJob(std::move(planned), destinations, false));
    std::optional<JobResult> result;
    while (auto e = stream.next())
        if (auto f = std::get_if<CopyEvents::Finished>(&*e))
            result = f->result;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!result || !result->isClean()) {
        std::printf("  the copy did not verify every file\n");
        return -1;
    }
    return seconds;
}

struct BesideRun {
    double copySeconds = -1;
    CheckOutcome check;
    bool copyWhileDecoding = false; // the check was still decoding when the copy ended
};

// A deep check over `lines`; once it decodes, the card is copied, with the
// gate held for the copy's length when `hold` is set.
BesideRun copyBesideCheck(const QString& card, const std::vector<Clip>& clips, const QString& dest,
                          const std::vector<ReportFile>& lines, const Screening::RunTools& tools, bool hold)
{
    BesideRun out;
    std::mutex mutex;
    std::condition_variable changed;
    bool decoding = false, checkDone = false;
    std::jthread checker([&] {
        out.check = check(lines, true, tools, [&] {
            std::lock_guard lock(mutex);
            decoding = true;
            changed.notify_all();
        });
        std::lock_guard lock(mutex);
        checkDone = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return decoding || checkDone; });
    }
    if (hold)
        ScreeningGate::setHeld(true);
    out.copySeconds = copyCard(card, clips, dest);
    if (hold)
        ScreeningGate::setHeld(false);
    {
        std::lock_guard lock(mutex);
        out.copyWhileDecoding = !checkDone;
    }
    checker.join();
    return out;
}

// ---------------------------------------------------------------------------
// Printing

void row(const char* name, int clips, const Cost& c)
{
    std::printf("| %-36s | %5d | %8.2f | %7.2f | %10.2f |\n", name, clips, c.wall, c.wall > 0 ? clips / c.wall : 0,
                clips > 0 ? c.cpu / clips : 0);
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the journal goes to a scratch folder
    Settings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--clips") s.clips = std::max(1, next().toInt());
        else if (a == "--seconds") s.seconds = std::max(1, next().toInt());
        else if (a == "--root") s.root = next();
        else if (a == "--keep") s.keep = true;
        else if (a == "--format") s.format = next().toLower();
        else if (a == "--decode-threads") s.decodeThreads = std::max(0, next().toInt());
        else if (a == "--help") {
            std::printf("clipcheck_bench [--clips N (20)] [--seconds S (10)] [--root DIR (/var/tmp)] [--keep]\n"
                        "                [--format mp4|mts (mp4)] [--decode-threads N (0: ffmpeg chooses)]\n"
                        "Run as root so the page cache can be dropped before each copy.\n");
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s (try --help)\n", qPrintable(a));
            return 2;
        }
    }
    if (s.format != "mp4" && s.format != "mts") {
        std::fprintf(stderr, "--format is mp4 or mts\n");
        return 2;
    }
    const auto programs = FFmpegTools::locate();
    if (!programs) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }

    QTemporaryDir work(s.root + "/tolvane-clipcheck-XXXXXX");
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder under %s\n", qPrintable(s.root));
        return 1;
    }
    work.setAutoRemove(!s.keep);
    const QString card = work.path() + "/card";
    const QString checked = work.path() + "/checked"; // the copy the check reads beside a running copy
    const QString dest = work.path() + "/dest";

    const std::vector<Clip> clips = makeCard(s, card, programs->ffmpeg);
    if (clips.empty())
        return 1;
    const int n = int(clips.size());
    const qint64 bytes = bytesOf(clips);
    const auto lines = linesFor(card, card, clips);
    // Long time-outs: a slow machine must not turn into findings.
    const Screening::RunTools tools(programs, std::chrono::minutes(5), std::chrono::minutes(30), s.decodeThreads);

    std::printf("\ncard: %d clips, %.2f GB, %s (%s), %d at a time on each side; ffmpeg: %s\n", n, double(bytes) / 1e9,
                qPrintable(s.format.toUpper()),
                s.format == "mp4" ? "the check decodes in this process" : "the check decodes with ffmpeg children",
                width, qPrintable(programs->ffmpeg));
    std::fflush(stdout);

    // 1. The check against its peer, cache warm.
    warm(card, clips);
    const CheckOutcome deep = check(lines, true, tools);
    warm(card, clips);
    const CheckOutcome quick = check(lines, false, tools);
    warm(card, clips);
    bool peerWell = false;
    const Cost peerCost = peer(programs->ffmpeg, card, clips, peerWell);

    std::printf("\n## Clip check against a plain ffmpeg decode (cache warm)\n\n");
    std::printf("| %-36s | %5s | %8s | %7s | %10s |\n", "run", "clips", "wall s", "clips/s", "CPU s/clip");
    std::printf("|%s|%s|%s|%s|%s|\n", "--------------------------------------", "------:", "---------:", "--------:",
                "-----------:");
    row("deep check (Scanwise)", n, deep.cost);
    row("quick check (QC)", n, quick.cost);
    row("peer: ffmpeg -f null, 2 at once", n, peerCost);
    const double checkRatio = peerCost.wall > 0 ? deep.cost.wall / peerCost.wall : 0;
    std::printf("\ndeep wall / peer wall = %.2f (goal <= 1.20): %s\n", checkRatio,
                verdict(peerWell && checkRatio > 0 && checkRatio <= 1.2));
    std::printf("deep:  %s\n", qPrintable(summary(deep.report, n)));
    std::printf("quick: %s\n", qPrintable(summary(quick.report, n)));
    if (!peerWell)
        std::printf("peer: ffmpeg failed on a clip\n");
    std::fflush(stdout);

    // 2. The copy beside a check.
    std::printf("\n## Copy of the card (%.2f GB) beside a deep check\n\n", double(bytes) / 1e9);
    if (!ran("cp", {"-a", card, checked}))
        return 1;
    const auto checkedLines = linesFor(card, checked, clips);
    if (isRoot())
        std::printf("page cache dropped before each copy\n\n");
    else
        std::printf("not root: the page cache is NOT dropped between copies; the card may be read from memory\n\n");

    dropCaches();
    const double alone = copyCard(card, clips, dest);
    dropCaches();
    const BesideRun held = copyBesideCheck(card, clips, dest, checkedLines, tools, true);
    dropCaches();
    const BesideRun loose = copyBesideCheck(card, clips, dest, checkedLines, tools, false);

    std::printf("| %-40s | %8s | %6s | %14s |\n", "copy", "wall s", "MB/s", "check wall s");
    std::printf("|%s|%s|%s|%s|\n", "------------------------------------------", "---------:", "-------:",
                "---------------:");
    std::printf("| %-40s | %8.2f | %6.0f | %14s |\n", "alone", alone, rate(bytes, alone), "-");
    std::printf("| %-40s | %8.2f | %6.0f | %14.2f |\n", "beside a deep check, gate held", held.copySeconds,
                rate(bytes, held.copySeconds), held.check.cost.wall);
    std::printf("| %-40s | %8.2f | %6.0f | %14.2f |\n", "beside a deep check, gate not held", loose.copySeconds,
                rate(bytes, loose.copySeconds), loose.check.cost.wall);
    const double heldRatio = alone > 0 && held.copySeconds > 0 ? alone / held.copySeconds : 0;
    const double freeRatio = alone > 0 && loose.copySeconds > 0 ? alone / loose.copySeconds : 0;
    std::printf("\nheld / alone = %.2f (goal >= 0.80): %s\n", heldRatio, verdict(heldRatio >= 0.8));
    std::printf("not held / alone = %.2f\n", freeRatio);
    for (const auto& [name, run] : {std::pair{"held", &held}, std::pair{"not held", &loose}}) {
        if (!run->copyWhileDecoding)
            std::printf("note (%s): the check ended before the copy did; make the card larger\n", name);
        std::printf("check beside the copy (%s): %s\n", name, qPrintable(summary(run->check.report, n)));
    }
    if (s.keep)
        std::printf("\nkept %s\n", qPrintable(work.path()));
    return 0;
}
