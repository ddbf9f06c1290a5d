/*
 * Drives a RunLogger by hand, from start through progress samples to finish, and checks what it
 * hands out: the speed curve, the stored RunRecord, the log lines and the speeds taught to drives.
 * Each Harness replaces the logger's ports with lambdas that read clocks the test moves and append
 * to lists the test inspects, so no test waits for real time. The store and temporary folder come
 * from the fixture, and the last test also plants files there to exercise loading. A test makes
 * its harness before its logger because the ports point back into the harness.
 */
#include "SeatedDestination.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "foundation/SourceCard.h"
#include "foundation/UuidText.h"
#include "history/LedgerBodyCodec.h"
#include "records/RunLogger.h"

#include "RecordsTestSupport.h"

#include <QDir>
#include <QTimeZone>

using namespace tolvane;
using namespace std::chrono_literals;

namespace {

// One call of the learnSpeed port, kept in argument order so that a test can check which volume
// was taught and at what speed.
struct Learned {
    QString measure;
    std::optional<QString> volume;
    QString kind;
    double mbs;
};

// A logger whose clocks, devices and neighbours are stand-ins the test
// moves and reads.
struct Harness {
    // Starts well above zero, so a logger that took the raw reading for elapsed time would be off
    // by 1000 s.
    RunLogger::Instant mono{std::chrono::seconds(1000)};
    QDateTime wall = QDateTime(QDate(2026, 3, 14), QTime(9, 0, 0), QTimeZone::utc());
    QStringList lines;
    QStringList errorLines;
    std::vector<Learned> learned;
    int handedToLedger = 0;
    std::vector<CurvePoint> handedCurve;

    // The lambdas capture this, so the harness must outlive the logger and must not be copied or
    // moved once make() has run. Locals are destroyed in reverse order, which is why every test
    // declares the harness first.
    RunLogger make()
    {
        RunLogger::Ports p;
        p.monotonic = [this] { return mono; };
        p.wall = [this] { return wall; };
        // Answers for any path, so a record without a device means the logger had no path to ask
        // about, not that the lookup failed.
        p.observe = [](const QString& path) -> std::optional<DeviceObservation> {
            DeviceObservation o;
            o.model = QStringLiteral("Model of ") + path;
            o.protocolName = QStringLiteral("USB");
            o.bsdName = QStringLiteral("sdx1");
            return o;
        };
        p.formatName = [](const QString&) { return QStringLiteral("ExFAT"); };
        p.volumeUUID = [](const QString& path) { return std::optional<QString>(QStringLiteral("UUID-") + path); };
        // The error flag picks the list. Positions such as lines.back() therefore count only
        // ordinary lines, and an error line in between does not shift them.
        p.log = [this](const QString& line, bool error) { (error ? errorLines : lines) << line; };
        // Counts the calls as well as keeping the curve, so a run handed over twice would show as
        // 2.
        p.ledger = [this](const RunRecord&, const SourceCard*, const std::vector<CurvePoint>& curve) {
            ++handedToLedger;
            handedCurve = curve;
        };
        p.learnSpeed = [this](const QString& m, const std::optional<QString>& v, const QString& k, double mbs) {
            learned.push_back({m, v, k, mbs});
        };
        return RunLogger(std::move(p));
    }
    // Moves both clocks by the same span, as real time would. Tests about a clock step change mono
    // or wall directly instead.
    void advance(std::chrono::milliseconds ms)
    {
        mono += ms;
        wall = wall.addMSecs(ms.count());
    }
};

// Every call draws a new id, and results refer to a file by that id, so a test must keep the
// returned value and reuse it for both the job and its results.
PlannedFile planned(const QString& name, qint64 size)
{
    PlannedFile f;
    f.id = QUuid::createUuid();
    f.original = name;
    f.savedAs = name;
    f.sizeBytes = size;
    f.role = FileRole::video;
    return f;
}

// Builds the same "/media/" path as drive() does for an equal name. The lane is what ties a
// destination to its entry in the drives list given to finish().
EngineDestination destination(const QString& name, qint64 lane)
{
    return fixtures::seatedDestination(DestinationRole{lane}, name, QStringLiteral("/media/") + name);
}

DestinationDrive drive(const QString& name)
{
    DestinationDrive d;
    d.name = name;
    d.path = QStringLiteral("/media/") + name;
    d.volumeURL = d.path;
    d.totalGB = 2000;
    // The fraction makes the conversion to bytes visible: 1234.5678 GB must come out as
    // 1234567800000 bytes, in decimal gigabytes.
    d.freeGB = 1234.5678;
    d.writeSpeedMBs = 900;
    d.kind = DriveKind::ssd;
    return d;
}

} // namespace

class RunLoggerTest : public tolvane::testing::RecordsFixture {};

TEST_F(RunLoggerTest, CurveFromProgress)
{
    Harness h;
    RunLogger logger = h.make();
    // With no files the job has zero bytes, so going from 0.3 to 0.6 within a second moves
    // nothing: no peak and no curve point.
    CopyJob empty;
    logger.start(empty);
    logger.progress(0.3);
    h.advance(1s);
    logger.progress(0.6);
    EXPECT_EQ(logger.peakMBs(), 0);
    EXPECT_TRUE(logger.curve().empty());

    CopyJob job;
    job.files = {planned("A.MOV", 1000000000)};
    // Reuses the same logger, so this start must also replace what the empty run left behind. The
    // one file of 1000000000 bytes makes each 0.1 of progress worth 100 MB.
    logger.start(job);
    EXPECT_EQ(h.lines.back(), QStringLiteral("RUN START %1 · 1 files · 1.0 GB · 0 dest(s)").arg(logger.jobID()));
    EXPECT_TRUE(isUuidText(logger.jobID()));
    EXPECT_EQ(logger.jobID(), logger.jobID().toUpper());
    logger.progress(0.1);                 // first sample: only where it stands
    EXPECT_TRUE(logger.curve().empty());
    // Only 40 ms after the first sample, so the jump to 0.5 is dropped whole. Had it become the
    // new reference, the later 0.2 would count as going back and the 1000 MB/s below would not
    // appear.
    h.advance(40ms);
    logger.progress(0.5);                 // too soon: nothing moves
    EXPECT_EQ(logger.peakMBs(), 0);
    h.advance(60ms);                      // 0.1 s after the first sample
    logger.progress(0.2);
    EXPECT_NEAR(logger.peakMBs(), 1000, 1e-6); // 100 MB in 0.1 s
    ASSERT_EQ(logger.curve().size(), 1u);
    // The first progress call came at the very moment of the start, so the point lies 0.1 s into
    // the run.
    EXPECT_NEAR(logger.curve()[0].t, 0.1, 1e-9);
    h.advance(1s);
    logger.progress(0.1);                 // going back never raises the peak
    EXPECT_NEAR(logger.peakMBs(), 1000, 1e-6);
    EXPECT_EQ(logger.curve().size(), 1u); // 1 s since the last point: under 2 s

    // A long run fills and thins its curve: 256 points become 128 and the
    // spacing doubles, each time it fills.
    double fraction = 0.1;
    // Holds 1 here. Each 2 s step adds one point, so 255 turns bring the count to 256, where the
    // curve is halved to 128 and the interval goes from 2 to 4.
    int points = int(logger.curve().size());
    while (logger.curveInterval() < 4) {
        h.advance(2s);
        // Each step adds 1 MB over 2 s, far under the earlier peak. After 255 steps the fraction
        // is about 0.355, so the cap at 1.0 is not reached.
        fraction = std::min(1.0, fraction + 0.001);
        logger.progress(fraction);
        ++points;
    }
    EXPECT_EQ(points, 256);
    EXPECT_EQ(logger.curve().size(), 128u);
    // The fraction stays put here, so points are added by time even when no bytes move. Otherwise
    // the curve would not fill again and this loop would not end.
    while (logger.curveInterval() < 8) {
        h.advance(4s);
        logger.progress(fraction);
    }
    EXPECT_EQ(logger.curve().size(), 128u);
    EXPECT_LE(logger.curve().size(), 255u);

    // A wall-clock step during a run bends no speed: spans are monotonic.
    const double peak = logger.peakMBs();
    // Only the wall clock jumps back. The last step then covers about 645 MB in 8 s, some 81 MB/s,
    // so the peak stays as it was. A time taken from the wall clock would make the last point
    // negative.
    h.wall = h.wall.addDays(-3);
    h.advance(8s);
    logger.progress(1.0);
    EXPECT_GE(logger.peakMBs(), peak);
    EXPECT_GT(logger.curve().back().t, 0);
}

TEST_F(RunLoggerTest, RecordCountsAndLines)
{
    Harness h;
    RunLogger logger = h.make();
    const PlannedFile a = planned("A.MOV", 4000000), b = planned("B.MOV", 3000000), c = planned("C.WAV", 2000000),
                      d = planned("D.XML", 1000000), e = planned("E.MOV", 500);
    // Lanes count from 1 and index the drives list: lane 1 is its first entry and lane 3 its
    // third. Lane 5 lies past the end of the three drives, which gives GHOST its fallback values.
    const EngineDestination t7 = destination("T7", 1), raid = destination("RAID", 3), ghost = destination("GHOST", 5);
    CopyJob job;
    job.files = {a, b, c, d, e};
    job.destinations = {t7, raid, ghost};
    logger.start(job);
    // One second over the half minute a run needs before it may teach a speed, so that the flagged
    // files alone explain why nothing is learned below.
    h.advance(31s);

    JobResult result;
    // GHOST gets no entry, so its record has to be built from the job alone; its total of 5 is the
    // number of planned files.
    result.destinations = {EngineDestinationResult::make(t7.id, 3, 5, false, true),
                           EngineDestinationResult::make(raid.id, 3, 5, true, false)};
    // Only verified rows carry a hash. An empty reason must not turn up among the causes.
    const auto res = [&](const PlannedFile& f, const EngineDestination& dst, FileStatus s, const char* reason, qint64 attempts) {
        EngineFileResult r = EngineFileResult::plain(f.id, dst.id, s, QString::fromUtf8(reason), attempts);
        if (s == FileStatus::verified)
            r.hash = QStringLiteral("0123456789abcdef");
        return r;
    };
    // Two rows each for A to D, none for E, and a last row whose ids match nothing in the job.
    // That stray row still adds its cause, its retry and a file line, but it raises none of the
    // per-file counts.
    result.files = {res(a, t7, FileStatus::verified, "", 1),         res(a, raid, FileStatus::verified, "", 3),
                    res(b, t7, FileStatus::verified, "", 1),         res(b, raid, FileStatus::skipped, "", 0),
                    res(c, t7, FileStatus::skipped, "", 0),          res(c, raid, FileStatus::skipped, "", 0),
                    res(d, t7, FileStatus::didntFit, "Disk full", 1), res(d, raid, FileStatus::verified, "", 1),
                    EngineFileResult::plain(QUuid::createUuid(), QUuid::createUuid(), FileStatus::flagged,
                                            QStringLiteral("Drive disconnected"), 2)};

    SourceCard card;
    card.name = QStringLiteral("A001");
    card.rootURL = QStringLiteral("/media/A001");
    card.cameraName = QStringLiteral("ALEXA 35");
    card.identity = {QStringLiteral("64 GB card")};
    card.shape = SourceShape::folder;
    card.isCameraMedia = false;
    // SPARE fills lane 2 although the job has no destination there. A logger that matched drives
    // by position in the job would give RAID the values of SPARE.
    const std::vector<std::optional<DestinationDrive>> drives{drive("T7"), drive("SPARE"), drive("RAID")};
    logger.finish(job, result, &card, QStringLiteral("cfexpress"), drives, 812.0, false);

    ASSERT_TRUE(logger.lastRecord());
    const RunRecord& r = *logger.lastRecord();
    EXPECT_EQ(r.verified, 1);      // A everywhere
    EXPECT_EQ(r.flagged, 2);       // B verified + skipped, D didn't fit once
    EXPECT_EQ(r.skipped, 1);       // C skipped everywhere; E has no result at all
    EXPECT_EQ(r.fileCount, 5);
    // Retries are attempts beyond the first: A on RAID took 3, which gives 2, and the stray row
    // took 2, which gives 1. Rows with 0 attempts add 0, not -1.
    EXPECT_EQ(r.totalRetries, 2 + 1);
    EXPECT_EQ(r.causes, (std::map<QString, qint64>{{"Disk full", 1}, {"Drive disconnected", 1}}));
    EXPECT_EQ(r.files.size(), 9u);
    // The stray row has no planned file to name it, so it gets a dash for name and destination, no
    // original name, and "video" as its role.
    EXPECT_EQ(r.files.back().name, QStringLiteral("—"));
    EXPECT_FALSE(r.files.back().original);
    EXPECT_EQ(r.files.back().role, QStringLiteral("video"));
    EXPECT_EQ(r.files.back().destination, QStringLiteral("—"));
    // Rows keep the order of the result: two each for A, B and C take indexes 0 to 5, so index 6
    // is D on T7.
    EXPECT_EQ(r.files[6].status, QStringLiteral("didntFit"));
    // The "Drive disconnected" cause of the stray row alone puts the card in tier 2.
    EXPECT_EQ(r.readHealth->tier, 2);
    EXPECT_NEAR(r.durationSec, 31, 1e-9);
    EXPECT_EQ(r.started.secsTo(r.ended), 31);
    EXPECT_EQ(r.sourceWord, QStringLiteral("FOLDER"));
    EXPECT_EQ(r.cameraMedia, false);
    EXPECT_EQ(r.cameraModel, QStringLiteral("ALEXA 35"));
    EXPECT_EQ(r.sourceDevice->model, QStringLiteral("Model of /media/A001"));
    EXPECT_EQ(r.readBenchSustained, false);

    ASSERT_EQ(r.destinations.size(), 3u);
    EXPECT_EQ(r.destinations[0].kind, QStringLiteral("ssd"));
    EXPECT_EQ(r.destinations[0].freeBytes, 1234567800000);
    EXPECT_EQ(r.destinations[0].fullFlushUnsupported, true);
    EXPECT_EQ(r.destinations[1].name, QStringLiteral("RAID")); // lane 3 holds RAID
    EXPECT_TRUE(r.destinations[1].isFull);
    EXPECT_EQ(r.destinations[2].kind, QStringLiteral("generic")); // no lane 5
    EXPECT_EQ(r.destinations[2].filesystem, QString());
    EXPECT_EQ(r.destinations[2].total, 5);
    EXPECT_FALSE(r.destinations[2].device);

    ASSERT_GE(h.lines.size(), 3);
    // The causes went to the error list, so the done line is second to last here. The job's
    // 10000500 bytes over 31 s are about 0.32 MB/s, which prints as 0.
    EXPECT_EQ(h.lines[h.lines.size() - 2],
              QStringLiteral("RUN DONE %1 · CFEXPRESS · FLAGGED · 1v/2f/1s · avg 0 peak 0 MB/s · retries 3 · 31.0s").arg(r.jobID));
    EXPECT_EQ(h.lines.back(), QStringLiteral("RUN READHEALTH %1 · tier 2 · Drive/reader disconnected during copy.").arg(r.jobID));
    ASSERT_EQ(h.errorLines.size(), 1);
    EXPECT_EQ(h.errorLines[0], QStringLiteral("RUN CAUSES %1 · Disk full×1, Drive disconnected×1").arg(r.jobID));
    EXPECT_TRUE(h.learned.empty()); // flagged runs teach nothing
    EXPECT_EQ(h.handedToLedger, 1);
    // finish() has also saved the record under its job id, without a separate call to save().
    EXPECT_TRUE(store->hasBody("run_records", r.jobID));
}

TEST_F(RunLoggerTest, OnlyCleanRunsLongerThanHalfAMinuteTeachTheirDrives)
{
    // Takes the limit from both sides: a run of exactly 30 s teaches nothing, one of 31 s does.
    for (const auto& [seconds, teaches] : {std::pair{30, false}, std::pair{31, true}}) {
        Harness h;
        RunLogger logger = h.make();
        const PlannedFile a = planned("A.MOV", 62000000);
        const EngineDestination one = destination("T7", 1), three = destination("RAID", 3);
        CopyJob job;
        job.files = {a};
        job.destinations = {one, three};
        logger.start(job);
        h.advance(std::chrono::seconds(seconds));
        JobResult result;
        result.destinations = {EngineDestinationResult::make(one.id, 1, 1, false, false),
                               EngineDestinationResult::make(three.id, 1, 1, false, false)};
        result.files = {EngineFileResult::plain(a.id, one.id, FileStatus::verified, QString(), 1),
                        EngineFileResult::plain(a.id, three.id, FileStatus::verified, QString(), 1)};
        // Lane 2 is seated but took no part in this run.
        logger.finish(job, result, nullptr, QString(), {drive("T7"), drive("SPARE"), drive("RAID")}, std::nullopt, false);
        // The file reached two drives yet counts as 1v, since the counts go by file. With no read
        // trouble there is no health line, so the done line comes last.
        EXPECT_TRUE(h.lines.back().contains(QStringLiteral(" · CLEAN · 1v/0f/0s")));
        // Two spaces in a row would mean that the job id was empty.
        EXPECT_FALSE(h.lines.back().contains(QStringLiteral("RUN DONE  ")));
        EXPECT_TRUE(h.errorLines.isEmpty());
        EXPECT_FALSE(h.lines.join('\n').contains(QStringLiteral("RUN READHEALTH")));
        ASSERT_EQ(h.learned.size(), teaches ? 2u : 0u) << seconds;
        if (teaches) {
            EXPECT_EQ(h.learned[0].measure, QStringLiteral("copy"));
            EXPECT_EQ(h.learned[0].volume, QStringLiteral("UUID-/media/T7"));
            EXPECT_EQ(h.learned[1].volume, QStringLiteral("UUID-/media/RAID"));
            // Each drive learns the full job size over the run time: 62 MB in 31 s is 2 MB/s,
            // neither halved nor doubled for two drives.
            EXPECT_NEAR(h.learned[1].mbs, 62.0 / seconds, 1e-9);
        }
        const RunRecord& r = *logger.lastRecord();
        EXPECT_EQ(r.sourceName, QStringLiteral("—"));
        EXPECT_EQ(r.cameraModel, QString());
        EXPECT_TRUE(r.sourceIdentity.isEmpty());
        // A sustained flag of false was passed in, but without a bench speed it has nothing to
        // describe and stays unset.
        EXPECT_FALSE(r.sourceDevice || r.sourceWord || r.cameraMedia || r.readBenchMBs || r.readBenchSustained);
    }
}

TEST_F(RunLoggerTest, AWallClockStepBendsNoSpeedAndNoDuration)
{
    Harness h;
    RunLogger logger = h.make();
    CopyJob job;
    job.files = {planned("A.MOV", 2000000000)};
    logger.start(job);
    logger.progress(0);
    // The clocks are moved separately so that they disagree: one second forward on one, an hour
    // back on the other. Half of 2 GB in that second is 1000 MB/s.
    h.mono += 1s;
    h.wall = h.wall.addSecs(-3600); // the system clock is set back an hour
    logger.progress(0.5);
    EXPECT_NEAR(logger.peakMBs(), 1000, 1e-6);
    h.mono += 39s;
    logger.finish(job, JobResult{}, nullptr, QString(), {}, std::nullopt, false);
    EXPECT_NEAR(logger.lastRecord()->durationSec, 40, 1e-9);
    // The average uses the planned size, since the result is empty: 2000 MB over 1 s + 39 s is 50
    // MB/s.
    EXPECT_NEAR(logger.lastRecord()->avgMBs, 50, 1e-9);
}

TEST_F(RunLoggerTest, RunLinesGoToTheSystemLogAtTheirLevel)
{
    std::vector<std::pair<TPLog::Level, QString>> seen;
    // The sink is shared by the whole process and this lambda refers to a local, so it must be
    // removed before the test returns. That is done ahead of the ASSERT, which can leave early.
    TPLog::setSystemLogSink([&](TPLog::Level level, const QString& category, const QString& message) {
        seen.emplace_back(level, category + u' ' + message);
    });
    const RunLogger::Ports standard = RunLogger::Ports::standard();
    standard.log(QStringLiteral("RUN DONE J"), false);
    standard.log(QStringLiteral("RUN CAUSES J · Disk full×1"), true);
    TPLog::setSystemLogSink({});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::pair(TPLog::Level::info, QStringLiteral("run RUN DONE J")));
    EXPECT_EQ(seen[1], std::pair(TPLog::Level::error, QStringLiteral("run RUN CAUSES J · Disk full×1")));
    EXPECT_TRUE(journalLines().isEmpty()); // never in the run journal file
}

TEST_F(RunLoggerTest, AFinishWithoutAStart)
{
    Harness h;
    RunLogger logger = h.make();
    logger.finish(CopyJob{}, JobResult{}, nullptr, QString(), {}, std::nullopt, false);
    const RunRecord& r = *logger.lastRecord();
    EXPECT_EQ(r.jobID, QString());
    // The duration has a floor of 0.001 s, which keeps the average from dividing by zero.
    EXPECT_EQ(r.durationSec, 0.001);
    EXPECT_EQ(r.started, r.ended);
    EXPECT_EQ(r.readHealth->note, QStringLiteral("No read issues."));

    // A finish at the moment of the start: a tiny duration, a large speed.
    CopyJob job;
    job.files = {planned("A.MOV", 5000000000)};
    logger.start(job);
    logger.finish(job, JobResult{}, nullptr, QString(), {}, std::nullopt, false);
    EXPECT_EQ(logger.lastRecord()->durationSec, 0.001);
    // 5000 MB over 0.001 s gives 5000000 MB/s. No progress was sampled, so the peak takes the
    // value of the average instead of staying at 0.
    EXPECT_EQ(logger.lastRecord()->avgMBs, 5000000000.0 / 0.001 / 1e6);
    EXPECT_EQ(logger.lastRecord()->peakMBs, logger.lastRecord()->avgMBs);
}

TEST_F(RunLoggerTest, SavesAndLoadsRecordsAndOldFiles)
{
    RunRecord r;
    r.jobID = newUuidText();
    r.started = QDateTime(QDate(2025, 6, 1), QTime(10, 0, 0), QTimeZone::utc());
    r.ended = r.started.addSecs(40);
    r.durationSec = 40;
    r.sourceName = QStringLiteral("A/001");
    RunLogger::save(r);
    const auto loaded = RunLogger::load(r.jobID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sourceName, QStringLiteral("A/001"));
    // Looks at the stored bytes, not the decoded record: the slash is kept as a backslash and a
    // slash, while load() above gives back the plain name.
    EXPECT_EQ(store->body("run_records", r.jobID)->contains("A\\/001"), true);
    EXPECT_FALSE(RunLogger::load(QString()));
    EXPECT_FALSE(RunLogger::load(newUuidText()));

    // A stored body that does not decode: the old file of that job stands in.
    const QString oldJob = newUuidText();
    // Valid JSON, but the required keys are absent, so decoding fails even though the store does
    // hold a body for this id.
    ASSERT_TRUE(store->putBody("run_records", oldJob, r.started, "{\"jobID\":\"broken\"}"));
    QDir().mkpath(dir.path() + QStringLiteral("/runs"));
    RunRecord old = r;
    old.jobID = oldJob;
    old.sourceName = QStringLiteral("OLD");
    {
        QFile f(dir.path() + QStringLiteral("/runs/") + oldJob + QStringLiteral(".json.lzfse"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(LedgerBodyCodec::pack(*old.encode()));
    }
    EXPECT_EQ(RunLogger::load(oldJob)->sourceName, QStringLiteral("OLD"));

    // An identifier that is not a UUID never becomes part of a file name.
    QDir().mkpath(dir.path() + QStringLiteral("/elsewhere"));
    {
        // Joining "/runs/", the id used below and ".json" leads to exactly this file, and it holds
        // a record that decodes. An empty answer therefore comes from refusing the id, not from a
        // missing or unreadable file.
        QFile f(dir.path() + QStringLiteral("/elsewhere/secret.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(*r.encode());
    }
    EXPECT_FALSE(RunLogger::load(QStringLiteral("../elsewhere/secret")));
}
