// Offload benchmark: a generated card (large clips and thousands of small
// stills) copied and verified by the engine to 1 … N destinations, beside the
// device limit and two scripted verified copies made with standard tools:
//
//   sequential peer: xxhsum of the card, cp to each destination in turn,
//                    sync, cold cache, xxhsum -c of each copy in turn;
//   parallel peer:   cp to every destination at once while xxhsum reads the
//                    card, one sync, cold cache, xxhsum -c of every copy at once.
//
// Two settings:
//   local:   card and destinations are folders on one local disk (--root);
//   devices: card and each destination are separate devices: RAM-backed files
//            (in --shm) on loop devices with ext4, so the engine's fan-out and
//            hashing are measured where one disk is not the only bottleneck.
//
// Needs root (the page cache is dropped before each measurement; the devices
// setting sets up loop devices and mounts).

#include "../BenchSupport.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/HeapPolicy.h"
#include "foundation/ProcessRunner.h"
#include "foundation/XXH64.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <atomic>
#include <csignal>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tolvane;

namespace {

using namespace tolvane::bench;

struct CardSpec {
    int clips = 2;
    qint64 clipMB = 1500;
    int stills = 20000;
    qint64 stillKB = 150;
};

struct Settings {
    QString root = QStringLiteral("/var/tmp/tolvane-bench");
    QString shm = QStringLiteral("/dev/shm");
    CardSpec local;
    CardSpec devices{2, 500, 5000, 150};
    int maxDests = 3;
    int minDests = 1; // --dests N measures N alone
    bool runLocal = true;
    bool runDevices = true;
    bool keep = false;
    bool engineOnly = false;
    // --only: the measurements taken, by the names of `measurements`; all of
    // them when empty. Taking two alone, in turn, many times over is how a
    // difference between them is told apart from a shared disk's drift.
    QStringList only;
    bool takes(const QString& what) const
    {
        if (engineOnly && what != "whole" && what != "clips" && what != "stills")
            return false;
        return only.isEmpty() || only.contains(what);
    }
    int stress = 0; // stress-ng CPU workers kept busy through every measurement
    int runs = 1;   // each measurement this many times; the median counts
};

const QStringList measurements{"whole", "clips", "stills", "seq-peer", "par-peer", "bare", "named", "kept", "kept-whole"};

// What --profile can record: every measurement but the scripted peers, which
// run other programs.
QStringList profiledMeasurements()
{
    QStringList them = measurements;
    them.removeIf([](const QString& what) { return what.endsWith(QLatin1String("-peer")); });
    return them;
}

struct CardFile {
    QString rel;
    qint64 size;
};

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

std::vector<CardFile> cardFiles(const CardSpec& s)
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
    return files;
}

qint64 bytesOf(const std::vector<CardFile>& files)
{
    qint64 n = 0;
    for (const CardFile& f : files)
        n += f.size;
    return n;
}

void makeCard(const std::vector<CardFile>& files, const QString& card)
{
    for (const CardFile& f : files) {
        if (QFileInfo(card + "/" + f.rel).size() != f.size) {
            std::printf("generating the card in %s …\n", qPrintable(card));
            std::fflush(stdout);
            quint64 seed = 1;
            for (const CardFile& g : files)
                writeGenerated(card + "/" + g.rel, g.size, seed += 1000);
            ::sync();
            return;
        }
    }
}

Result<ProcessResult> runProgram(const QString& program, const QStringList& args, const QString& cwd = {})
{
    ProcessRequest req;
    req.program = program;
    req.arguments = args;
    req.workingDirectory = cwd;
    return ProcessRunner::run(req);
}

bool ranWell(const QString& program, const QStringList& args, const QString& cwd = {})
{
    auto r = runProgram(program, args, cwd);
    if (!r || !r->succeeded()) {
        std::fprintf(stderr, "  %s failed: %s\n", qPrintable(program),
                     r ? r->standardError.left(300).constData() : qPrintable(r.error().message));
        return false;
    }
    return true;
}

// What the block layer counted for the disks under a set of folders
// (/proc/diskstats): the requests the engine's I/O became, their size and
// wait, and the drive flushes, which the time alone does not show.
struct DiskCounters {
    double reads = 0, readSectors = 0, readMs = 0;
    double writes = 0, writeSectors = 0, writeMs = 0;
    double flushes = 0, flushMs = 0;

    DiskCounters operator-(const DiskCounters& o) const
    {
        return {reads - o.reads,   readSectors - o.readSectors, readMs - o.readMs,   writes - o.writes,
                writeSectors - o.writeSectors, writeMs - o.writeMs, flushes - o.flushes, flushMs - o.flushMs};
    }
};

// The whole disks (major, minor) holding these folders: a partition counts
// as itself, which is what diskstats lists it under.
std::vector<std::pair<unsigned, unsigned>> disksOf(const QStringList& folders)
{
    std::vector<std::pair<unsigned, unsigned>> disks;
    for (const QString& f : folders) {
        struct stat st {};
        if (::stat(QFile::encodeName(f).constData(), &st) != 0)
            continue;
        const std::pair<unsigned, unsigned> d{major(st.st_dev), minor(st.st_dev)};
        if (std::find(disks.begin(), disks.end(), d) == disks.end())
            disks.push_back(d);
    }
    return disks;
}

DiskCounters diskCounters(const std::vector<std::pair<unsigned, unsigned>>& disks)
{
    DiskCounters c;
    QFile f("/proc/diskstats");
    if (!f.open(QIODevice::ReadOnly))
        return c;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> w = line.simplified().split(' ');
        if (w.size() < 14)
            continue;
        const std::pair<unsigned, unsigned> d{w[0].toUInt(), w[1].toUInt()};
        if (std::find(disks.begin(), disks.end(), d) == disks.end())
            continue;
        c.reads += w[3].toDouble();
        c.readSectors += w[5].toDouble();
        c.readMs += w[6].toDouble();
        c.writes += w[7].toDouble();
        c.writeSectors += w[9].toDouble();
        c.writeMs += w[10].toDouble();
        if (w.size() >= 20) {
            c.flushes += w[18].toDouble();
            c.flushMs += w[19].toDouble();
        }
    }
    return c;
}

void printDisk(const char* phase, const DiskCounters& d, double seconds)
{
    const auto per = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::fprintf(stderr,
                 "    disk while %s: read %.0f MB/s in %.0f KB requests (%.1f ms each), wrote %.0f MB/s in %.0f KB "
                 "requests (%.1f ms each), %.0f drive flushes (%.1f ms each)\n",
                 phase, per(d.readSectors * 512 / 1e6, seconds), per(d.readSectors / 2, d.reads),
                 per(d.readMs, d.reads), per(d.writeSectors * 512 / 1e6, seconds), per(d.writeSectors / 2, d.writes),
                 per(d.writeMs, d.writes), d.flushes, per(d.flushMs, d.flushes));
}

// Where the engine's threads spent a phase, by the kind of worker each name
// tells (/proc/self/task/*/schedstat): time on a processor, and time ready to
// run but waiting for one, which shows a machine too busy to give the engine
// the cores its workers ask for. A worker that ends within a phase (the
// read-back threads do) counts up to the last look at it.
class ThreadTimes {
public:
    struct Times {
        double cpu = 0, waiting = 0; // seconds
    };

    // Looks again, at most every 20 ms unless `now`.
    void look(bool now = false)
    {
        if (!now && sinceLook_.isValid() && sinceLook_.elapsed() < 20)
            return;
        sinceLook_.start();
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid) + "/schedstat");
            QFile comm(tasks.filePath(tid) + "/comm");
            if (!stat.open(QIODevice::ReadOnly) || !comm.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> w = stat.readAll().simplified().split(' ');
            if (w.size() < 2)
                continue;
            Seen& seen = seen_[tid.toInt()];
            seen.kind = tid.toInt() == ::getpid() ? QStringLiteral("events")
                                                  : kindOf(QString::fromUtf8(comm.readAll().trimmed()));
            seen.now = {w[0].toDouble() / 1e9, w[1].toDouble() / 1e9};
        }
    }
    // Marks the end of one phase and the start of the next.
    void mark()
    {
        look(true);
        for (auto& [tid, seen] : seen_)
            seen.atMark = seen.now;
    }
    // Each kind's time since the last mark.
    std::map<QString, Times> sinceMark() const
    {
        std::map<QString, Times> out;
        for (const auto& [tid, seen] : seen_) {
            Times& t = out[seen.kind];
            t.cpu += seen.now.cpu - seen.atMark.cpu;
            t.waiting += seen.now.waiting - seen.atMark.waiting;
        }
        return out;
    }

private:
    struct Seen {
        QString kind;
        Times now, atMark; // a thread born after the mark starts from nothing
    };
    static QString kindOf(const QString& name)
    {
        if (name == QLatin1String("copy.run"))
            return QStringLiteral("copy thread");
        if (name.startsWith(QLatin1String("small.")))
            return QStringLiteral("lanes");
        if (name.startsWith(QLatin1String("readback.")))
            return QStringLiteral("read-back");
        if (name.startsWith(QLatin1String("flush.")))
            return QStringLiteral("flush");
        if (name.startsWith(QLatin1String("fanout.")))
            return QStringLiteral("fan-out");
        if (name == QLatin1String("copy.hash"))
            return QStringLiteral("hasher");
        // A queue's thread takes the last part of its name: the card
        // readers' is their number, a destination's verification's 8
        // characters of the drive.
        bool number = false;
        name.toInt(&number);
        if (number)
            return QStringLiteral("card readers");
        if (name.size() == 8)
            return QStringLiteral("verify queues");
        return QStringLiteral("other");
    }
    std::map<int, Seen> seen_;
    QElapsedTimer sinceLook_;
};

void printThreads(const char* phase, const std::map<QString, ThreadTimes::Times>& times, double copies)
{
    QString line;
    for (const auto& [kind, t] : times) {
        if (t.cpu * 1e6 / copies < 1 && t.waiting * 1e6 / copies < 1)
            continue;
        line += QStringLiteral(", %1 %2/%3")
                    .arg(kind)
                    .arg(t.cpu * 1e6 / copies, 0, 'f', 0)
                    .arg(t.waiting * 1e6 / copies, 0, 'f', 0);
    }
    std::fprintf(stderr, "    threads while %s (us a copy on a processor/ready but waiting for one)%s\n", phase,
                 qPrintable(line.mid(1)));
}

// Processor time the whole machine spent busy, every thread of every
// process and of the kernel: the loop devices' and the write-back's work is
// done by kernel threads that no process is charged for.
double busySeconds()
{
    QFile f("/proc/stat");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // "cpu user nice system idle iowait irq softirq steal guest guest_nice":
    // the guests' time is counted in user and nice already.
    const QList<QByteArray> v = f.readLine().simplified().split(' ');
    double busy = 0;
    for (int i = 1; i < std::min<qsizetype>(v.size(), 9); ++i)
        if (i != 4 && i != 5)
            busy += v[i].toDouble();
    return busy / double(::sysconf(_SC_CLK_TCK));
}

// A system-wide profile (perf record -a -g) of one kind of measurement, each
// run of it in a file of its own: the loop devices' workers and the
// write-back are kernel threads no process is charged for, so only the whole
// machine shows where a copy's processor time goes.
struct Profiler {
    QString what; // whole, clips, stills, bare, named or kept; none when empty
    QString folder;
    int taken = 0;
    pid_t pid = -1;

    void start(const QString& kind)
    {
        if (what != kind)
            return;
        const QByteArray out = QFile::encodeName(QStringLiteral("%1/profile-%2-%3.data").arg(folder, kind).arg(++taken));
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv{const_cast<char*>("perf"), const_cast<char*>("record"), const_cast<char*>("-a"),
                                const_cast<char*>("-g"), const_cast<char*>("-o"), const_cast<char*>(out.constData()),
                                nullptr};
        if (::posix_spawnp(&pid, "perf", &quiet, nullptr, argv.data(), environ) != 0) {
            pid = -1;
            std::fprintf(stderr, "  perf could not be started: no profile\n");
        } else {
            // perf opens its counters on every processor before it records.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::fprintf(stderr, "  profiling %s into %s\n", qPrintable(kind), out.constData());
        }
        posix_spawn_file_actions_destroy(&quiet);
    }
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGINT);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
};
Profiler profiler;

// One engine run; returns seconds, or -1 when anything was not verified.
double engineRun(const std::vector<CardFile>& files, const QString& card, const QStringList& dests, const QString& kind)
{
    std::vector<EngineDestination> destinations;
    for (int i = 0; i < dests.size(); ++i)
        destinations.emplace_back(QUuid::createUuid(), DestinationRole{i + 1}, QStringLiteral("Bench %1").arg(i + 1),
                                  dests[i], DriveIdentity::ofFolder(dests[i]).value_or(DriveIdentity{}));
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
    const auto disks = disksOf(QStringList(dests) << card);
    profiler.start(kind);
    QElapsedTimer timer;
    timer.start();
    const double cpuAtStart = cpuSeconds();
    const double busyAtStart = busySeconds();
    const DiskCounters diskAtStart = diskCounters(disks);
    DiskCounters diskAtVerify = diskAtStart;
    const bool phases = qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES");
    ThreadTimes threads;
    if (phases)
        threads.mark();
    std::map<QString, ThreadTimes::Times> threadsCopying;
    auto stream = engine->run(CopyJob(std::move(planned), destinations, false));
    std::optional<JobResult> result;
    double copyingSeconds = 0, copyingCpu = 0;
    while (auto e = stream.next()) {
        if (phases)
            threads.look();
        if (auto f = std::get_if<CopyEvents::Finished>(&*e))
            result = f->result;
        if (auto p = std::get_if<CopyEvents::Phase>(&*e); p && p->phase == CopyPhase::verifying) {
            copyingSeconds = double(timer.nsecsElapsed()) / 1e9;
            copyingCpu = cpuSeconds() - cpuAtStart;
            diskAtVerify = diskCounters(disks);
            if (phases) {
                threads.look(true);
                threadsCopying = threads.sinceMark();
                threads.mark();
            }
        }
    }
    if (phases)
        threads.look(true);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpuAtStart;
    profiler.stop();
    if (phases)
        std::fprintf(stderr, "  engine, %zu files to %lld: %.2f s, this process's cpu %.2f s, the machine busy %.2f s\n",
                     files.size(), qlonglong(dests.size()), seconds, cpu, busySeconds() - busyAtStart);
    const DiskCounters diskAtEnd = diskCounters(disks);
    // Processor time per copy (every thread of the engine and this reader of
    // its events): what the engine pays per file that a plain cp does not.
    if (phases) {
        const double copies = double(std::max<size_t>(1, files.size() * size_t(dests.size())));
        std::fprintf(stderr,
                     "  engine, %zu files to %lld: copying %.2f s (cpu %.0f us a copy), verifying %.2f s (cpu %.0f us a "
                     "copy)\n",
                     files.size(), qlonglong(dests.size()), copyingSeconds, copyingCpu / copies * 1e6,
                     seconds - copyingSeconds, (cpu - copyingCpu) / copies * 1e6);
        printDisk("copying", diskAtVerify - diskAtStart, copyingSeconds);
        printDisk("verifying", diskAtEnd - diskAtVerify, seconds - copyingSeconds);
        printThreads("copying", threadsCopying, copies);
        printThreads("verifying", threads.sinceMark(), copies);
    }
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

// The card's checksums, as xxhsum -c reads them: "hash  ./relative/path".
bool hashCard(const QString& card, const QString& sums)
{
    auto r = runProgram("find", {".", "-type", "f", "-exec", "xxhsum", "-H1", "{}", "+"}, card);
    if (!r || !r->succeeded())
        return false;
    QFile out(sums);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(r->standardOutput) == r->standardOutput.size();
}

bool checkCopy(const QString& copy, const QString& sums)
{
    return ranWell("xxhsum", {"-q", "--strict", "-c", sums}, copy);
}

// Runs every task on its own thread; true when all of them succeeded.
bool allAtOnce(const std::vector<std::function<bool()>>& tasks)
{
    std::vector<char> ok(tasks.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < tasks.size(); ++i)
        threads.emplace_back([&, i] { ok[i] = tasks[i]() ? 1 : 0; });
    for (std::thread& t : threads)
        t.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
}

// The least a verified copy of the stills costs on these drives: every still
// read from the card once and hashed, written to every destination at once by
// several threads a destination, each drive synced once, then every copy read
// back from its drive (direct I/O: from the device, not the page cache) and
// compared, again by several threads a destination. Nothing is pipelined,
// renamed or recorded. Named, each copy is written under the engine's
// temporary name and renamed once read back, and every drive is synced
// again: the least a verified copy costs that never leaves a partial copy
// under a final name, as the engine's never does. The engine's stills are
// read against it as well as against its clips: on RAM-backed devices a clip
// costs the kernel little per byte, and a still the making, flushing and
// reading back of a whole file. Kept, the named copy also keeps what the
// engine promises of each copy, each step as cheaply as it comes: the
// source looked at for its date, read and dropped from the cache so that a
// second look at the card reads the card; each copy dated as its source, its
// write-back started at once and held open until its own write-back is
// waited for and a drive sync covers it (so its write-back errors are its
// own), then dropped from the cache. What is left between it and the engine
// is the engine's pipeline: the hand-offs between its readers, writers,
// flushes and read-backs, and its record of every file. The best of a few
// thread counts counts. Kept is also made of the whole card, clips and all
// (a file larger than one block is read, written, started on its way to the
// drive and read back a block at a time), as the least a copy of the whole
// card costs that keeps the engine's promises: where the engine falls short
// of the scripted peer, it shows whether keeping them leaves room to do
// better on these drives.
enum class Bare { plain, named, kept, keptWhole };

const char* bareName(Bare how)
{
    switch (how) {
    case Bare::plain: return "bare";
    case Bare::named: return "named";
    case Bare::kept: return "kept";
    case Bare::keptWhole: return "kept-whole";
    }
    return "";
}

// What the phase lines call each bare copy.
QString bareLabel(Bare how)
{
    switch (how) {
    case Bare::plain: return QStringLiteral("stills");
    case Bare::keptWhole: return QStringLiteral("whole card kept");
    default: return QStringLiteral("stills ") + QLatin1String(bareName(how));
    }
}

double bareCopy(const std::vector<CardFile>& files, const QString& card, const QStringList& dests, Bare how)
{
    const bool named = how != Bare::plain;
    const bool kept = how == Bare::kept || how == Bare::keptWhole;
    std::set<QString> folders;
    for (const CardFile& f : files)
        folders.insert(QFileInfo(f.rel).path());
    std::vector<QByteArray> sources, copies, temps;
    for (const CardFile& f : files) {
        sources.push_back(QFile::encodeName(card + "/" + f.rel));
        for (const QString& d : dests) {
            copies.push_back(QFile::encodeName(d + "/Card/" + f.rel));
            temps.push_back(QFile::encodeName(TempLaw::tempPath(d + "/Card/" + f.rel)));
        }
    }
    const std::vector<QByteArray>& written = named ? temps : copies;
    const auto syncAll = [&] {
        bool synced = true;
        for (const QString& d : dests) {
            const int fd = ::open(QFile::encodeName(d).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || ::syncfs(fd) != 0)
                synced = false;
            if (fd >= 0)
                ::close(fd);
        }
        return synced;
    };
    const size_t n = dests.size();
    // Direct reads take whole sectors: room for the largest file of one
    // block at most, rounded up, and a sector more, so that every read of
    // such a file ends at the end of it. A file larger than a block is copied
    // and read back a block at a time.
    constexpr qint64 block = 8 << 20;
    qint64 largest = 0;
    for (const CardFile& f : files)
        largest = std::max(largest, f.size);
    const size_t room = size_t((std::min(largest, block) + 4095) / 4096 * 4096 + 4096);
    double best = 0;
    for (const int perDest : {4, 8}) {
        for (const QString& d : dests) {
            std::filesystem::remove_all(QFile::encodeName(d + "/Card").toStdString());
            for (const QString& folder : folders)
                QDir().mkpath(d + "/Card/" + folder);
        }
        dropCaches();
        std::vector<quint64> hashes(files.size());
        std::atomic<size_t> next{0};
        // Several threads a destination, each taking the next still or copy.
        const auto together = [&](const std::function<bool()>& work) {
            next = 0;
            return allAtOnce(std::vector<std::function<bool()>>(size_t(perDest) * n, work));
        };
        profiler.start(QString::fromLatin1(bareName(how)));
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = cpuSeconds(), busy0 = busySeconds();
        bool ok = together([&] {
            bool fine = true;
            std::vector<char> buffer;
            // Kept: the copies this thread holds open until their write-back
            // is waited for and a sync of their drives covers them.
            constexpr size_t holdAtMost = 256;
            std::vector<int> held;
            const auto settle = [&] {
                for (int fd : held) {
                    int r;
                    do {
                        r = ::sync_file_range(fd, 0, 0,
                                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE
                                                  | SYNC_FILE_RANGE_WAIT_AFTER);
                    } while (r != 0 && errno == EINTR);
                    fine = r == 0 && fine;
                }
                if (!held.empty()) {
                    for (const QString& d : dests) {
                        const int dir = ::open(QFile::encodeName(d).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        fine = dir >= 0 && ::syncfs(dir) == 0 && ::fsync(dir) == 0 && fine;
                        if (dir >= 0)
                            ::close(dir);
                    }
                }
                for (int fd : held) {
                    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(fd);
                }
                held.clear();
            };
            std::vector<int> outs(n);
            for (size_t i; (i = next++) < files.size();) {
                buffer.resize(size_t(std::min(files[i].size, block)));
                struct stat seen {};
                if (kept && ::stat(sources[i].constData(), &seen) != 0)
                    fine = false;
                const int in = ::open(sources[i].constData(), O_RDONLY | O_CLOEXEC);
                fine = in >= 0 && fine;
                for (size_t d = 0; d < n; ++d) {
                    outs[d] = ::open(written[i * n + d].constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                    fine = outs[d] >= 0 && fine;
                }
                XXH64::Streaming hash;
                for (qint64 at = 0; in >= 0 && at < files[i].size;) {
                    const size_t want = size_t(std::min(files[i].size - at, block));
                    if (::read(in, buffer.data(), want) != ssize_t(want)) {
                        fine = false;
                        break;
                    }
                    if (files[i].size > block)
                        hash.update(buffer.data(), std::ptrdiff_t(want));
                    for (size_t d = 0; d < n; ++d) {
                        if (outs[d] < 0 || ::write(outs[d], buffer.data(), want) != ssize_t(want))
                            fine = false;
                        else if (kept && want < size_t(files[i].size))
                            ::sync_file_range(outs[d], at, qint64(want), SYNC_FILE_RANGE_WRITE);
                    }
                    at += qint64(want);
                }
                hashes[i] = files[i].size > block ? hash.digest() : XXH64::of(buffer.data(), buffer.size());
                if (in >= 0) {
                    if (kept)
                        ::posix_fadvise(in, 0, 0, POSIX_FADV_DONTNEED);
                    ::close(in);
                }
                for (const int out : outs) {
                    if (out >= 0 && kept) {
                        const struct timespec times[2] = {{0, UTIME_OMIT}, seen.st_mtim};
                        fine = ::futimens(out, times) == 0 && fine;
                        ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE);
                        held.push_back(out);
                    } else if (out >= 0) {
                        ::close(out);
                    }
                }
                if (held.size() >= holdAtMost)
                    settle();
            }
            settle();
            return fine;
        });
        const double writtenAt = double(timer.nsecsElapsed()) / 1e9;
        ok = syncAll() && ok;
        const double syncedAt = double(timer.nsecsElapsed()) / 1e9;
        ok = together([&] {
            bool fine = true;
            void* buffer = std::aligned_alloc(4096, room);
            for (size_t c; (c = next++) < copies.size();) {
                const qint64 size = files[c / n].size;
                const int fd = ::open(written[c].constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
                if (size <= block) {
                    const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer, room);
                    if (got != ssize_t(size) || XXH64::of(buffer, size_t(got)) != hashes[c / n])
                        fine = false;
                } else {
                    XXH64::Streaming hash;
                    qint64 total = 0;
                    for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, size_t(block))) > 0;) {
                        hash.update(buffer, got);
                        total += got;
                    }
                    if (fd < 0 || total != size || hash.digest() != hashes[c / n])
                        fine = false;
                }
                if (fd >= 0)
                    ::close(fd);
            }
            std::free(buffer);
            return fine;
        }) && ok;
        const double readBackAt = double(timer.nsecsElapsed()) / 1e9;
        if (named) {
            ok = together([&] {
                bool fine = true;
                for (size_t c; (c = next++) < copies.size();)
                    fine = ::rename(temps[c].constData(), copies[c].constData()) == 0 && fine;
                return fine;
            }) && ok;
            ok = syncAll() && ok;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        profiler.stop();
        if (qEnvironmentVariableIsSet("TOLVANE_BENCH_PHASES"))
            std::fprintf(stderr,
                         "  bare %s, %d threads a destination: %.2f s (written %.2f s, synced %.2f s, read back "
                         "%.2f s%s), this process's cpu %.2f s, the machine busy %.2f s\n",
                         qPrintable(bareLabel(how)),
                         perDest, seconds, writtenAt, syncedAt - writtenAt, readBackAt - syncedAt,
                         named ? qPrintable(QStringLiteral(", renamed and synced %1 s").arg(seconds - readBackAt, 0, 'f', 2)) : "",
                         cpuSeconds() - cpu0, busySeconds() - busy0);
        if (!ok)
            return -1;
        best = best > 0 ? std::min(best, seconds) : seconds;
    }
    return best;
}

// xxhsum of the card, cp to each destination in turn, one sync, a cold
// cache, then xxhsum -c of each copy in turn.
double sequentialPeer(const QString& card, const QStringList& dests, const QString& sums)
{
    dropCaches();
    QElapsedTimer timer;
    timer.start();
    if (!hashCard(card, sums))
        return -1;
    for (const QString& d : dests) {
        if (!ranWell("cp", {"-r", card, d + "/Card"}))
            return -1;
    }
    ::sync(); // cp leaves the copies in the page cache; they are not on the drive yet
    dropCaches();
    for (const QString& d : dests) {
        if (!checkCopy(d + "/Card", sums))
            return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// cp to every destination at once while xxhsum reads the card, one sync, a
// cold cache, then xxhsum -c of every copy at once.
double parallelPeer(const QString& card, const QStringList& dests, const QString& sums)
{
    dropCaches();
    QElapsedTimer timer;
    timer.start();
    std::vector<std::function<bool()>> copying{[&] { return hashCard(card, sums); }};
    for (const QString& d : dests)
        copying.push_back([&card, d] { return ranWell("cp", {"-r", card, d + "/Card"}); });
    if (!allAtOnce(copying))
        return -1;
    ::sync();
    dropCaches();
    std::vector<std::function<bool()>> checking;
    for (const QString& d : dests)
        checking.push_back([&sums, d] { return checkCopy(d + "/Card", sums); });
    if (!allAtOnce(checking))
        return -1;
    return double(timer.nsecsElapsed()) / 1e9;
}

// Direct I/O in 8 MiB blocks, one request at a time (what dd with direct I/O
// measures), in bytes per second.
double readRate(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        return 0;
    void* buffer = std::aligned_alloc(4096, 8 << 20);
    QElapsedTimer t;
    t.start();
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, 8 << 20);
        if (n <= 0)
            break;
        total += n;
    }
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    std::free(buffer);
    return seconds > 0 ? double(total) / seconds : 0;
}

double writeRate(const QString& folder, qint64 bytes)
{
    const QString path = folder + "/rate-probe";
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    char* buffer = static_cast<char*>(std::aligned_alloc(4096, 8 << 20));
    fill(buffer, 8 << 20, 99);
    const qint64 blocks = std::max<qint64>(1, bytes / (8 << 20));
    QElapsedTimer t;
    t.start();
    for (qint64 i = 0; i < blocks; ++i) {
        buffer[0] = char(i); // no two blocks alike
        if (::write(fd, buffer, 8 << 20) != (8 << 20))
            break;
    }
    ::fsync(fd);
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    ::close(fd);
    std::free(buffer);
    QFile::remove(path);
    return seconds > 0 ? double(blocks * (8 << 20)) / seconds : 0;
}

// ---------------------------------------------------------------------------
// RAM-backed devices: an image file in tmpfs on a loop device with ext4.

struct Device {
    QString image;
    QString loop;
    QString mountPoint;
    bool mounted = false;
};

std::optional<Device> makeDevice(const QString& image, qint64 bytes, const QString& mountPoint)
{
    Device d;
    d.image = image;
    d.mountPoint = mountPoint;
    {
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(bytes)) {
            std::fprintf(stderr, "  cannot make %s\n", qPrintable(image));
            return std::nullopt;
        }
        // The image's memory is taken now, not by the first write to each of
        // its blocks: otherwise whichever measurement writes a device first
        // (the engine's first run) pays the kernel for gigabytes of fresh
        // pages that every later run, and the peers, find in place.
        (void)::fallocate(f.handle(), 0, 0, bytes);
    }
    // Direct I/O on the loop device keeps one copy of the data in memory, not two.
    auto r = runProgram("losetup", {"--find", "--show", "--direct-io=on", image});
    if (!r || !r->succeeded())
        r = runProgram("losetup", {"--find", "--show", image});
    if (!r || !r->succeeded()) {
        std::fprintf(stderr, "  losetup failed for %s\n", qPrintable(image));
        QFile::remove(image);
        return std::nullopt;
    }
    d.loop = QString::fromUtf8(r->standardOutput).trimmed();
    QDir().mkpath(mountPoint);
    if (!ranWell("mkfs.ext4", {"-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0", d.loop})
        || ::mount(QFile::encodeName(d.loop).constData(), QFile::encodeName(mountPoint).constData(), "ext4", 0,
                   nullptr)
            != 0) {
        std::fprintf(stderr, "  cannot put ext4 on %s\n", qPrintable(d.loop));
        runProgram("losetup", {"--detach", d.loop});
        QFile::remove(image);
        return std::nullopt;
    }
    d.mounted = true;
    return d;
}

void removeDevice(const Device& d)
{
    if (d.mounted)
        ::umount2(QFile::encodeName(d.mountPoint).constData(), 0);
    if (!d.loop.isEmpty())
        runProgram("losetup", {"--detach", d.loop});
    QFile::remove(d.image);
}

qint64 memoryAvailable()
{
    QFile f("/proc/meminfo");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// ---------------------------------------------------------------------------

struct Layout {
    QString name;
    QString card;
    QStringList dests; // maxDests of them
    QString sums;
    double cardRead = 0, destWrite = 0, destRead = 0;
    bool oneDisk = true;

    // Copying, written once per destination and read back once per
    // destination: on one disk every byte takes its turn; on separate devices
    // the card is read while every destination is written, then every
    // destination is read back at once.
    double limit(int n) const
    {
        if (cardRead <= 0 || destWrite <= 0 || destRead <= 0)
            return 0;
        if (oneDisk)
            return 1.0 / (1.0 / cardRead + n / destWrite + n / destRead) / 1e6;
        return 1.0 / (1.0 / std::min(cardRead, destWrite) + 1.0 / destRead) / 1e6;
    }
};

void measure(const Settings& s, const Layout& layout, const std::vector<CardFile>& all)
{
    const int clips = int(std::count_if(all.begin(), all.end(), [](const CardFile& f) { return f.rel.startsWith("PRIVATE"); }));
    const std::vector<CardFile> large(all.begin(), all.begin() + clips);
    const std::vector<CardFile> small(all.begin() + clips, all.end());
    const qint64 largeBytes = bytesOf(large), smallBytes = bytesOf(small), totalBytes = largeBytes + smallBytes;
    std::printf("\n%s: card of %d clips, %.2f GB, and %zu stills, %.2f GB\n", qPrintable(layout.name), clips,
                largeBytes / 1e9, small.size(), smallBytes / 1e9);
    std::printf("direct I/O, one request at a time: card read %.0f MB/s, destination write %.0f MB/s, read %.0f MB/s\n",
                layout.cardRead / 1e6, layout.destWrite / 1e6, layout.destRead / 1e6);
    std::printf("all in MB/s of card data verified on every destination\n");
    std::printf("(bare stills: every still written to every destination at once, each drive synced once, every copy read back direct;\n"
                " named: the same, each written under the engine's temporary name and given its own after the read-back, each drive synced again;\n"
                " kept: named, and each copy as the engine keeps it: dated, its own write-back waited for before a sync covers it, card and copy dropped from the cache;\n"
                " kept whole: the kept copy made of the whole card, clips and all)\n");
    std::printf("dests | device | engine | engine | engine | sequential | parallel | bare   | bare   | bare   | kept   | whole/  | whole/   | stills/ | stills/ | stills/ | stills/ | whole/ | kept w./\n");
    std::printf("      | limit  | whole  | clips  | stills | peer       | peer     | stills | named  | kept   | whole  | limit   | par.peer | clips   | bare    | named   | kept    | kept w.| par.peer\n");
    // The goals, printed under the table once every row is in; a ratio whose
    // measurements were not both taken is left out, and one whose run failed
    // (0) fails.
    QStringList goals;
    const auto goal = [&](int n, const char* what, bool taken, double ratio, double least) {
        if (taken)
            goals << QStringLiteral("  %1 %2: %3 = %4 (goal >= %5): %6")
                         .arg(n)
                         .arg(QLatin1String(n == 1 ? "destination" : "destinations"))
                         .arg(QLatin1String(what))
                         .arg(ratio, 0, 'f', 2)
                         .arg(least, 0, 'f', 2)
                         .arg(QLatin1String(verdict(ratio >= least)));
    };
    for (int n = std::min(s.minDests, s.maxDests); n <= s.maxDests; ++n) {
        const QStringList dests = layout.dests.mid(0, n);
        const auto clean = [&] {
            for (const QString& d : layout.dests)
                std::filesystem::remove_all(QFile::encodeName(d + "/Card").toStdString());
        };
        // Each measurement --runs times, taken in turn so that a machine's
        // passing load falls on all of them; the median of each counts.
        std::vector<double> all_, large_, small_, seq_, par_, bare_, named_, kept_, keptWhole_;
        // A measurement left out by --only or --engine-only counts 0, which
        // the table prints as not taken.
        const auto take = [&](std::vector<double>& into, const char* what, const std::function<double()>& run) {
            if (!s.takes(QLatin1String(what))) {
                into.push_back(0);
                return;
            }
            clean();
            into.push_back(run());
        };
        for (int r = 0; r < s.runs; ++r) {
            take(all_, "whole", [&] { return engineRun(all, layout.card, dests, QStringLiteral("whole")); });
            take(large_, "clips", [&] { return large.empty() ? 0 : engineRun(large, layout.card, dests, QStringLiteral("clips")); });
            take(small_, "stills", [&] { return small.empty() ? 0 : engineRun(small, layout.card, dests, QStringLiteral("stills")); });
            take(seq_, "seq-peer", [&] { return sequentialPeer(layout.card, dests, layout.sums); });
            take(par_, "par-peer", [&] { return parallelPeer(layout.card, dests, layout.sums); });
            take(bare_, "bare", [&] { return small.empty() ? 0 : bareCopy(small, layout.card, dests, Bare::plain); });
            take(named_, "named", [&] { return small.empty() ? 0 : bareCopy(small, layout.card, dests, Bare::named); });
            take(kept_, "kept", [&] { return small.empty() ? 0 : bareCopy(small, layout.card, dests, Bare::kept); });
            take(keptWhole_, "kept-whole", [&] { return bareCopy(all, layout.card, dests, Bare::keptWhole); });
        }
        clean();
        // A run that failed (-1) makes its measurement fail.
        const auto middle = [](std::vector<double> v) {
            if (std::any_of(v.begin(), v.end(), [](double t) { return t < 0; }))
                return -1.0;
            std::sort(v.begin(), v.end());
            // An even count has two middles: their mean, not the upper one.
            const size_t m = v.size() / 2;
            return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
        };
        const double tAll = middle(all_), tLarge = middle(large_), tSmall = middle(small_), tSeq = middle(seq_),
                     tPar = middle(par_), tBare = middle(bare_), tNamed = middle(named_), tKept = middle(kept_),
                     tKeptWhole = middle(keptWhole_);
        const double whole = rate(totalBytes, tAll), par = rate(totalBytes, tPar), limit = layout.limit(n),
                     keptWhole = rate(totalBytes, tKeptWhole);
        const double clipRate = rate(largeBytes, tLarge), stillRate = rate(smallBytes, tSmall),
                     bareRate = rate(smallBytes, tBare), namedRate = rate(smallBytes, tNamed),
                     keptRate = rate(smallBytes, tKept);
        // Each share is 0 where either side is missing or failed.
        const auto share = [](double of, double to) { return to > 0 ? of / to : 0; };
        const double wholeLimit = share(whole, limit), wholePar = share(whole, par), stillsBare = share(stillRate, bareRate);
        std::printf("  %d   | %6.0f | %6.0f | %6.0f | %6.0f | %10.0f | %8.0f | %6.0f | %6.0f | %6.0f | %6.0f | %7.2f | %8.2f | %7.2f | %7.2f | %7.2f | %7.2f | %6.2f | %6.2f\n",
                    n, limit, whole, clipRate, stillRate, rate(totalBytes, tSeq), par, bareRate, namedRate, keptRate, keptWhole,
                    wholeLimit, wholePar, share(stillRate, clipRate), stillsBare, share(stillRate, namedRate),
                    share(stillRate, keptRate), share(whole, keptWhole), share(keptWhole, par));
        // A median of 0 is a measurement not taken (a failed one is -1); the
        // limit comes from the device probes, which go with the whole card.
        goal(n, "stills / bare stills", tSmall != 0 && tBare != 0, stillsBare, 0.95);
        goal(n, "whole / parallel peer", tAll != 0 && tPar != 0, wholePar, layout.oneDisk ? 1.1 : 1.8);
        if (!layout.oneDisk && n == 3)
            goal(n, "whole / device limit", tAll != 0 && limit > 0, wholeLimit, 0.6);
        // A median hides how far apart the runs fell: on a shared disk the
        // same copy can take half as long again from one run to the next,
        // more than most differences the table is read for.
        if (s.runs > 1) {
            QStringList spreads;
            const auto spread = [&](const char* name, const std::vector<double>& v) {
                if (v.empty() || std::any_of(v.begin(), v.end(), [](double t) { return t <= 0; }))
                    return;
                const auto [fastest, slowest] = std::minmax_element(v.begin(), v.end());
                spreads << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(*slowest / *fastest, 0, 'f', 2);
            };
            spread("whole", all_);
            spread("clips", large_);
            spread("stills", small_);
            spread("seq. peer", seq_);
            spread("par. peer", par_);
            spread("bare", bare_);
            spread("named", named_);
            spread("kept", kept_);
            spread("kept whole", keptWhole_);
            std::printf("      slowest run / fastest: %s\n", qPrintable(spreads.join(QStringLiteral(", "))));
        }
        std::fflush(stdout);
    }
    if (!goals.isEmpty())
        std::printf("goals:\n%s\n", qPrintable(goals.join(QLatin1Char('\n'))));
}

void localSetting(const Settings& s)
{
    const std::vector<CardFile> all = cardFiles(s.local);
    Layout layout;
    layout.name = QStringLiteral("local disk (card and destinations on one disk, %1)").arg(s.root);
    layout.card = s.root + "/card";
    for (int i = 1; i <= s.maxDests; ++i) {
        layout.dests << QStringLiteral("%1/dest%2").arg(s.root).arg(i);
        QDir().mkpath(layout.dests.back());
    }
    layout.sums = s.root + "/card.xxh";
    makeCard(all, layout.card);
    if (!s.engineOnly && s.takes("whole") && s.local.clips > 0) {
        dropCaches();
        layout.cardRead = readRate(layout.card + "/" + all.front().rel);
        layout.destWrite = writeRate(layout.dests.front(), std::min<qint64>(all.front().size, 2000000000));
        layout.destRead = layout.cardRead;
    }
    measure(s, layout, all);
    if (!s.keep) {
        for (const QString& d : layout.dests)
            std::filesystem::remove_all(QFile::encodeName(d).toStdString());
        QFile::remove(layout.sums);
    }
}

void devicesSetting(const Settings& s)
{
    if (::geteuid() != 0) {
        std::printf("\nseparate devices: skipped (needs root for loop devices and mounts)\n");
        return;
    }
    const std::vector<CardFile> all = cardFiles(s.devices);
    // Room for the card's files and the file system's own.
    const qint64 imageBytes = bytesOf(all) + bytesOf(all) / 12 + qint64(all.size()) * 8192 + (512LL << 20);
    const qint64 needed = imageBytes * (1 + s.maxDests) + (2LL << 30);
    if (memoryAvailable() < needed) {
        std::printf("\nseparate devices: skipped (needs %.1f GB of free memory, %.1f GB available; try smaller "
                    "--dev-* sizes)\n", needed / 1e9, memoryAvailable() / 1e9);
        return;
    }
    const QString base = s.root + "/devices";
    std::vector<Device> devices;
    const auto cleanUp = [&] {
        for (const Device& d : devices)
            removeDevice(d);
    };
    QStringList names{"card"};
    for (int i = 1; i <= s.maxDests; ++i)
        names << QStringLiteral("dest%1").arg(i);
    for (const QString& name : names) {
        auto d = makeDevice(QStringLiteral("%1/tolvane-bench-%2.img").arg(s.shm, name), imageBytes, base + "/" + name);
        if (!d) {
            std::printf("\nseparate devices: skipped (could not set up a loop device with ext4)\n");
            cleanUp();
            return;
        }
        devices.push_back(*d);
    }
    Layout layout;
    layout.name = QStringLiteral("separate devices (card and each destination on its own RAM-backed loop device, ext4)");
    layout.oneDisk = false;
    layout.card = devices[0].mountPoint + "/card";
    for (size_t i = 1; i < devices.size(); ++i)
        layout.dests << devices[i].mountPoint;
    layout.sums = base + "/card.xxh";
    makeCard(all, layout.card);
    if (!s.engineOnly && s.takes("whole") && s.devices.clips > 0) {
        dropCaches();
        layout.cardRead = readRate(layout.card + "/" + all.front().rel);
        layout.destWrite = writeRate(layout.dests.front(), std::min<qint64>(all.front().size, 1000000000));
        // The write probe's file, read back, stands for a destination's read rate.
        const QString probe = layout.dests.front() + "/read-probe";
        writeGenerated(probe, std::min<qint64>(all.front().size, 1000000000), 5);
        ::sync();
        dropCaches();
        layout.destRead = readRate(probe);
        QFile::remove(probe);
    }
    measure(s, layout, all);
    QFile::remove(layout.sums);
    cleanUp();
}

bool readCardOption(const QString& a, const std::function<QString()>& next, CardSpec& spec, const QString& prefix)
{
    if (a == "--" + prefix + "clips") spec.clips = next().toInt();
    else if (a == "--" + prefix + "clip-mb") spec.clipMB = next().toLongLong();
    else if (a == "--" + prefix + "stills") spec.stills = next().toInt();
    else if (a == "--" + prefix + "still-kb") spec.stillKB = next().toLongLong();
    else return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The heap set up as the application sets it up: with glibc's defaults,
    // a still's bytes come from a fresh mapping until the heap has grown,
    // and the first run pays for that growth.
    HeapPolicy::keepFreedMemoryForReuse();
    QStandardPaths::setTestModeEnabled(true); // the journal goes to a scratch folder
    Settings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (readCardOption(a, next, s.local, QString()) || readCardOption(a, next, s.devices, "dev-"))
            continue;
        if (a == "--root") s.root = next();
        else if (a == "--shm") s.shm = next();
        else if (a == "--max-dests") s.maxDests = std::max(1, next().toInt());
        else if (a == "--dests") s.minDests = s.maxDests = std::max(1, next().toInt());
        else if (a == "--setting") {
            const QString which = next();
            s.runLocal = which == "local" || which == "both";
            s.runDevices = which == "devices" || which == "both";
        } else if (a == "--keep") s.keep = true;
        else if (a == "--engine-only") s.engineOnly = true;
        else if (a == "--only") {
            s.only = next().split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString& what : s.only) {
                if (!measurements.contains(what)) {
                    std::fprintf(stderr, "--only takes a list of %s\n", qPrintable(measurements.join(QStringLiteral(", "))));
                    return 2;
                }
            }
        }
        else if (a == "--runs") s.runs = std::max(1, next().toInt());
        else if (a == "--stress") s.stress = std::max(1, int(std::thread::hardware_concurrency()) / 2);
        else if (a == "--stress-cpus") s.stress = std::max(0, next().toInt());
        else if (a == "--profile") {
            profiler.what = next();
            if (!profiledMeasurements().contains(profiler.what)) {
                std::fprintf(stderr, "--profile takes one of %s\n", qPrintable(profiledMeasurements().join(QStringLiteral(", "))));
                return 2;
            }
        }
        else if (a == "--help") {
            std::printf("copy_offload_bench [options]   (run as root: it drops the page cache, and sets up loop devices)\n"
                        "  --setting S          local, devices or both (both)\n"
                        "  --root DIR           scratch folder on the local disk (/var/tmp/tolvane-bench)\n"
                        "  --shm DIR            tmpfs for the device images (/dev/shm)\n"
                        "  --max-dests N        offload to 1 … N destinations (3)\n"
                        "  --dests N            offload to N destinations only\n"
                        "  --clips N            local card: large clips (2)\n"
                        "  --clip-mb MB         local card: size of each clip (1500)\n"
                        "  --stills N           local card: small stills (20000)\n"
                        "  --still-kb KB        local card: size of each still (150)\n"
                        "  --dev-clips N, --dev-clip-mb MB, --dev-stills N, --dev-still-kb KB\n"
                        "                       the card on separate devices (2, 500, 5000, 150): it is held\n"
                        "                       in memory once per device\n"
                        "  --keep               keep the local card afterwards\n"
                        "  --engine-only        skip the device probes and the scripted peers\n"
                        "  --only LIST          take only these measurements, in turn: a comma-separated list\n"
                        "                       of %s\n"
                        "                       (the device probes go with whole)\n"
                        "  --runs N             each measurement N times, in turn; the median counts (1)\n"
                        "  --stress             keep half the cores busy (stress-ng --cpu nproc/2) throughout\n"
                        "  --stress-cpus N      the same with N stress-ng CPU workers\n"
                        "  --profile WHAT       record the whole machine with perf record -a -g during each\n"
                        "                       run of WHAT (%s), into\n"
                        "                       ROOT/profile-WHAT-N.data\n"
                        "TOLVANE_BENCH_PHASES=1 also prints the engine's copying and verifying times, and what\n"
                        "the disks under the card and destinations counted meanwhile: request sizes and\n"
                        "waits, drive flushes; and for each kind of the engine's workers its processor time\n"
                        "per copy and its time ready to run but waiting for a processor.\n",
                        qPrintable(measurements.join(QStringLiteral(", "))),
                        qPrintable(profiledMeasurements().join(QStringLiteral(", "))));
            return 0;
        } else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return 2;
        }
    }
    profiler.folder = s.root;
    if (!profiler.what.isEmpty())
        QDir().mkpath(s.root);
    // Half the machine's cores kept busy by another program, as on a laptop
    // that renders or transcodes during the offload.
    pid_t stressPid = -1;
    if (s.stress > 0) {
        const std::string workers = std::to_string(s.stress);
        std::vector<std::string> words{"stress-ng", "--cpu", workers, "--cpu-method", "matrixprod", "--quiet"};
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        if (::posix_spawnp(&stressPid, "stress-ng", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "stress-ng could not be started (apt-get install stress-ng)\n");
            return 2;
        }
        std::printf("load: stress-ng --cpu %d (of %d cores) runs through every measurement\n", s.stress,
                    int(std::thread::hardware_concurrency()));
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    if (s.runLocal)
        localSetting(s);
    if (s.runDevices)
        devicesSetting(s);
    if (stressPid > 0) {
        ::kill(stressPid, SIGTERM);
        int status = 0;
        ::waitpid(stressPid, &status, 0);
    }
    if (!s.keep)
        std::filesystem::remove_all(QFile::encodeName(s.root + "/card").toStdString());
    return 0;
}
