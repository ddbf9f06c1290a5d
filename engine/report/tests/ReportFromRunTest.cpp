/*
 * Checks how a finished copy or rewrap is turned into the facts of a report. The first test runs
 * the real copy engine on files in a temporary folder; the others build a Plan by hand, which
 * pairs a job with made-up results, and hand it to the report code. Clock, zone, machine name and
 * disk identity come from fixedWorld(), so expected texts can be written out in full. The order of
 * calls on a Plan matters: files are added first, results given next, totals() counted after them,
 * and flags on single destinations set last.
 */
#include "SeatedDestination.h"
#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/DestinationDrive.h"
#include "foundation/EventChannel.h"
#include "foundation/SourceCard.h"
#include "naming/RenamerModel.h"
#include "report/ReportData.h"
#include "report/ReportDocument.h"
#include "report/SessionReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The 250314 in the expected report numbers is this date.
const QDateTime noon = QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0), QTimeZone::utc());

// Replaces what a report would otherwise take from the machine it is made on. A test that needs
// another answer changes one member of the returned value, as the disk checks do with diskKey.
ReportSurroundings fixedWorld()
{
    ReportSurroundings w;
    w.now = [] { return noon; };
    w.zone = QTimeZone::utc();
    w.machine = [] { return QStringLiteral("edit-bay-2"); };
    w.appVersion = [] { return QStringLiteral("v0.1 · b1"); };
    // Each volume its own disk, named by its last folder.
    w.diskKey = [](const QString& path) { return std::optional<QString>(QStringLiteral("disk:") + path.section('/', -1)); };
    return w;
}

std::unique_ptr<RenamerModel> naming(const QString& letter = QStringLiteral("A"), const QString& client = QStringLiteral("ACME"),
                                     const QString& project = QStringLiteral("Nightfall"))
{
    auto r = RenamerModel::makeBlank();
    r->setAlpha(letter);
    r->setClient(client);
    r->setProject(project);
    return r;
}

// Creates the folders first, since opening a QFile for writing doesn't create them. The assertion
// needs a function returning void, and when it fails it leaves only this helper: the calling test
// is marked as failed but goes on.
void writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Makes repeatable content, so a source and its delivered copy can be written separately and still
// match byte for byte. The shift adds one every 512 bytes, which keeps neighbouring blocks from
// being equal: byte 0 is seed and byte 512 is seed + 1, because 512 * 7 is a multiple of 256.
QByteArray pattern(qint64 size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + (i >> 9));
    return data;
}

// Runs the job and reads its events until the Finished event hands over the result. Each wait
// lasts at most 200 ms, so the 60 second limit is looked at again even when the stream stays
// silent. Qt's test mode is switched on before the engine is created, so that standard paths point
// to test locations and not to the user's own folders.
JobResult runOnEngine(const CopyJob& job)
{
    QStandardPaths::setTestModeEnabled(true);
    CopyEngineOptions o;
    o.pipelinedVerify = false;
    o.concurrentFanout = true;
    o.retryPauses = {std::chrono::microseconds(0), std::chrono::microseconds(1000), std::chrono::microseconds(2000)};
    o.diskKey = [](const QString&) { return std::optional<QString>(); };
    auto engine = LocalCopyEngine::create(o);
    auto stream = engine->run(job);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        auto e = stream.nextFor(std::chrono::milliseconds(200));
        if (e) {
            if (auto f = std::get_if<CopyEvents::Finished>(&*e))
                return f->result;
            // Goes straight back for the next event, so the stream is asked whether it is done
            // only once a wait has brought nothing. A Finished event still waiting in the stream
            // is therefore read and not lost.
            continue;
        }
        if (stream.isDone())
            break;
    }
    // ADD_FAILURE is used because a fatal assertion can't stand in a function that returns a
    // value. The caller gets an empty result and has to check it before using it.
    ADD_FAILURE() << "the run never finished";
    return {};
}

// A hand-made job: planned files by name and size onto the given drives.
struct Plan {
    CopyJob job;
    JobResult result;

    // Names end in letters and paths in numbers (SHUTTLE A at /media/crew/SHUTTLE1), so an
    // expectation shows which of the two a fact was taken from.
    explicit Plan(int drives)
    {
        for (int i = 0; i < drives; ++i)
            job.destinations.push_back(fixtures::seatedDestination(DestinationRole{i + 1},
                                                                   QStringLiteral("SHUTTLE %1").arg(QChar('A' + i)),
                                                                   QStringLiteral("/media/crew/SHUTTLE%1").arg(i + 1)));
    }
    // Plans the file on every drive of the job. The returned reference points into job.files, so
    // use it at once: the next add() can move the vector's storage and leave it dangling.
    PlannedFile& add(const QString& name, qint64 size)
    {
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = name;
        f.savedAs = name;
        f.sizeBytes = size;
        f.role = FileRole::video;
        for (const EngineDestination& d : job.destinations)
            f.outputs[d.id] = *d.volumeURL + QStringLiteral("/ACME/") + name;
        job.files.push_back(f);
        return job.files.back();
    }
    // Records the outcome of one file on one drive, both given by index. Results keep the order of
    // the calls, and some tests later reach for one by its position in result.files.
    void give(size_t file, size_t drive, FileStatus status, QString hash = QStringLiteral("0123456789abcdef"),
              QString reason = {}, bool present = false, NameProof proof = NameProof::verified, QString landed = {})
    {
        result.files.push_back(EngineFileResult::make(job.files[file].id, job.destinations[drive].id, status, hash, {},
                                                      reason, 1, proof, landed, present));
    }
    // Counts again from scratch, so calling it twice does no harm, but it drops any flag set on a
    // destination before. A drive's total holds only the files planned for it. With full set, only
    // the last drive is marked as filled; it is found by address, which is why the loop takes
    // references.
    void totals(bool full = false)
    {
        result.destinations.clear();
        for (const EngineDestination& d : job.destinations) {
            qint64 verified = 0, total = 0;
            for (const PlannedFile& f : job.files) {
                if (!f.outputs.contains(d.id))
                    continue;
                ++total;
                for (const EngineFileResult& r : result.files)
                    verified += (r.fileID == f.id && r.destinationID == d.id && r.status == FileStatus::verified) ? 1 : 0;
            }
            result.destinations.push_back(EngineDestinationResult::make(d.id, verified, total, full && &d == &job.destinations.back(), false));
        }
    }
    // One filled slot for each destination, in the same order. The 880.4 shows up again in the
    // expected space text.
    std::vector<std::optional<DestinationDrive>> drives() const
    {
        std::vector<std::optional<DestinationDrive>> out;
        for (const EngineDestination& d : job.destinations) {
            DestinationDrive drive;
            drive.id = d.id;
            drive.name = d.name;
            drive.totalGB = 2000;
            drive.freeGB = 880.4;
            drive.volumeURL = d.volumeURL;
            out.push_back(drive);
        }
        return out;
    }
    // Makes the report facts for a run of exactly 100 seconds ending at noon, the figure behind
    // the expected speeds. Leaving copies null uses a slot for every drive; a test passes its own
    // list to leave one empty.
    ReportData facts(const SourceCard* card = nullptr, bool jobNamesOn = true, const QString& unknown = {},
                     const std::vector<std::optional<DestinationDrive>>* copies = nullptr) const
    {
        auto renamer = naming();
        return ReportData::fromRun(job, result, card, copies ? *copies : drives(), *renamer, QStringLiteral("CFexpress B"),
                                   unknown, noon.addSecs(-100), noon, jobNamesOn, fixedWorld());
    }
};

} // namespace

// A real two-drive run: one clip already on both drives, one copied, one
// whose card file was gone before it could be read. Only the copied clip's
// bytes moved, so only they make the speed and the bytes written.
TEST(ReportFromRun, RealRunCountsOnlyTheBytesItMoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString card = dir.path() + "/CARD";
    CopyJob job;
    for (int i = 0; i < 2; ++i) {
        const QString volume = dir.path() + QStringLiteral("/DRIVE%1").arg(i + 1);
        QDir().mkpath(volume);
        job.destinations.push_back(fixtures::seatedDestination(DestinationRole{i + 1}, QStringLiteral("DRIVE %1").arg(i + 1), volume));
    }
    const struct {
        const char* name;
        qint64 size;
    } clips[] = {{"A001C001.MOV", 3'000'000}, {"A001C002.MOV", 1'000'000}, {"A001C003.MOV", 5'000'000}};
    for (const auto& c : clips) {
        PlannedFile f;
        f.id = QUuid::createUuid();
        f.original = QString::fromLatin1(c.name);
        f.savedAs = f.original;
        f.sizeBytes = c.size;
        f.sourceURL = card + '/' + f.original;
        f.role = FileRole::video;
        for (const EngineDestination& d : job.destinations)
            f.outputs[d.id] = *d.volumeURL + "/Card/" + f.original;
        // The seed comes from the size (48, 16 and 80 for the three clips), so the clips differ in
        // content as well as in length.
        writeBytes(*f.sourceURL, pattern(c.size, char(c.size % 251)));
        job.files.push_back(f);
    }
    // The first clip is already delivered on both drives; the third leaves the card.
    for (const EngineDestination& d : job.destinations)
        writeBytes(job.files[0].outputs.at(d.id), pattern(clips[0].size, char(clips[0].size % 251)));
    ASSERT_TRUE(QFile::remove(*job.files[2].sourceURL));

    const JobResult result = runOnEngine(job);
    // Stops here if the run never finished, before the empty result is used as if it were real.
    ASSERT_EQ(result.destinations.size(), 2u);

    std::vector<std::optional<DestinationDrive>> copies;
    for (const EngineDestination& d : job.destinations) {
        DestinationDrive drive;
        drive.id = d.id;
        drive.name = d.name;
        drive.volumeURL = d.volumeURL;
        copies.push_back(drive);
    }
    auto renamer = naming();
    const ReportData facts = ReportData::fromRun(job, result, nullptr, copies, *renamer, "CFexpress B", {},
                                                 noon.addSecs(-10), noon, true, fixedWorld());

    ASSERT_EQ(facts.files.size(), 3u);
    EXPECT_TRUE(facts.files[0].ok);
    EXPECT_TRUE(facts.files[0].alreadyPresent);
    EXPECT_TRUE(facts.files[1].ok);
    EXPECT_FALSE(facts.files[1].alreadyPresent);
    EXPECT_FALSE(facts.files[2].ok);
    EXPECT_FALSE(facts.files[2].cause.isEmpty());
    EXPECT_FALSE(facts.files[2].landedURL);
    // 1 MB in 10 s; counting every planned file would say 0.9 MB/s.
    EXPECT_DOUBLE_EQ(facts.avgMBs, 0.1);
    // Both drives saw the same run, so both expect the same figures: one clip of 1,000,000 bytes
    // received, and two of three files verified, the one found in place included. Neither drive
    // has the missing clip, so no other drive holds it.
    for (const ReportDestination& d : facts.destinations) {
        EXPECT_EQ(d.bytesReceived, 1'000'000) << d.name.toStdString();
        EXPECT_EQ(facts.bytesWritten.at(d.name), 1'000'000) << d.name.toStdString();
        EXPECT_EQ(d.verified, 2);
        EXPECT_EQ(d.total, 3);
        EXPECT_EQ(d.shortfallNames, std::vector<QString>{"A001C003.MOV"});
        EXPECT_FALSE(d.othersHold);
    }
    EXPECT_EQ(facts.verdict, RunVerdict::didNotVerify);
    EXPECT_EQ(facts.card, "A001");
    EXPECT_EQ(facts.reportNo, "TP-250314-A-A001");
    EXPECT_EQ(facts.copiesCount, 2);
    EXPECT_EQ(facts.physicalDriveCount, 2);

    // The papers show the mended figure and never a clear verdict.
    const ReportDocument doc = ReportDocument::build(facts, QTimeZone::utc());
    EXPECT_EQ(doc.verdict, RunVerdict::didNotVerify);
    // A file that never reached a drive did not verify, and is counted so.
    EXPECT_EQ(doc.happened.mismatches, 1);
    EXPECT_EQ(doc.happened.filesCopied, 1);
    EXPECT_EQ(doc.happened.filesAlreadyPresent, 1);
    EXPECT_TRUE(doc.plainTextRecord(QTimeZone::utc()).contains("0.1 MB/s"));

    // Had the run's own rewrap put the first clip on both drives before the
    // copy found it there, that copy is this run's: told and counted as
    // delivered, its bytes received by each drive; the speed still counts
    // only what the copy itself moved.
    for (const EngineDestination& d : job.destinations)
        job.landedBefore[job.files[0].id][d.id] = LandedBefore::byThisRunsRewrap;
    const ReportData landed = ReportData::fromRun(job, result, nullptr, copies, *renamer, "CFexpress B", {},
                                                  noon.addSecs(-10), noon, true, fixedWorld());
    EXPECT_TRUE(landed.files[0].ok);
    EXPECT_FALSE(landed.files[0].alreadyPresent);
    EXPECT_DOUBLE_EQ(landed.avgMBs, 0.1);
    // 3,000,000 bytes of the rewrapped clip plus the 1,000,000 that the copy moved.
    for (const ReportDestination& d : landed.destinations)
        EXPECT_EQ(d.bytesReceived, 4'000'000) << d.name.toStdString();
    const ReportDocument landedDoc = ReportDocument::build(landed, QTimeZone::utc());
    EXPECT_EQ(landedDoc.happened.filesCopied, 2);
    EXPECT_EQ(landedDoc.happened.filesAlreadyPresent, 0);
}

TEST(ReportFromRun, FileLines)
{
    // Each row gives the results of one file on two drives and the single report line they must
    // merge into. The line is ok only when there are results and all of them verified, and already
    // present only when both drives had the file. A name proof is as weak as its weakest drive:
    // one unchecked or altered name marks the whole line. A file that failed on the second drive
    // still keeps its landing place on the first.
    const struct {
        const char* what;
        std::function<void(Plan&)> results;
        bool ok;
        QString hash;
        QString cause;
        bool landed; // on the first drive
        bool present;
        NameProof proof;
        QString landedName;
    } cases[] = {
        {"no result at all", [](Plan&) {}, false, "", "", false, false, NameProof::unchecked, ""},
        {"verified on one, flagged with a reason on the other",
         [](Plan& p) {
             p.give(0, 0, FileStatus::verified, "aaaaaaaaaaaaaaaa");
             p.give(0, 1, FileStatus::flagged, "bbbbbbbbbbbbbbbb", "Checksum mismatch");
         },
         false, "aaaaaaaaaaaaaaaa", "Checksum mismatch", true, false, NameProof::unchecked, ""},
        {"every result flagged without a reason",
         [](Plan& p) {
             p.give(0, 0, FileStatus::flagged, "cccccccccccccccc");
             p.give(0, 1, FileStatus::flagged, "dddddddddddddddd");
         },
         false, "cccccccccccccccc", "", false, false, NameProof::unchecked, ""},
        {"all verified and all already present",
         [](Plan& p) {
             p.give(0, 0, FileStatus::verified, "eeeeeeeeeeeeeeee", {}, true);
             p.give(0, 1, FileStatus::verified, "eeeeeeeeeeeeeeee", {}, true);
         },
         true, "eeeeeeeeeeeeeeee", "", true, true, NameProof::verified, ""},
        {"one of two already present",
         [](Plan& p) {
             p.give(0, 0, FileStatus::verified, "eeeeeeeeeeeeeeee", {}, true);
             p.give(0, 1, FileStatus::verified, "eeeeeeeeeeeeeeee", {}, false, NameProof::unchecked);
         },
         true, "eeeeeeeeeeeeeeee", "", true, false, NameProof::unchecked, ""},
        {"a drive stored another name",
         [](Plan& p) {
             p.give(0, 0, FileStatus::verified);
             p.give(0, 1, FileStatus::verified, "0123456789abcdef", {}, false, NameProof::altered, "a001c001.mov");
         },
         true, "0123456789abcdef", "", true, false, NameProof::altered, "a001c001.mov"},
    };
    for (const auto& c : cases) {
        Plan p(2);
        p.add("A001C001.MOV", 2'500'000'000);
        c.results(p);
        p.totals();
        // Taken as a copy, since the facts are a temporary that is gone after this statement.
        const ReportFile line = p.facts().files.at(0);
        EXPECT_EQ(line.ok, c.ok) << c.what;
        EXPECT_EQ(line.hash, c.hash) << c.what;
        EXPECT_EQ(line.cause, c.cause) << c.what;
        EXPECT_EQ(line.landedURL.has_value(), c.landed) << c.what;
        if (c.landed)
            EXPECT_EQ(*line.landedURL, "/media/crew/SHUTTLE1/ACME/A001C001.MOV") << c.what;
        EXPECT_EQ(line.alreadyPresent, c.present) << c.what;
        EXPECT_EQ(line.nameProof, c.proof) << c.what;
        EXPECT_EQ(line.landedName, c.landedName) << c.what;
        // 2,500,000,000 bytes divided by 1e9, so these are decimal gigabytes.
        EXPECT_DOUBLE_EQ(line.gb, 2.5) << c.what;
        EXPECT_EQ(line.format, "MOV") << c.what;
    }
}

TEST(ReportFromRun, Verdicts)
{
    SourceCard camera(QStringLiteral("A001"), {}, SourceShape::card);
    SourceCard folder(QStringLiteral("DAILIES"), {}, SourceShape::folder);
    folder.isCameraMedia = false;
    // An unstable source decides the verdict whether or not the copies are complete, with a
    // different verdict for each. Verified copies alone don't give safeToFormat: a folder that
    // isn't camera media, or a copy read back through a driver, ends at verifiedCopy. With no card
    // at all, the run is judged and worded like a camera card.
    const struct {
        const char* what;
        const SourceCard* card;
        bool clean;
        bool unstable;
        bool full;
        QString unknown;
        RunVerdict verdict;
        QString word;
        bool throughDriver = false; // the second drive's copies were read back through its driver
    } cases[] = {
        {"clean camera card", &camera, true, false, false, {}, RunVerdict::safeToFormat, "CARD"},
        {"clean, format not known", &camera, true, false, false, "Unknown format", RunVerdict::formatNotRecognized, "CARD"},
        {"clean folder", &folder, true, false, false, {}, RunVerdict::verifiedCopy, "FOLDER"},
        {"no card", nullptr, true, false, false, {}, RunVerdict::safeToFormat, "CARD"},
        {"unstable, clean", &camera, true, true, false, {}, RunVerdict::cardMayBeFailing, "CARD"},
        {"unstable, incomplete", &camera, false, true, false, {}, RunVerdict::cardFailingIncomplete, "CARD"},
        {"a drive filled", &camera, false, false, true, {}, RunVerdict::driveFull, "CARD"},
        {"a copy failed", &camera, false, false, false, {}, RunVerdict::didNotVerify, "CARD"},
        {"read back through a driver", &camera, true, false, false, {}, RunVerdict::verifiedCopy, "CARD", true},
    };
    for (const auto& c : cases) {
        Plan p(2);
        p.job.doubleCheck = true;
        p.add("A001C001.MOV", 1000);
        p.give(0, 0, FileStatus::verified);
        // The same didntFit status serves for the filled drive and for the plain failure. What
        // tells driveFull from didNotVerify is the flag that totals() puts on the destination.
        p.give(0, 1, c.clean ? FileStatus::verified : FileStatus::didntFit);
        p.totals(c.full);
        // Set after totals(), which would otherwise replace the destination and lose the flag.
        p.result.destinations[1].readBackThroughDriver = c.throughDriver;
        p.result.sourceUnstable = c.unstable;
        const ReportData d = p.facts(c.card, true, c.unknown);
        EXPECT_EQ(d.verdict, c.verdict) << c.what;
        EXPECT_EQ(d.sourceWord, c.word) << c.what;
        // Reading back through a driver lowers the verdict but leaves this true, so the last row
        // expects both.
        EXPECT_EQ(d.doubleChecked, c.clean && !c.unstable) << c.what;
        EXPECT_EQ(d.cardHealthNote.isEmpty(), !c.unstable) << c.what;
    }
}

// Takes the rewrap refused went out as their originals and every copy
// verified: the report, its banner and chip, its note and the session
// report's line all tell the run as held for them, in the one set of words,
// and keep the source by the one rule (a camera card's card, a folder's
// originals). The owed paper's facts carry it. A copy short beside a refused
// take is a copy that did not verify.
TEST(ReportFromRun, RefusedTakesAreToldInTheSameWordsOnEveryPaper)
{
    SourceCard camera(QStringLiteral("GOPRO"), {}, SourceShape::card);
    SourceCard folder(QStringLiteral("GOPRO_R"), {}, SourceShape::folder);
    folder.isCameraMedia = false;
    const struct {
        const char* what;
        const SourceCard* card;
        int takes;
        bool copyShort;
        const char* headline;
        const char* banner;
        const char* chip;
        const char* note;
    } cases[] = {
        {"a camera card, one take", &camera, 1, false, "KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED",
         "CARD GOPRO — KEEP THE CARD — COPY VERIFIED, A TAKE NOT REWRAPPED", "KEEP THE CARD — A TAKE NOT REWRAPPED",
         "Every file verified, but a take went out as its originals — see the lines below. Keep the card."},
        {"a folder, one take", &folder, 1, false, "KEEP THE ORIGINALS — COPY VERIFIED, A TAKE NOT REWRAPPED",
         "FOLDER GOPRO_R — KEEP THE ORIGINALS — COPY VERIFIED, A TAKE NOT REWRAPPED",
         "KEEP THE ORIGINALS — A TAKE NOT REWRAPPED",
         "Every file verified, but a take went out as its originals — see the lines below. Keep the originals."},
        {"a camera card, two takes", &camera, 2, false, "KEEP THE CARD — COPY VERIFIED, 2 TAKES NOT REWRAPPED",
         "CARD GOPRO — KEEP THE CARD — COPY VERIFIED, 2 TAKES NOT REWRAPPED", "KEEP THE CARD — 2 TAKES NOT REWRAPPED",
         "Every file verified, but 2 takes went out as their originals — see the lines below. Keep the card."},
        {"a folder, one take and a copy short", &folder, 1, true, "INCOMPLETE · DID NOT VERIFY",
         "FOLDER GOPRO_R — INCOMPLETE · DID NOT VERIFY", "CHECK FLAGGED FILES",
         "Some files did not verify. Keep the originals; re-run or copy as-is."},
    };
    for (const auto& c : cases) {
        Plan p(2);
        p.add("GX010001.MP4", 1000);
        p.add("GX020001.MP4", 1000);
        for (size_t f = 0; f < 2; ++f)
            for (size_t d = 0; d < 2; ++d)
                p.give(f, d, c.copyShort && f == 1 && d == 1 ? FileStatus::flagged : FileStatus::verified);
        p.totals();
        // Withheld takes are all that sets the first three rows apart from a clean run, and one is
        // enough to turn the verdict into didNotVerify. The wording follows from their number: one
        // reads as "A TAKE", two as "2 TAKES".
        for (int t = 0; t < c.takes; ++t)
            p.result.clearanceWithheld.push_back(QStringLiteral("GX01000%1").arg(t + 1));
        const ReportData facts = p.facts(c.card);
        ASSERT_EQ(facts.verdict, RunVerdict::didNotVerify) << c.what;
        // Sends the facts through JSON and back, then holds both versions to the same words. A
        // field left out of the stored form would show up as a different headline or note in the
        // second pass.
        const auto owed = ReportData::fromJson(*facts.toJson());
        ASSERT_TRUE(owed) << c.what;
        for (const ReportData& d : {facts, *owed}) {
            const ReportDocument doc = ReportDocument::build(d);
            // The expected texts hold dashes and middle dots outside ASCII, so they have to be
            // read as UTF-8.
            EXPECT_EQ(doc.verdictHeadline(), QString::fromUtf8(c.headline)) << c.what;
            EXPECT_EQ(doc.bannerHeadline(), QString::fromUtf8(c.banner)) << c.what;
            EXPECT_EQ(doc.verdictChip(), QString::fromUtf8(c.chip)) << c.what;
            EXPECT_EQ(doc.verdictNote, QString::fromUtf8(c.note)) << c.what;
            EXPECT_EQ(SessionDocument::Line::fromRun(SessionRun::fromReport(d, {})).verdictWord, QString::fromUtf8(c.chip))
                << c.what;
        }
    }
}

TEST(ReportFromRun, NamesDrivesAndDuplicates)
{
    Plan p(2);
    p.add("A001C001.MOV", 1000);
    p.add("A001C002.MOV", 1000);
    p.add("A001C003.MOV", 1000);
    // The first two files share a hash and the third has its own, which makes one pair of
    // duplicates. Results are stored file by file, so file f on drive d sits at index f * 2 + d.
    for (size_t f = 0; f < 3; ++f)
        for (size_t d = 0; d < 2; ++d)
            p.give(f, d, FileStatus::verified, f == 2 ? "1111111111111111" : "2222222222222222");
    p.totals();

    // Naming off: the card letter still names the report.
    ReportData d = p.facts(nullptr, false);
    EXPECT_EQ(d.client, "—");
    EXPECT_EQ(d.project, "Untitled");
    EXPECT_EQ(d.reel, "");
    EXPECT_EQ(d.reportNo, "TP-250314-A-A001");
    // Both files of the pair are marked, while the note below counts only the extra one: two equal
    // files make "1 file".
    EXPECT_TRUE(d.files[0].dup && d.files[1].dup && !d.files[2].dup);
    EXPECT_EQ(d.dupNote, "1 file is an exact duplicate of other files on this card (marked ▪ DUP) — copied faithfully, "
                         "exactly as the card holds them.");
    EXPECT_EQ(d.destinations[0].spaceText, "2 TB drive · 880.4 GB free");
    EXPECT_EQ(d.destinations[0].deliveredPath, "ACME");
    EXPECT_EQ(d.destinations[0].capacityBytes, 2'000'000'000'000);
    EXPECT_EQ(d.volumePath, "/media/crew/SHUTTLE1");
    // Three files of 1000 bytes in 100 seconds. Each file counts once, although it went to two
    // drives.
    EXPECT_DOUBLE_EQ(d.avgMBs, 3000 / 1e6 / 100);

    // An empty first slot, and a drive no slot holds.
    std::vector<std::optional<DestinationDrive>> lanes = p.drives();
    // The slot is emptied but stays in the list, so the second drive keeps its place. The first
    // destination then falls back to the name in the job, shows no space figures, and is left out
    // of the number of copies.
    lanes[0].reset();
    d = p.facts(nullptr, true, {}, &lanes);
    EXPECT_EQ(d.volumePath, "/media/DRIVE");
    EXPECT_EQ(d.destinations[0].name, "SHUTTLE A");
    EXPECT_EQ(d.destinations[0].spaceText, "—");
    EXPECT_EQ(d.destinations[0].capacityBytes, 0);
    EXPECT_EQ(d.copiesCount, 1);
    EXPECT_EQ(d.client, "ACME");
    EXPECT_EQ(d.reel, "A");

    // Two lanes on one disk count as one physical drive; a volume that
    // cannot be told makes the count unknown.
    ReportSurroundings world = fixedWorld();
    auto renamer = naming();
    world.diskKey = [](const QString&) { return std::optional<QString>("disk:sdb"); };
    EXPECT_EQ(ReportData::fromRun(p.job, p.result, nullptr, p.drives(), *renamer, {}, {}, {}, {}, true, world).physicalDriveCount, 1);
    // Only the path ending in 2 has no disk key. A single unknown disk is enough for the count to
    // become 0, not 1 for the disk that is known.
    world.diskKey = [](const QString& path) {
        return path.endsWith('2') ? std::nullopt : std::optional<QString>("disk:sdb");
    };
    EXPECT_EQ(ReportData::fromRun(p.job, p.result, nullptr, p.drives(), *renamer, {}, {}, {}, {}, true, world).physicalDriveCount, 0);

    // Same-named drives keep one entry of bytes written, the later drive's.
    p.job.destinations[1].name = p.job.destinations[0].name;
    // Index 5 is the third file on the second drive. Without it the first drive received 3000
    // bytes and the second 2000, so the 2000 expected below can only be the later drive's figure.
    p.result.files.erase(p.result.files.begin() + 5);
    d = p.facts();
    EXPECT_EQ(d.bytesWritten.size(), 1u);
    EXPECT_EQ(d.bytesWritten.at("SHUTTLE A"), 2000);
}

TEST(ReportFromRun, Shortfall)
{
    Plan p(2);
    p.add("A.MOV", 10);
    // The reference from add() is used before the next add() can make it invalid. With the output
    // gone, B.MOV must not appear among the second drive's missing files even though it has no
    // result there.
    p.add("B.MOV", 10).outputs.erase(p.job.destinations[1].id); // never planned on the second drive
    p.add("C.MOV", 10);
    p.give(0, 0, FileStatus::verified);
    p.give(0, 1, FileStatus::flagged, {}, "Checksum mismatch");
    p.give(1, 0, FileStatus::verified);
    p.give(2, 0, FileStatus::verified);
    p.give(2, 1, FileStatus::verified);
    p.totals();
    ReportData d = p.facts();
    EXPECT_EQ(d.destinations[1].shortfallNames, std::vector<QString>{"A.MOV"});
    EXPECT_TRUE(d.destinations[1].othersHold);
    EXPECT_TRUE(d.destinations[0].shortfallNames.empty());
    EXPECT_FALSE(d.destinations[0].othersHold);

    // Result 0 is A.MOV on the first drive, the only verified copy of the file the second drive
    // lacks. Once it is skipped, no drive holds A.MOV.
    p.result.files[0].status = FileStatus::skipped;
    d = p.facts();
    EXPECT_FALSE(d.destinations[1].othersHold);
}

TEST(ReportFromRun, DeliveredPath)
{
    Plan p(1);
    p.add("A.MOV", 10);
    const QUuid id = p.job.destinations[0].id;
    // The file goes to /media/crew/SHUTTLE1/ACME/A.MOV, so its folder without the volume is ACME.
    // A slash at the end of the volume path makes no difference, and a volume that doesn't contain
    // the folder leaves the full path.
    EXPECT_EQ(ReportDestination::deliveredPathOf(p.job, id, QString("/media/crew/SHUTTLE1")), "ACME");
    EXPECT_EQ(ReportDestination::deliveredPathOf(p.job, id, QString("/media/crew/SHUTTLE1/")), "ACME");
    EXPECT_EQ(ReportDestination::deliveredPathOf(p.job, id, QString("/media/crew/OTHER")), "/media/crew/SHUTTLE1/ACME");
    // A papers root is used in place of the folder worked out from the files. With no volume
    // given, the leading /Volumes/ is dropped and the drive's own name stays.
    p.job.papersRoot[id] = "/Volumes/SHUTTLE/ACME/A001";
    EXPECT_EQ(ReportDestination::deliveredPathOf(p.job, id, std::nullopt), "SHUTTLE/ACME/A001");
    // An id that is not in the job gives an empty path, not a failure.
    EXPECT_EQ(ReportDestination::deliveredPathOf(p.job, QUuid::createUuid(), std::nullopt), "");
}

TEST(ReportFromRun, RewrapOnlyJob)
{
    // Three rewrapped clips cover the three ways the hash column is filled: the first has no hash
    // and shows a fixed text, the second shows its own, and the third failed and shows a dash
    // although it carries one.
    const std::vector<UnwrapRow> rows = {
        {"C0001", 3, true, "C0001.MOV", 12.5, true, {}, {}},
        {"C0002", 1, false, "C0002.MOV", 2.0, true, {}, "89abcdef01234567"},
        {"C0003", 1, false, "C0003.MOV", 1.0, false, "Essence did not match", "89abcdef01234567"},
    };
    Plan p(1);
    // A file copied as it is, beside the clips. It follows them in the report, which puts it at
    // index 3.
    p.add("CLIPINFO.XML", 1000).role = FileRole::metadata;
    p.give(0, 0, FileStatus::verified, "fedcba9876543210");
    p.totals();
    SourceCard card("A001", {MediaClip{QUuid::createUuid(), "C0001.MXF", 4.0, {}, {}}, MediaClip{QUuid::createUuid(), "C0002.MXF", 2.5, {}, {}}},
                    SourceShape::card);
    DestinationDrive drive;
    drive.name = "SHUTTLE A";
    drive.totalGB = 2000;
    drive.freeGB = 880;
    auto renamer = naming();
    const ReportData d = ReportData::fromRewrap(rows, p.job, p.result, &card, &drive, *renamer, "XQD", fixedWorld());

    ASSERT_EQ(d.files.size(), 4u);
    EXPECT_EQ(d.files[0].original, "C0001 · 3 parts");
    EXPECT_EQ(d.files[0].hash, "footage + structure ✓");
    EXPECT_EQ(d.files[1].hash, "89abcdef01234567");
    EXPECT_EQ(d.files[2].hash, "—");
    EXPECT_EQ(d.files[2].cause, "Essence did not match");
    EXPECT_TRUE(d.files[0].recreated);
    EXPECT_EQ(d.files[3].hash, "fedcba9876543210");
    EXPECT_TRUE(d.files[3].ok);
    EXPECT_FALSE(d.files[3].recreated);
    EXPECT_EQ(d.destinations.size(), 1u);
    // Clips and copied files are counted together: two verified clips and the one copied file make
    // 3, out of 3 clips + 1 file.
    EXPECT_EQ(d.destinations[0].verified, 3);
    EXPECT_EQ(d.destinations[0].total, 4);
    EXPECT_EQ(d.destinations[0].spaceText, "2 TB drive · 880 GB free");
    EXPECT_EQ(d.reportNo, "TP-250314-A-A001-UNWRAP");
    // Taken from the clips on the source card, 4.0 + 2.5, and not from the sizes of the rewrapped
    // files, which add up to 15.5.
    EXPECT_DOUBLE_EQ(d.sourceGB, 6.5);
    EXPECT_TRUE(d.essenceVerify);
    // One clip did not verify: the facts say so, whatever the copy said.
    EXPECT_EQ(d.verdict, RunVerdict::didNotVerify);

    // No clips, no copy result, no card and no drive. The planned file is still listed but not as
    // ok, the drive gets a numbered name because no slot was given, and the card name no longer
    // comes from a source card.
    const ReportData unrun = ReportData::fromRewrap({}, p.job, std::nullopt, nullptr, nullptr, *renamer, {}, fixedWorld());
    EXPECT_FALSE(unrun.files[0].ok);
    EXPECT_EQ(unrun.destinations[0].name, "COPY 1");
    EXPECT_EQ(unrun.destinations[0].spaceText, "—");
    EXPECT_EQ(unrun.card, "A001");
}
