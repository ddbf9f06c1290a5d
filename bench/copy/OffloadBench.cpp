// Offload benchmark: a generated card (multi-GB clips and thousands of small
// stills) copied by the engine to 1, 2 and 3 destinations on one local disk,
// beside the disk's own limit (dd with direct I/O) and a naive verified copy
// (cp to each destination in turn, then xxhsum of every copy from a cold cache).
//
//   copy_offload_bench [--root DIR] [--clips N] [--clip-mb MB] [--stills N]
//                      [--still-kb KB] [--max-dests N] [--keep] [--engine-only]
//
// --engine-only skips the dd and naive measurements (for profiling the engine).
//
// Needs root for dropping the page cache between measurements.

#include "copy/LocalCopyEngine.h"
#include "foundation/ProcessRunner.h"
#include "foundation/XXH64.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

struct Settings {
    QString root = QStringLiteral("/var/tmp/tolvane-bench");
    int clips = 2;
    qint64 clipMB = 2000;
    int stills = 20000;
    qint64 stillKB = 150;
    int maxDests = 3;
    bool keep = false;
    bool engineOnly = false;
};

struct CardFile {
    QString rel;
    qint64 size;
};

double mbps(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

void dropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, "3\n", 2);
        ::close(fd);
    }
}

// Fast incompressible-looking bytes.
void fill(char* p, qint64 n, quint64 seed)
{
    quint64 x = seed * 0x9E3779B97F4A7C15ULL + 1;
    auto* w = reinterpret_cast<quint64*>(p);
    for (qint64 i = 0; i < n / 8; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        w[i] = x;
    }
}

void writeGenerated(const QString& path, qint64 size, quint64 seed)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::vector<char> block(8 << 20);
    qint64 left = size;
    quint64 s = seed;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, qint64(block.size()));
        fill(block.data(), qint64(block.size()), s++);
        (void)!::write(fd, block.data(), size_t(n));
        left -= n;
    }
    ::close(fd);
}

std::vector<CardFile> makeCard(const Settings& s, const QString& card)
{
    std::vector<CardFile> files;
    for (int i = 0; i < s.clips; ++i)
        files.push_back({QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i + 1, 4, 10, QLatin1Char('0')),
                         s.clipMB * 1000000});
    std::mt19937 gen(7);
    std::uniform_int_distribution<qint64> jitter(-s.stillKB * 200, s.stillKB * 200);
    for (int i = 0; i < s.stills; ++i)
        files.push_back({QStringLiteral("DCIM/%1MSDCF/DSC%2.JPG").arg(100 + i / 9999).arg(i % 9999 + 1, 5, 10, QLatin1Char('0')),
                         s.stillKB * 1000 + jitter(gen)});
    bool present = true;
    for (const CardFile& f : files) {
        if (QFileInfo(card + "/" + f.rel).size() != f.size) {
            present = false;
            break;
        }
    }
    if (!present) {
        std::printf("generating the card in %s …\n", qPrintable(card));
        std::fflush(stdout);
        quint64 seed = 1;
        for (const CardFile& f : files)
            writeGenerated(card + "/" + f.rel, f.size, seed += 1000);
        ::sync();
    }
    return files;
}

qint64 bytesOf(const std::vector<CardFile>& files)
{
    qint64 n = 0;
    for (const CardFile& f : files)
        n += f.size;
    return n;
}

// One engine run; returns seconds, or -1 when anything was not verified.
double engineRun(const std::vector<CardFile>& files, const QString& card, const QStringList& dests)
{
    std::vector<EngineDestination> destinations;
    for (int i = 0; i < dests.size(); ++i)
        destinations.push_back({QUuid::createUuid(), DestinationRole{i + 1}, QStringLiteral("Bench %1").arg(i + 1), dests[i]});
    std::vector<PlannedFile> planned;
    for (const CardFile& f : files) {
        PlannedFile p;
        p.id = QUuid::createUuid();
        p.original = f.rel;
        p.savedAs = QFileInfo(f.rel).fileName();
        p.sizeBytes = f.size;
        p.sourceURL = card + "/" + f.rel;
        for (const EngineDestination& d : destinations)
            p.outputs[d.id] = *d.volumeURL + "/Card/" + f.rel;
        planned.push_back(std::move(p));
    }
    CopyEngineOptions options;
    options.pipelinedVerify = true;
    options.concurrentFanout = true;
    auto engine = LocalCopyEngine::create(options);
    dropCaches();
    QElapsedTimer timer;
    timer.start();
    auto stream = engine->run(CopyJob(std::move(planned), destinations, false));
    std::optional<JobResult> result;
    double copyingSeconds = 0;
    while (auto e = stream.next()) {
        if (auto f = std::get_if<CopyEvents::Finished>(&*e))
            result = f->result;
        if (auto p = std::get_if<CopyEvents::Phase>(&*e); p && p->phase == CopyPhase::verifying)
            copyingSeconds = double(timer.nsecsElapsed()) / 1e9;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES"))
        std::fprintf(stderr, "  %zu files: copying %.1f s, verifying %.1f s\n", files.size(), copyingSeconds,
                     seconds - copyingSeconds);
    if (!result || !result->isClean()) {
        std::printf("  engine run did not verify every copy\n");
        if (result) {
            for (const auto& r : result->files) {
                if (r.status != FileStatus::verified) {
                    std::printf("  %s\n", qPrintable(r.reason));
                    break;
                }
            }
        }
        return -1;
    }
    return seconds;
}

bool runProgram(const QString& program, const QStringList& args)
{
    ProcessRequest req;
    req.program = program;
    req.arguments = args;
    req.outputLimit = 1 << 16;
    auto r = ProcessRunner::run(req);
    return r && r->succeeded();
}

// cp to each destination in turn, then xxhsum of every copy from a cold cache.
double naiveRun(const QString& card, const QStringList& dests)
{
    dropCaches();
    QElapsedTimer timer;
    timer.start();
    for (const QString& d : dests) {
        QDir().mkpath(d);
        if (!runProgram("cp", {"-r", card, d + "/Card"}))
            return -1;
    }
    ::sync(); // cp leaves the copies in the page cache; they are not on the drive yet
    dropCaches();
    for (const QString& d : dests) {
        if (!runProgram("find", {d + "/Card", "-type", "f", "-exec", "xxhsum", "-H1", "{}", "+"}))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// dd with direct I/O: read rate and write rate of this disk, in bytes per second.
std::pair<double, double> deviceRates(const QString& root, const QString& bigFile, qint64 bytes)
{
    const QString out = root + "/dd-probe";
    const qint64 count = std::max<qint64>(1, bytes / (8 << 20));
    dropCaches();
    QElapsedTimer t;
    t.start();
    runProgram("dd", {"if=" + bigFile, "of=/dev/null", "bs=8M", "count=" + QString::number(count), "iflag=direct"});
    const double read = double(count * (8 << 20)) / (double(t.nsecsElapsed()) / 1e9);
    t.restart();
    runProgram("dd", {"if=" + bigFile, "of=" + out, "bs=8M", "count=" + QString::number(count), "oflag=direct",
                      "conv=fsync"});
    const double write = double(count * (8 << 20)) / (double(t.nsecsElapsed()) / 1e9);
    QFile::remove(out);
    return {read, write};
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
        if (a == "--root") s.root = next();
        else if (a == "--clips") s.clips = next().toInt();
        else if (a == "--clip-mb") s.clipMB = next().toLongLong();
        else if (a == "--stills") s.stills = next().toInt();
        else if (a == "--still-kb") s.stillKB = next().toLongLong();
        else if (a == "--max-dests") s.maxDests = next().toInt();
        else if (a == "--keep") s.keep = true;
        else if (a == "--engine-only") s.engineOnly = true;
        else if (a == "--help") {
            std::printf("copy_offload_bench [options]   (run as root: it drops the page cache)\n"
                        "  --root DIR       scratch folder for the card and the drives (/var/tmp/tolvane-bench)\n"
                        "  --clips N        large clips on the card (2)\n"
                        "  --clip-mb MB     size of each clip (2000)\n"
                        "  --stills N       small stills on the card (20000)\n"
                        "  --still-kb KB    size of each still (150)\n"
                        "  --max-dests N    offload to 1 … N destinations (3)\n"
                        "  --keep           keep the card and the copies afterwards\n"
                        "  --engine-only    skip the dd and naive-copy reference runs\n"
                        "TOLVANE_BENCH_PHASES=1 also prints copy and verify times per phase.\n");
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return 2;
        }
    }
    const QString card = s.root + "/card";
    const std::vector<CardFile> all = makeCard(s, card);
    std::vector<CardFile> large(all.begin(), all.begin() + s.clips);
    std::vector<CardFile> small(all.begin() + s.clips, all.end());
    const qint64 largeBytes = bytesOf(large), smallBytes = bytesOf(small), totalBytes = largeBytes + smallBytes;
    std::printf("card: %d clips, %.2f GB; %d stills, %.2f GB\n", s.clips, largeBytes / 1e9, s.stills,
                smallBytes / 1e9);

    const auto [readRate, writeRate] = s.engineOnly || large.empty()
        ? std::pair<double, double>(0, 0)
        : deviceRates(s.root, card + "/" + large.front().rel, std::min<qint64>(largeBytes, 2000000000));
    std::printf("dd direct I/O on this disk: read %.0f MB/s, write %.0f MB/s\n\n", readRate / 1e6, writeRate / 1e6);
    std::printf("dests | device limit | engine all | engine clips | engine stills | naive verified copy\n");
    std::printf("      |    MB/s      |   MB/s     |    MB/s      |     MB/s      |        MB/s\n");

    for (int n = 1; n <= s.maxDests; ++n) {
        QStringList dests;
        for (int i = 0; i < n; ++i)
            dests << QStringLiteral("%1/dest%2").arg(s.root).arg(i + 1);
        const auto clean = [&] {
            for (const QString& d : dests)
                std::filesystem::remove_all(QFile::encodeName(d).toStdString());
            for (const QString& d : dests)
                QDir().mkpath(d);
        };
        // Card bytes read once, written once per destination, read back once per destination.
        const double limit = readRate > 0 && writeRate > 0
            ? 1.0 / (1.0 / readRate + n / writeRate + n / readRate) / 1e6
            : 0;

        clean();
        const double tLarge = large.empty() ? 0 : engineRun(large, card, dests);
        clean();
        const double tSmall = small.empty() ? 0 : engineRun(small, card, dests);
        // The whole card is the clips and the stills, one run after the other.
        const double tAll = tLarge < 0 || tSmall < 0 ? -1 : tLarge + tSmall;
        clean();
        const double tNaive = s.engineOnly ? 0 : naiveRun(card, dests);
        if (!s.keep)
            clean();
        std::printf("  %d   |   %7.0f    |  %7.0f   |   %7.0f    |    %7.0f    |   %7.0f\n", n, limit,
                    mbps(totalBytes, tAll), mbps(largeBytes, tLarge), mbps(smallBytes, tSmall),
                    mbps(totalBytes, tNaive));
        std::fflush(stdout);
    }
    if (!s.keep) {
        for (int i = 1; i <= s.maxDests; ++i)
            std::filesystem::remove_all(QFile::encodeName(QStringLiteral("%1/dest%2").arg(s.root).arg(i)).toStdString());
    }
    return 0;
}
