// Rewrap benchmark: what joining and proving one take costs beside a bare
// ffmpeg remux of the same parts, and how fast the spot check reads a movie
// beside the drive's own uncached read speed.
//
// The take is made at run time with ffmpeg's lavfi sources, AVCHD-like: one
// encode of 1080p H.264 (testsrc2, libx264 ultrafast at a fixed low
// quantiser, about 35-40 Mbit/s, so it is quick to make and big) with stereo
// sound, cut by the segment muxer at key frames into three 192-byte packet
// transport streams PRIVATE/AVCHD/BDMV/STREAM/00000.MTS … 00002.MTS whose
// timestamps run on from part to part, as a camera's do. About 1 GB in all at
// the default length. The sound is
//   pcm (default)  linear PCM at 25 fps, in packets of one picture's length,
//                  so every part's sound ends where its pictures end;
//   ac3            AC-3 at 29.97 fps: the sound's frames straddle each cut, so
//                  the parts' durations add up to more than the take.
// The parts stay in the folder and are used again by the next run with the
// same settings.
//
// 1. The rewrap against the bare remux, each from a cold page cache:
//      bare remux  `ffmpeg -f concat -safe 0 -i list -c copy out.mov`, then one
//                  `ffprobe` of the result reading the packet times of v:0, as
//                  the standard check reads them;
//      rewrap      UnwrapEngine::unwrap of the take (standard check): join,
//                  field label and sync tables, the proof, publishing and the
//                  movie's xxHash64 read back from the drive.
//    Goal: rewrap wall / bare remux wall at most 1.5. The rewrap must publish
//    its movie (essence verified, a digest given).
// 2. The spot check against the drive: SpotCheck::hashText of the 1 GB movie
//    beside a plain O_DIRECT read of the same file in 8 MiB blocks, and for
//    reference the same reads with each block hashed while the next is read.
//    Goal: spot check speed / drive speed at least 0.9.
// The page cache is dropped before every timed run when running as root.
// Each figure is the median of --runs runs (of at least 5 for the reads).
//
// Build and run (Release, with the benchmarks on):
//   cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON
//   cmake --build build --target rewrap_bench
//   taskset -c 0-3 build/bench/rewrap_bench                      # a few minutes
//   taskset -c 0-3 build/bench/rewrap_bench --seconds 20 /tmp/rb-small   # smoke check
// Options: [FOLDER] (/tmp/tolvane-rewrap-bench), --audio pcm|ac3 (pcm),
// --seconds S (the take's length; 240 with pcm, 200 with ac3: about 1 GB),
// --runs N (3), --remove (delete the folder at the end), --spot-only (only the
// spot check, on the movie an earlier run left).

#include "../BenchSupport.h"
#include "copy/DeviceIO.h"
#include "foundation/FFmpegTools.h"
#include "foundation/ProcessRunner.h"
#include "foundation/XXH64.h"
#include "rewrap/LogicalClip.h"
#include "rewrap/SourceProbes.h"
#include "rewrap/SpotCheck.h"
#include "rewrap/UnwrapEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

using namespace tolvane::bench;

struct Settings {
    QString folder = QStringLiteral("/tmp/tolvane-rewrap-bench");
    QString audio = QStringLiteral("pcm");
    int seconds = 0; // 0: about 1 GB for the sound chosen
    int runs = 3;
    bool remove = false;
    bool spotOnly = false; // skip the rewrap and the bare remux
};

constexpr int partCount = 3;

// ---------------------------------------------------------------------------
// Measuring

struct Ran {
    bool ok = false;
    QByteArray output;
};

Ran run(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.outputLimit = 256LL << 20;
    const auto result = ProcessRunner::run(request);
    if (!result || !result->succeeded()) {
        std::fprintf(stderr, "  %s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     result ? result->standardError.left(600).constData() : qPrintable(result.error().message));
        return {};
    }
    return {true, result->standardOutput};
}

qint64 sizeOf(const QStringList& files)
{
    qint64 n = 0;
    for (const QString& f : files)
        n += QFileInfo(f).size();
    return n;
}

// ---------------------------------------------------------------------------
// The take

QStringList partPaths(const QString& folder)
{
    QStringList parts;
    for (int i = 0; i < partCount; ++i)
        parts << QStringLiteral("%1/PRIVATE/AVCHD/BDMV/STREAM/%2.MTS").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
    return parts;
}

// What the parts were made from; a folder whose stamp says the same is used
// again as it is.
QByteArray stampText(const Settings& s, const QStringList& parts)
{
    QByteArray text = QStringLiteral("testsrc2 1920x1080 libx264 ultrafast qp1 m2ts; %1; %2 s; %3 parts\n")
                          .arg(s.audio)
                          .arg(s.seconds)
                          .arg(partCount)
                          .toUtf8();
    for (const QString& p : parts)
        text += QByteArray::number(QFileInfo(p).size()) + '\n';
    return text;
}

QString stampPath(const QString& folder)
{
    return folder + QStringLiteral("/take.stamp");
}

bool takeIsReady(const Settings& s, const QStringList& parts)
{
    QFile stamp(stampPath(s.folder));
    if (!stamp.open(QIODevice::ReadOnly))
        return false;
    for (const QString& p : parts)
        if (!QFileInfo(p).isFile())
            return false;
    return stamp.readAll() == stampText(s, parts);
}

bool makeTake(const Settings& s, const QStringList& parts, const QString& ffmpeg)
{
    QFile::remove(stampPath(s.folder));
    const QString stream = QFileInfo(parts.front()).absolutePath();
    QDir(stream).removeRecursively();
    QDir().mkpath(stream);
    const QString length = QString::number(s.seconds);
    // One encode, cut at the first key frame after each third: every part is
    // a whole transport stream, the timestamps run on across the cuts.
    const QString cuts =
        QString::number(s.seconds / 3.0, 'f', 3) + u',' + QString::number(2.0 * s.seconds / 3.0, 'f', 3);
    const bool pcm = s.audio == "pcm";
    // 1920 samples at 48 kHz last one picture at 25 fps.
    const QString picture = QStringLiteral("testsrc2=s=1920x1080:r=%1:d=%2").arg(pcm ? "25" : "30000/1001", length);
    const QString sound = pcm ? QStringLiteral("sine=f=440:r=48000:samples_per_frame=1920:d=%1").arg(length)
                              : QStringLiteral("sine=f=440:r=48000:d=%1").arg(length);
    const QStringList audioCodec = pcm ? QStringList{"-c:a", "pcm_bluray"} : QStringList{"-c:a", "ac3", "-b:a", "256k"};
    const QStringList arguments = QStringList{
        "-nostdin", "-y", "-v", "error",
        "-f", "lavfi", "-i", picture,
        "-f", "lavfi", "-i", sound,
        "-map", "0:v", "-map", "1:a",
        // A fixed low quantiser keeps the bit rate high at ultrafast speed;
        // about half a second of pictures to a group, as a camera writes.
        "-c:v", "libx264", "-preset", "ultrafast", "-qp", "1", "-g", pcm ? "12" : "15", "-pix_fmt", "yuv420p",
        "-ac", "2"} + audioCodec + QStringList{
        "-f", "segment", "-segment_format", "mpegts", "-segment_format_options", "mpegts_m2ts_mode=1",
        "-segment_times", cuts, "-reset_timestamps", "0", "-segment_start_number", "0",
        stream + "/%05d.MTS"};
    std::printf("generating a %d s take of 1080p H.264 + %s in %d MTS parts in %s …\n", s.seconds,
                pcm ? "PCM" : "AC-3", partCount, qPrintable(stream));
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    if (!run(ffmpeg, arguments).ok)
        return false;
    for (const QString& p : parts)
        if (!QFileInfo(p).isFile()) {
            std::fprintf(stderr, "  the cut gave fewer than %d parts\n", partCount);
            return false;
        }
    ::sync();
    std::printf("  made %.2f GB in %.1f s\n", double(sizeOf(parts)) / 1e9, double(timer.nsecsElapsed()) / 1e9);
    QFile stamp(stampPath(s.folder));
    return stamp.open(QIODevice::WriteOnly) && stamp.write(stampText(s, parts)) > 0;
}

// ---------------------------------------------------------------------------
// The bare remux

struct BareRun {
    Cost cost;
    bool ok = false;
    qint64 packets = 0; // v:0 packet times ffprobe gave
    qint64 bytes = 0;   // the movie's size
    double remux = 0;   // seconds of the ffmpeg, the rest is ffprobe's
};

BareRun bareRemux(const FFmpegPrograms& programs, const QString& list, const QString& movie)
{
    QFile::remove(movie);
    dropCaches();
    BareRun out;
    QElapsedTimer clock;
    clock.start();
    out.cost = measure([&] {
        const bool remuxed = run(programs.ffmpeg, {"-nostdin", "-y", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                                                   list, "-c", "copy", movie})
                                 .ok;
        out.remux = double(clock.nsecsElapsed()) / 1e9;
        if (!remuxed)
            return;
        const Ran probe = run(programs.ffprobe, {"-hide_banner", "-v", "error", "-select_streams", "v:0",
                                                 "-show_entries", "packet=pts_time", "-of", "csv=p=0", movie});
        if (!probe.ok)
            return;
        out.packets = probe.output.count('\n');
        out.ok = out.packets > 0;
    });
    out.bytes = QFileInfo(movie).size();
    return out;
}

// ---------------------------------------------------------------------------
// The rewrap

struct RewrapRun {
    Cost cost;
    bool published = false;
    QString movie;
    QString summary; // what the result said
    QString digest;  // the movie's xxHash64 of record
    // Seconds from the start to the first report of the join, its last
    // report (the join done), and the first report of the proof.
    double joinStart = -1, joinEnd = -1, proofStart = -1;
};

RewrapRun rewrap(const UnwrapEngine& engine, const LogicalClip& clip, const QString& folder, const QString& name)
{
    RewrapRun out;
    out.movie = folder + "/" + name + ".mov";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    dropCaches();
    QElapsedTimer clock;
    const auto progress = [&](const QString& phase, double) {
        const double now = double(clock.nsecsElapsed()) / 1e9;
        if (phase == QStringLiteral("UNWRAPPING TO MOV")) {
            if (out.joinStart < 0)
                out.joinStart = now;
            out.joinEnd = now;
        } else if (out.proofStart < 0) {
            out.proofStart = now;
        }
    };
    clock.start();
    out.cost = measure([&] {
        const auto result = engine.unwrap(SeatedDrive(folder, DriveIdentity::ofFolder(folder).value_or(DriveIdentity{})), clip,
                                          folder, name, /*deep*/ false, progress);
        if (!result) {
            out.summary = QStringLiteral("failed: ") + result.error().text.left(400);
            return;
        }
        out.published = result->essenceOK && !result->outputXXH64.isEmpty()
            && QDir::cleanPath(result->output) == QDir::cleanPath(out.movie) && QFileInfo(out.movie).isFile()
            && !QFileInfo::exists(folder + "/" + name + ".tolv");
        out.digest = result->outputXXH64;
        out.summary = QStringLiteral("essenceOK %1, structureOK %2, method \"%3\", xxh64 %4, output %5, note \"%6\"")
                          .arg(result->essenceOK ? "yes" : "NO", result->structureOK ? "yes" : "no",
                               result->essenceMethod, result->outputXXH64.isEmpty() ? "NONE" : result->outputXXH64,
                               result->output, result->note);
        if (!result->cause.isEmpty())
            out.summary += QStringLiteral(", cause \"%1\"").arg(result->cause);
        if (!result->warnCause.isEmpty())
            out.summary += QStringLiteral(", warning \"%1\"").arg(result->warnCause);
    });
    return out;
}

// ---------------------------------------------------------------------------
// Reading the movie back

struct ReadRun {
    Cost cost;
    bool ok = false;
};

// The drive's own speed: the whole file in 8 MiB direct reads, nothing done
// with the bytes.
ReadRun directRead(const QString& path)
{
    dropCaches();
    ReadRun out;
    AlignedBuffer buffer(SpotCheck::textBlockSize);
    out.cost = measure([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        if (fd < 0)
            return;
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
            if (got < 0) {
                ::close(fd);
                return;
            }
            if (got == 0)
                break;
        }
        ::close(fd);
        out.ok = true;
    });
    return out;
}

// For reference: the same direct reads and xxHash64, with each block hashed
// while the next one is read. What a spot check that overlaps its reads with
// its hashing could reach.
ReadRun overlappedHash(const QString& path, QString& digest)
{
    dropCaches();
    ReadRun out;
    AlignedBuffer first(SpotCheck::textBlockSize), second(SpotCheck::textBlockSize);
    out.cost = measure([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_DIRECT);
        if (fd < 0)
            return;
        XXH64::Streaming hash(0);
        AlignedBuffer* reading = &first;
        AlignedBuffer* hashing = &second;
        ssize_t got = ::read(fd, reading->data(), size_t(reading->size()));
        while (got > 0) {
            std::swap(reading, hashing);
            const ssize_t ready = got;
            std::jthread hasher([&] { hash.update(hashing->data(), ready); });
            got = ::read(fd, reading->data(), size_t(reading->size()));
        }
        ::close(fd);
        if (got < 0)
            return;
        digest = XXH64::hex(hash.digest());
        out.ok = true;
    });
    return out;
}

ReadRun spotCheck(const QString& path, QString& digest)
{
    dropCaches();
    ReadRun out;
    out.cost = measure([&] {
        const auto text = SpotCheck::hashText(path, {});
        out.ok = text.has_value();
        digest = text.value_or(QString());
    });
    return out;
}

// ---------------------------------------------------------------------------
// Printing

void header()
{
    std::printf("| %-52s | %8s | %8s | %6s | %8s |\n", "step", "wall s", "CPU s", "MB/s", "runs ok");
    std::printf("|%s|%s|%s|%s|%s|\n", "------------------------------------------------------", "---------:",
                "---------:", "-------:", "---------:");
}

void row(const char* name, const Cost& c, qint64 bytes, int ok, int runs)
{
    std::printf("| %-52s | %8.2f | %8.2f | %6.0f | %4d/%-3d |\n", name, c.wall, c.cpu, rate(bytes, c.wall), ok, runs);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // anything the engine keeps goes to a scratch folder
    Settings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == "--seconds") s.seconds = std::max(3, next().toInt());
        else if (a == "--audio") s.audio = next().toLower();
        else if (a == "--runs") s.runs = std::max(1, next().toInt());
        else if (a == "--remove") s.remove = true;
        else if (a == "--spot-only") s.spotOnly = true;
        else if (a == "--help") {
            std::printf("rewrap_bench [FOLDER (/tmp/tolvane-rewrap-bench)] [--audio pcm|ac3 (pcm)]\n"
                        "             [--seconds S (240 with pcm, 200 with ac3: about 1 GB)] [--runs N (3)]\n"
                        "             [--remove (delete FOLDER at the end; the take is kept for the next run)]\n"
                        "             [--spot-only (only the spot check, on the movie a run before left)]\n"
                        "Run as root so the page cache can be dropped before each timed run.\n");
            return 0;
        } else if (!a.startsWith("--")) {
            s.folder = QFileInfo(a).absoluteFilePath();
        } else {
            std::fprintf(stderr, "unknown option %s (try --help)\n", qPrintable(a));
            return 2;
        }
    }
    if (s.audio != "pcm" && s.audio != "ac3") {
        std::fprintf(stderr, "--audio is pcm or ac3\n");
        return 2;
    }
    if (s.seconds == 0)
        s.seconds = s.audio == "pcm" ? 240 : 200;
    const auto programs = FFmpegTools::locate();
    if (!programs) {
        std::fprintf(stderr, "ffmpeg and ffprobe are needed\n");
        return 1;
    }
    if (!QDir().mkpath(s.folder)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(s.folder));
        return 1;
    }

    const QStringList parts = partPaths(s.folder);
    if (takeIsReady(s, parts))
        std::printf("using the take made before in %s\n", qPrintable(s.folder));
    else if (!makeTake(s, parts, programs->ffmpeg))
        return 1;
    const qint64 takeBytes = sizeOf(parts);

    std::printf("\ntake: %d parts, %.2f GB, %d s of %s in MPEG-TS; ffmpeg: %s; %d runs each\n", partCount,
                double(takeBytes) / 1e9, s.seconds,
                s.audio == "pcm" ? "1080p25 H.264 + PCM" : "1080p29.97 H.264 + AC-3", qPrintable(programs->ffmpeg),
                s.runs);
    if (isRoot())
        std::printf("the page cache is dropped (echo 3 > /proc/sys/vm/drop_caches) before every timed run\n");
    else
        std::printf("not root: the page cache is NOT dropped; the parts may be read from memory\n");
    std::fflush(stdout);

    // 1. The rewrap against the bare remux.
    const QString bareFolder = s.folder + "/bare";
    QDir().mkpath(bareFolder);
    const QString list = bareFolder + "/parts.txt";
    {
        QFile file(list);
        QByteArray text;
        for (const QString& p : parts)
            text += "file '" + QFile::encodeName(p) + "'\n";
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(list));
            return 1;
        }
    }
    const QString bareMovie = bareFolder + "/out.mov";
    std::vector<Cost> bareCosts, rewrapCosts;
    std::vector<RewrapRun> rewrapRuns;
    std::vector<BareRun> bareRuns;
    int bareOK = 0, rewrapOK = 0;
    BareRun lastBare;
    RewrapRun lastRewrap;

    LogicalClip clip;
    clip.name = QStringLiteral("00000");
    clip.parts = parts;
    clip.format = SpanFormat::avchd;
    const QString rewrapFolder = s.folder + "/rewrap";
    const auto engine = UnwrapEngine::make();
    if (!engine) {
        std::fprintf(stderr, "the rewrap engine cannot start (ffmpeg missing)\n");
        return 1;
    }

    for (int r = 0; r < s.runs && !s.spotOnly; ++r) {
        std::printf("run %d of %d: bare remux …", r + 1, s.runs);
        std::fflush(stdout);
        lastBare = bareRemux(*programs, list, bareMovie);
        bareCosts.push_back(lastBare.cost);
        bareRuns.push_back(lastBare);
        bareOK += lastBare.ok ? 1 : 0;
        std::printf(" %.2f s; rewrap …", lastBare.cost.wall);
        std::fflush(stdout);
        lastRewrap = rewrap(*engine, clip, rewrapFolder, QStringLiteral("00000"));
        rewrapCosts.push_back(lastRewrap.cost);
        rewrapRuns.push_back(lastRewrap);
        rewrapOK += lastRewrap.published ? 1 : 0;
        std::printf(" %.2f s%s\n", lastRewrap.cost.wall, lastRewrap.published ? "" : " (NOT published)");
        std::fflush(stdout);
    }

    // The rewrap's source probes one by one, in its order, from a cache
    // dropped once before the first as before a rewrap.
    std::vector<std::pair<const char*, double>> probes;
    if (!s.spotOnly) {
        dropCaches();
        const SourceProbes::ProbeTool tool = engine->probeTool();
        const std::optional<QString> first = clip.parts.front();
        const auto time = [&](const char* name, const std::function<void()>& body) {
            probes.emplace_back(name, measure(body).wall);
        };
        time("scan type (idet over the first part)", [&] { (void)engine->detectScanType(clip); });
        time("start timecode", [&] { (void)SourceProbes::timecode(tool, first); });
        time("colour", [&] { (void)SourceProbes::colourArguments(tool, first); });
        time("track timescale", [&] { (void)SourceProbes::trackTimescale(tool, first); });
        time("MDPM recording date", [&] { (void)SourceProbes::mdpmRecordingDate(*first); });
        time("sound codec and bits", [&] { (void)SourceProbes::audioCodecAndBits(tool, first); });
        time("each part's duration (3 ffprobes)", [&] {
            for (const QString& part : clip.parts)
                (void)engine->streamStats(UnwrapEngine::fileInput(part));
        });
    }

    // 2. The spot check against the drive, on the rewrapped movie when there
    // is one, else on the bare remux's.
    const QString rewrapped = rewrapFolder + "/00000.mov";
    const QString movie = lastRewrap.published || (s.spotOnly && QFileInfo(rewrapped).isFile()) ? rewrapped : bareMovie;
    if (!QFileInfo(movie).isFile()) {
        std::fprintf(stderr, "no movie to check: run once without --spot-only\n");
        return 1;
    }
    const qint64 movieBytes = QFileInfo(movie).size();
    // Half-second timings: more runs than the rewrap's, taken in turn.
    const int readRuns = std::max(s.runs, 5);
    std::vector<Cost> readCosts, hashCosts, overlapCosts;
    int readOK = 0, hashOK = 0, overlapOK = 0;
    QString digest, overlapDigest;
    for (int r = 0; r < readRuns; ++r) {
        const ReadRun read = directRead(movie);
        readCosts.push_back(read.cost);
        readOK += read.ok ? 1 : 0;
        const ReadRun hash = spotCheck(movie, digest);
        hashCosts.push_back(hash.cost);
        hashOK += hash.ok ? 1 : 0;
        const ReadRun overlap = overlappedHash(movie, overlapDigest);
        overlapCosts.push_back(overlap.cost);
        overlapOK += overlap.ok && overlapDigest == digest ? 1 : 0;
    }

    const Cost bare = median(bareCosts);
    const Cost whole = median(rewrapCosts);
    const Cost read = median(readCosts);
    const Cost hash = median(hashCosts);
    const Cost overlap = median(overlapCosts);

    if (!s.spotOnly) {
        std::printf("\n## Rewrap of a %d-part take (%.2f GB) against a bare remux (page cache %s)\n\n", partCount,
                    double(takeBytes) / 1e9, isRoot() ? "dropped before each run" : "NOT dropped");
        header();
        row("bare remux: ffmpeg -f concat -c copy + ffprobe v:0", bare, takeBytes, bareOK, s.runs);
        row("rewrap: UnwrapEngine::unwrap, standard proof", whole, takeBytes, rewrapOK, s.runs);
        std::printf("\nbare remux: %lld v:0 packet times, movie %.2f GB\n", (long long)lastBare.packets,
                    double(lastBare.bytes) / 1e9);
        const double ratio = bare.wall > 0 ? whole.wall / bare.wall : 0;
        std::printf("rewrap wall / bare remux wall = %.2f (goal <= 1.50): %s\n", ratio,
                    verdict(bareOK == s.runs && rewrapOK == s.runs && ratio > 0 && ratio <= 1.5));
        std::printf("rewrap published its movie in %d of %d runs; last run: %s\n", rewrapOK, s.runs,
                    qPrintable(lastRewrap.summary));

        // Where the rewrap's time goes, from the phases it reports (medians).
        std::vector<double> probing, joining, labelling, proving, bareRemuxes, bareProbes;
        for (const BareRun& b : bareRuns) {
            bareRemuxes.push_back(b.remux);
            bareProbes.push_back(b.cost.wall - b.remux);
        }
        for (const RewrapRun& r : rewrapRuns) {
            if (r.joinStart < 0 || r.joinEnd < 0 || r.proofStart < 0)
                continue;
            probing.push_back(r.joinStart);
            joining.push_back(r.joinEnd - r.joinStart);
            labelling.push_back(r.proofStart - r.joinEnd);
            proving.push_back(r.cost.wall - r.proofStart);
        }
        const auto middle = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[v.size() / 2];
        };
        std::printf("\n| %-60s | %8s |\n", "step by step (rewrap: from its progress reports; medians)", "wall s");
        std::printf("|%s|%s|\n", "--------------------------------------------------------------", "---------:");
        std::printf("| %-60s | %8.2f |\n", "bare remux: ffmpeg -f concat -c copy", middle(bareRemuxes));
        std::printf("| %-60s | %8.2f |\n", "bare remux: ffprobe of the packet times of v:0", middle(bareProbes));
        std::printf("| %-60s | %8.2f |\n", "rewrap: source probes before the join", middle(probing));
        for (const auto& [name, seconds] : probes)
            std::printf("| %-60s | %8.2f |\n", qPrintable(QStringLiteral("  timed alone: ") + QString::fromUtf8(name)),
                        seconds);
        std::printf("| %-60s | %8.2f |\n", "rewrap: join: ffmpeg concat, picture copied, sound to PCM",
                    middle(joining));
        std::printf("| %-60s | %8.2f |\n", "rewrap: field label, sync-table remux, dates", middle(labelling));
        std::printf("| %-60s | %8.2f |\n", "rewrap: proof, structure check, publishing, digest", middle(proving));
    }

    std::printf("\n## Spot check of the %s movie (%.2f GB) against the drive's uncached read (page cache %s)\n\n",
                movie == bareMovie ? "bare remux's" : "rewrapped", double(movieBytes) / 1e9,
                isRoot() ? "dropped before each run" : "NOT dropped");
    header();
    row("drive: O_DIRECT read, 8 MiB blocks", read, movieBytes, readOK, readRuns);
    row("SpotCheck::hashText (xxHash64, 8 MiB blocks)", hash, movieBytes, hashOK, readRuns);
    row("reference: direct read + xxHash64, hash overlapped", overlap, movieBytes, overlapOK, readRuns);
    const double speed = hash.wall > 0 && read.wall > 0 ? read.wall / hash.wall : 0;
    std::printf("\nspot check speed / drive speed = %.2f (goal >= 0.90): %s\n", speed,
                verdict(readOK == readRuns && hashOK == readRuns && speed >= 0.9));
    std::printf("overlapped reference speed / drive speed = %.2f\n",
                overlap.wall > 0 && read.wall > 0 ? read.wall / overlap.wall : 0);
    std::printf("spot check digest: %s", qPrintable(digest.isEmpty() ? QStringLiteral("NONE") : digest));
    if (lastRewrap.published)
        std::printf(" (%s the rewrap's own)", digest == lastRewrap.digest ? "the same as" : "DIFFERENT FROM");
    std::printf("\n");

    if (s.remove)
        QDir(s.folder).removeRecursively();
    else
        std::printf("\nkept the take in %s (used again by the next run)\n", qPrintable(s.folder));
    return 0;
}
