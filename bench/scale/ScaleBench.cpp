// What a card costs as it grows: for cards of 1,000, 10,000 and 100,000
// files, the card scan beside `find -printf '%s %T@\n'` over the same tree,
// the planning of a run to two drives (the walk the deck makes away from its
// thread, then the organized plan and the live manifests it writes at GO),
// the peak memory of that work and the size of the papers that grow with the
// card (the live manifest and the MHL hash list of one drive).
//
// Goals, printed as ratios: each tenfold card costs at most about tenfold
// (time ratio / 10, with a little room for noise at the small end: 1.00 or
// less passes) and peak memory at 100,000 files is under 1 GB.
#include "../BenchSupport.h"
#include "../CardTrees.h"
#include "copy/CopyJob.h"
#include "foundation/DestinationRole.h"
#include "foundation/HeapPolicy.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestPlans.h"
#include "papers/ManifestWriter.h"
#include "planner/OffloadPlanner.h"
#include "scan/SourceScan.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvane;

namespace {

// The resident memory's high-water mark of this process, in bytes.
qint64 peakRss()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// The high-water mark set back to what is resident now (Linux 4.0 and later).
void resetPeakRss()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Row {
    qint64 files = 0;
    bench::Cost find, scan, walk, plan, manifests;
    qint64 scanned = 0, planned = 0;
    qint64 peak = 0;
    qint64 papers = 0;
};

// Every run's wall time of a step, in the order run, for --each.
void printEach(const char* step, const std::vector<bench::Cost>& costs)
{
    std::printf("    %-9s", step);
    for (const bench::Cost& c : costs)
        std::printf(" %7.3f", c.wall);
    std::printf("\n");
}

bool printEachRun = false;

// One generated card and what planning it made last.
struct Card {
    QString root;
    qint64 files = 0;
    std::vector<EngineDestination> destinations;
    OffloadPlanner::Survey survey;
    CopyJob job;
    std::vector<ManifestWriter::Plan> plans;
    std::vector<bench::Cost> finds, scans, walks, plannings, manifests;
    Row row;
};

void findOn(Card& c)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    find.start(QStringLiteral("find"), {c.root, QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
    find.waitForFinished(-1);
}

void scanOn(Card& c)
{
    const SourceCard scanned = SourceScan::scan(c.root);
    c.row.scanned = scanned.otherCount + scanned.imageCount + qint64(scanned.clips.size());
}

// The walk the deck makes away from its thread; what the last walk or plan
// made is let go of first, so memory holds one of each.
void walkOn(Card& c)
{
    c.survey = {};
    c.survey = OffloadPlanner::survey(c.root, true, false);
}

void planOn(Card& c, const RenamerModel& renamer)
{
    c.job = CopyJob();
    c.job = OffloadPlanner::retryFolderSuffix(false, [&](const QString& suffix) {
                return OffloadPlanner::organize(c.survey.entries, nullptr, false, c.destinations, renamer,
                                                OffloadMode::organize, ImageHandling::together, true, false,
                                                QDir(c.root).dirName(), suffix, {}, std::nullopt);
            }).job;
    c.row.planned = qint64(c.job.files.size());
}

// The papers that grow with the card, on the first drive: the live manifest
// as GO writes it.
void manifestsOn(Card& c)
{
    c.plans.clear();
    c.plans.shrink_to_fit();
    c.plans = ManifestWriter::makePlans(c.job, QDir(c.root).dirName(), QStringLiteral("DCIM card"), {}, {}, true);
}

// The size of the live manifest and of the MHL hash list of the verified
// copies on the first drive.
qint64 papersOf(const Card& c)
{
    if (c.plans.empty())
        return 0;
    qint64 bytes = ManifestWriter::compose(c.plans.front(), {}).toUtf8().size();
    std::vector<MHLWriter::Entry> entries;
    entries.reserve(c.job.files.size());
    for (const PlannedFile& f : c.job.files) {
        MHLWriter::Entry e;
        const auto out = f.outputs.find(c.plans.front().destinationID);
        e.relativePath = out == f.outputs.end() ? f.savedAs : QDir(c.plans.front().root).relativeFilePath(out->second);
        e.sizeBytes = f.sizeBytes;
        e.hashHex = QStringLiteral("0123456789abcdef");
        e.sourcePath = f.sourceURL.value_or(QString());
        entries.push_back(std::move(e));
    }
    const QDateTime now = QDateTime::currentDateTime();
    bytes += MHLWriter::composeV11(entries, MHLWriter::Creator::current(), now, now,
                                   [&](const MHLWriter::Entry&) { return now; })
                 .toUtf8()
                 .size();
    return bytes;
}

// Each card's peak memory, one card after another with the high-water mark
// set back before each: one scan, walk, plan and manifests, as a person's
// run makes them.
void measurePeaks(std::vector<Card>& cards, const RenamerModel& renamer)
{
    for (Card& c : cards) {
        resetPeakRss();
        const qint64 before = peakRss();
        scanOn(c);
        walkOn(c);
        planOn(c, renamer);
        manifestsOn(c);
        c.row.papers = papersOf(c);
        c.row.peak = std::max(peakRss(), before);
        // Let go of before the next card's peak is taken.
        c.survey = {};
        c.job = CopyJob();
        c.plans.clear();
        c.plans.shrink_to_fit();
    }
}

// The timed runs. A growth ratio sets one card's time against another's, so
// the cards take their runs in turn through the same minutes: measured one
// card after the other, a machine that slowed down between them (a
// neighbour's load, the card generated in between) moved a ratio by a
// quarter from run to run. Each counted run follows an uncounted one of the
// same card and step, so it finds that card's data as warm as a run straight
// after its own.
void measureTimes(std::vector<Card>& cards, const RenamerModel& renamer, int runs)
{
    const auto inTurn = [&](int count, void (*step)(Card&, const RenamerModel&),
                            std::vector<bench::Cost> Card::*costs) {
        for (int run = 0; run < count; ++run) {
            for (Card& c : cards) {
                step(c, renamer);
                (c.*costs).push_back(bench::measure([&] { step(c, renamer); }));
            }
        }
    };
    inTurn(runs, [](Card& c, const RenamerModel&) { findOn(c); }, &Card::finds);
    inTurn(runs, [](Card& c, const RenamerModel&) { scanOn(c); }, &Card::scans);
    // Each planning step at least three times (--runs when more), the median
    // counting, as for the scan: one run on a busy machine says more about
    // the machine than the step.
    const int stepRuns = std::max(3, runs);
    inTurn(stepRuns, [](Card& c, const RenamerModel&) { walkOn(c); }, &Card::walks);
    inTurn(stepRuns, [](Card& c, const RenamerModel& r) { planOn(c, r); }, &Card::plannings);
    inTurn(stepRuns, [](Card& c, const RenamerModel&) { manifestsOn(c); }, &Card::manifests);
    for (Card& c : cards) {
        if (printEachRun) {
            std::printf("  %lld files, every counted run:\n", (long long)c.files);
            printEach("find", c.finds);
            printEach("scan", c.scans);
            printEach("walk", c.walks);
            printEach("plan", c.plannings);
            printEach("manifests", c.manifests);
        }
        c.row.find = bench::median(c.finds);
        c.row.scan = bench::median(c.scans);
        c.row.walk = bench::median(c.walks);
        c.row.plan = bench::median(c.plannings);
        c.row.manifests = bench::median(c.manifests);
    }
}

// Every planned name, folder, group and manifest line of the card, as text
// with the drives' temporary base taken out: two builds plan alike when this
// text is alike. Planned twice: as the benchmark plans (names kept, stills
// together) and renaming with counters (shot numbers) and stills split by
// kind, so the naming path is in the print too.
QByteArray planPrint(const QString& card, const QString& drives)
{
    QTemporaryDir settings;
    UserDefaults store(settings.filePath(QStringLiteral("defaults.json")));
    RenamerEnvironment env;
    env.defaults = &store;
    env.now = [] { return QDateTime(QDate(2026, 3, 14), QTime(9, 0), QTimeZone::utc()); };
    env.zone = QTimeZone::utc();
    env.captureStamp = [](const std::optional<QString>&,
                          const std::optional<QDateTime>& fallback) -> std::optional<CaptureStamp> {
        if (fallback)
            return CaptureStamp{*fallback, CaptureSource::fileTime, std::nullopt};
        return std::nullopt;
    };
    const auto blank = RenamerModel::makeBlank(env);
    const auto renaming = RenamerModel::makeBlank(env);
    renaming->setScheme({SchemeItem::makeToken(TokenKind::alpha, true), SchemeItem::makeToken(TokenKind::counter, true),
                         SchemeItem::makeSeparator(QStringLiteral("_")),
                         SchemeItem::makeToken(TokenKind::project, true)});
    renaming->setProject(QStringLiteral("ACME"));
    renaming->setAlpha(QStringLiteral("A"));
    renaming->setStartNumber(1);
    renaming->setPad(3);
    renaming->setRenameOn(true);

    std::vector<EngineDestination> destinations;
    for (int i = 1; i <= 2; ++i)
        destinations.emplace_back(QUuid(QStringLiteral("{00000000-0000-4000-8000-00000000000%1}").arg(i)),
                                  i == 1 ? DestinationRole::copy1() : DestinationRole::copy2(),
                                  QStringLiteral("DRIVE %1").arg(i), drives + QStringLiteral("/DRIVE %1").arg(i),
                                  DriveIdentity{});
    const OffloadPlanner::Survey survey = OffloadPlanner::survey(card, true, false);
    QString text;
    // The card and the drives lie in a temporary folder named afresh each run.
    const QString base = QFileInfo(drives).path();
    const auto strip = [&](QString path) { return path.replace(base, QStringLiteral("<temp>")); };
    for (const RenamerModel* renamer : {blank.get(), renaming.get()}) {
        const ImageHandling images = renamer == blank.get() ? ImageHandling::together : ImageHandling::separate;
        const CopyJob job = OffloadPlanner::retryFolderSuffix(false, [&](const QString& suffix) {
                                return OffloadPlanner::organize(survey.entries, nullptr, false, destinations, *renamer,
                                                                OffloadMode::organize, images, true, false,
                                                                QDir(card).dirName(), suffix, {}, std::nullopt);
                            }).job;
        for (const PlannedFile& f : job.files) {
            text += f.original + u'\t' + f.savedAs + u'\t' + QString::number(int(f.role)) + u'\t' + f.groupKey + u'\t'
                + QString::number(f.sizeBytes) + u'\t' + strip(f.sourceURL.value_or(QString()));
            for (const auto& [id, out] : f.outputs)
                text += u'\t' + id.toString() + u'=' + strip(out);
            text += u'\n';
        }
        for (const auto& [id, root] : job.papersRoot)
            text += QStringLiteral("papers ") + id.toString() + u'=' + strip(root) + u'\n';
        const QDateTime go(QDate(2026, 3, 14), QTime(9, 30), QTimeZone::utc());
        for (const ManifestWriter::Plan& plan :
             ManifestWriter::makePlans(job, QDir(card).dirName(), QStringLiteral("DCIM card"), {}, {}, true, go)) {
            text += strip(plan.root) + u'\t' + plan.filename + u'\n' + strip(plan.head);
            for (const ManifestWriter::Plan::Line& line : plan.lines)
                text += line.text + u'\n';
        }
    }
    return text.toUtf8();
}

// "about tenfold": the larger card's cost over the smaller's, over their
// size ratio; a little room (10 ms) for the clock's grain at the small end.
double growth(double small, double large, double sizeRatio)
{
    return (large) / (std::max(small, 0.010) * sizeRatio);
}

} // namespace

int main(int argc, char** argv)
{
    // The heap as the application sets it up: the figures are the deck's.
    HeapPolicy::keepFreedMemoryForReuse();
    QCoreApplication app(argc, argv);
    std::vector<qint64> sizes = {1000, 10000, 100000};
    int runs = 3;
    QString tempBase = QDir::tempPath();
    QString printFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            sizes = {100, 1000, 10000};
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const QString& s : QString::fromLocal8Bit(argv[++i]).split(u','))
                sizes.push_back(s.toLongLong());
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--each") {
            printEachRun = true;
        } else if (a == "--fingerprint" && i + 1 < argc) {
            printFolder = QString::fromLocal8Bit(argv[++i]);
        } else if (a == "--temp" && i + 1 < argc) {
            tempBase = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::printf("scale_bench: scan, planning, peak memory and papers as cards grow\n"
                        "  --sizes A,B,C  card sizes in files (1000,10000,100000)\n"
                        "  --quick        100,1000,10000\n"
                        "  --runs N       runs of find, the scan and each planning step, median taken (3)\n"
                        "  --temp DIR     where the generated cards go (the system's temp folder)\n"
                        "  --each         every run's wall time of each step, in the order run\n"
                        "  --fingerprint DIR\n"
                        "                 only plan each card and write every planned name, folder,\n"
                        "                 group and manifest line to DIR/plan-N.txt, with its SHA-256\n");
            return a == "--help" || a == "-h" ? 0 : 2;
        }
    }

    QTemporaryDir temp(tempBase + QStringLiteral("/tolvane-scale-bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder below %s\n", qPrintable(tempBase));
        return 1;
    }
    const auto renamer = RenamerModel::makeBlank();
    std::vector<Card> cards;
    for (const qint64 n : sizes) {
        const QString card = temp.path() + QStringLiteral("/CARD%1").arg(n);
        if (!bench::makeStillsCard(card, n, 256, false)) {
            std::fprintf(stderr, "cannot write the card below %s\n", qPrintable(card));
            return 1;
        }
        const QString drives = temp.path() + QStringLiteral("/drives%1").arg(n);
        if (!printFolder.isEmpty()) {
            const QByteArray print = planPrint(card, drives);
            QDir().mkpath(printFolder);
            QFile out(printFolder + QStringLiteral("/plan-%1.txt").arg(n));
            if (!out.open(QIODevice::WriteOnly) || out.write(print) != print.size()) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
                return 1;
            }
            std::printf("%7lld files: plan print %s (%lld bytes)\n", (long long)n,
                        QCryptographicHash::hash(print, QCryptographicHash::Sha256).toHex().constData(),
                        (long long)print.size());
            std::fflush(stdout);
            QDir(card).removeRecursively();
            continue;
        }
        Card& c = cards.emplace_back();
        c.root = card;
        c.files = n;
        c.row.files = n;
        for (int i = 1; i <= 2; ++i) {
            const QString d = drives + QStringLiteral("/DRIVE %1").arg(i);
            QDir().mkpath(d);
            c.destinations.emplace_back(QUuid::createUuid(),
                                        i == 1 ? DestinationRole::copy1() : DestinationRole::copy2(),
                                        QStringLiteral("DRIVE %1").arg(i), d, DriveIdentity{});
        }
    }
    if (cards.empty())
        return 0;
    measurePeaks(cards, *renamer);
    measureTimes(cards, *renamer, runs);
    std::vector<Row> rows;
    for (Card& c : cards) {
        const Row& r = rows.emplace_back(c.row);
        std::printf("%7lld files: find %7.3f s · scan %7.3f s (cpu %6.3f, %lld found) · walk %7.3f s (cpu %6.3f) · plan "
                    "%7.3f s (cpu %6.3f, %lld copies) · manifests %6.3f s · peak %6.1f MB · papers %6.2f MB\n",
                    (long long)r.files, r.find.wall, r.scan.wall, r.scan.cpu, (long long)r.scanned, r.walk.wall,
                    r.walk.cpu, r.plan.wall, r.plan.cpu, (long long)r.planned, r.manifests.wall, double(r.peak) / 1e6,
                    double(r.papers) / 1e6);
        c = Card();
    }
    std::fflush(stdout);

    std::printf("\ngoals (ratio of the goal; 1.00 or less passes):\n");
    bool pass = true;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        std::printf("  %7lld files: scan / find = %5.2f\n", (long long)r.files, r.scan.wall / std::max(r.find.wall, 1e-6));
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        const Row& a = rows[i - 1];
        const Row& b = rows[i];
        const double k = double(b.files) / double(a.files);
        const double scanG = growth(a.scan.wall, b.scan.wall, k);
        const double planG = growth(a.walk.wall + a.plan.wall + a.manifests.wall,
                                    b.walk.wall + b.plan.wall + b.manifests.wall, k);
        const double papersG = double(b.papers) / (std::max<double>(double(a.papers), 1) * k);
        // The same in processor time, which a busy machine disturbs less.
        const double scanC = growth(a.scan.cpu, b.scan.cpu, k);
        const double planC = growth(a.walk.cpu + a.plan.cpu + a.manifests.cpu, b.walk.cpu + b.plan.cpu + b.manifests.cpu, k);
        const bool ok = scanG <= 1.0 && planG <= 1.0 && papersG <= 1.05;
        pass = pass && ok;
        std::printf("  %lld → %lld files (x%.0f): scan growth / x%.0f = %5.2f (cpu %5.2f) · planning growth = %5.2f (cpu "
                    "%5.2f) · papers growth = %5.2f %s\n",
                    (long long)a.files, (long long)b.files, k, k, scanG, scanC, planG, planC, papersG, bench::verdict(ok));
    }
    if (!rows.empty()) {
        const Row& last = rows.back();
        const bool ok = double(last.peak) / 1e9 <= 1.0;
        pass = pass && ok;
        std::printf("  peak memory at %lld files / 1 GB = %5.2f %s\n", (long long)last.files, double(last.peak) / 1e9,
                    bench::verdict(ok));
    }
    std::printf("scale: %s\n", bench::verdict(pass));
    return 0;
}
