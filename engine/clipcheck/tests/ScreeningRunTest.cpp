/*
 * Runs the whole check on real files and compares the report it returns. The DeliveredTree fixture
 * copies sample clips into a temporary folder and builds the ReportFile lines that run() takes,
 * and Heard records the callbacks made on the way. A deep run opens, times and decodes the clips
 * that open, while a quick run decodes one clip per folder, and the tests hold both to exact
 * counts. Further tests cover stopping before and during a decode, repeated runs giving equal
 * reports, missing programs, and the choice of which drive's copy to read.
 */
#include "ClipFixtures.h"
#include "ClipTestPrint.h"
#include "StandInPrograms.h"
#include "clipcheck/ScreeningSchedule.h"
#include "clipcheck/ScreeningRun.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

#include <sys/inotify.h>
#include <unistd.h>
#include <thread>

using namespace tolvane;
using namespace tolvane::Screening;
using tolvane::cliptest::ClipFixtures;
using tolvane::cliptest::Fixture;

namespace {

// Gives both programs or nothing, so a test never starts with only one of the pair.
std::optional<FFmpegPrograms> programsOnPath()
{
    const auto ffmpeg = ProcessRunner::findOnPath(QStringLiteral("ffmpeg"));
    const auto ffprobe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!ffmpeg || !ffprobe)
        return std::nullopt;
    return FFmpegPrograms{*ffmpeg, *ffprobe};
}

// The programs are optional so that a run can also be set up with none, as the test of clips
// without the programs does.
RunTools toolsWith(std::optional<FFmpegPrograms> programs)
{
    return RunTools(std::move(programs), std::chrono::seconds(60), std::chrono::seconds(60), 1);
}

// A delivered tree: the file lines of a finished offload and the copies they
// name on the drive.
class DeliveredTree : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so tests on this fixture
    // may dereference programsOnPath() without checking it again.
    void SetUp() override
    {
        if (!ClipFixtures::haveFFmpeg() || !programsOnPath())
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        ASSERT_TRUE(dir_.isValid());
    }

    // With ok false the copy still lands on disk, and only the line says that it was not verified.
    ReportFile deliver(const QString& savedAs, Fixture fixture, bool ok = true)
    {
        return deliverCopy(savedAs, ClipFixtures::path(fixture), ok);
    }

    ReportFile deliverCopy(const QString& savedAs, const QString& from, bool ok = true)
    {
        const QString landed = dir_.path() + QStringLiteral("/") + savedAs;
        // savedAs may carry a folder such as A001/, which must exist before the copy. QFile::copy
        // does not overwrite, so each savedAs may be used once per test. The copy is checked with
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        QDir().mkpath(QFileInfo(landed).path());
        EXPECT_TRUE(QFile::copy(from, landed));
        ReportFile line;
        line.original = savedAs;
        line.savedAs = savedAs;
        line.ok = ok;
        // Every delivered file starts out as video, and a test that delivers stills has to change
        // the role afterwards.
        line.role = FileRole::video;
        line.format = ReportFile::formatOf(savedAs);
        line.sourceURL = QStringLiteral("/card/") + savedAs;
        line.landedURL = landed;
        line.landedName = QFileInfo(landed).fileName();
        return line;
    }

    // Each test gets its own fixture object and so its own folder, which is removed with its
    // contents when the test ends.
    QTemporaryDir dir_;
};

// The callbacks hold a pointer to this object, so it must outlive the run and stay where it is.
// The lock guards both lists in case callbacks come from different threads; the tests read them
// once run() has returned.
struct Heard {
    std::mutex mutex;
    std::vector<std::pair<qint64, qint64>> progress;
    std::vector<QString> clips;
    RunCallbacks callbacks()
    {
        return RunCallbacks{[this](qint64 n, qint64 m) {
                                std::lock_guard lock(mutex);
                                progress.emplace_back(n, m);
                            },
                            [this](const QString& key, const std::vector<ScreeningFinding>&) {
                                std::lock_guard lock(mutex);
                                clips.push_back(key);
                            }};
    }
};

// Keeps the report's order and does not merge duplicates, so a clip with two fault findings would
// appear twice. Comparing with an exact list therefore also checks that each clip has just one
// fault.
std::vector<QString> faultKeys(const ScreeningReport& report)
{
    std::vector<QString> keys;
    for (const auto& f : report.findings)
        if (f.isFault)
            keys.push_back(f.key.value_or(f.name));
    return keys;
}

} // namespace

TEST_F(DeliveredTree, DeepRunOpensTimesAndDecodesTheCleanClipAndNamesTheBrokenOne)
{
    const auto clean = deliver(QStringLiteral("A001/clean.mov"), Fixture::cleanMov);
    const auto broken = deliver(QStringLiteral("A001/broken.mov"), Fixture::truncatedMov);
    // The same sound media as the clean clip, but marked as not verified. It shows that the line's
    // ok flag alone gets a file skipped.
    const auto unverified = deliver(QStringLiteral("A001/unverified.mov"), Fixture::cleanMov, false);
    Heard heard;
    const auto report = run({clean, broken, unverified}, true, toolsWith(programsOnPath()), {}, heard.callbacks());

    EXPECT_EQ(report.checked, 2);
    EXPECT_EQ(report.skipped, 1);
    EXPECT_EQ(report.notChecked, std::nullopt);
    EXPECT_EQ(faultKeys(report), std::vector<QString>{clipKey(broken)});
    // The broken clip is never timed or decoded.
    EXPECT_EQ(report.timed, 1);
    EXPECT_EQ(report.decodeTargets, 1);
    EXPECT_EQ(report.decoded, 1);
    EXPECT_EQ(report.stoppedAt, std::nullopt);
    EXPECT_EQ(report.lastClipsDecoded, 0);
    // The report lists opened clips in key order, not in the order given, so the expected list is
    // sorted too. The broken clip belongs in it: failing to open still counts as having been
    // tried.
    std::vector<QString> opened{clipKey(clean), clipKey(broken)};
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(report.opened, opened);
    EXPECT_EQ(heard.clips, std::vector<QString>{clipKey(clean)});
    // Progress is told once before the first decode, as 0 of 1, and again after the clip is done.
    EXPECT_EQ(heard.progress, (std::vector<std::pair<qint64, qint64>>{{0, 1}, {1, 1}}));
}

TEST_F(DeliveredTree, QuickRunDecodesOnlyTheLastClipOfEachFolder)
{
    const auto nine = deliver(QStringLiteral("A001/clip9.mov"), Fixture::cleanMov);
    const auto ten = deliver(QStringLiteral("A001/clip10.mov"), Fixture::cleanMov);
    const auto other = deliver(QStringLiteral("B002/clip1.mov"), Fixture::cleanMov);
    const auto broken = deliver(QStringLiteral("B002/clip2.mov"), Fixture::truncatedMov);
    Heard heard;
    const auto report = run({nine, ten, other, broken}, false, toolsWith(programsOnPath()), {}, heard.callbacks());

    EXPECT_EQ(report.checked, 4);
    // Both clips of A001 and clip1 of B002 are timed. Timing covers each clip that opens, and only
    // the decode is limited to one per folder.
    EXPECT_EQ(report.timed, 3);
    // One decode per folder; the broken clip is not a target, so B002's last is clip1.
    EXPECT_EQ(report.lastClipsDecoded, 2);
    // A quick run leaves decoded unset rather than zero, and its decodes are counted in
    // lastClipsDecoded instead.
    EXPECT_EQ(report.decoded, std::nullopt);
    EXPECT_EQ(report.decodeTargets, 0);
    EXPECT_EQ(faultKeys(report), std::vector<QString>{clipKey(broken)});
    // Quick mode reports no progress and no per-clip answers.
    EXPECT_TRUE(heard.clips.empty());
    EXPECT_TRUE(heard.progress.empty());
}

// An earlier decode counts only for a clip that is still a target: a clip
// that now fails to open keeps its open finding alone, and a clip no longer
// in the list leaves no note behind.
TEST_F(DeliveredTree, EarlierDecodesJoinOnlyForClipsStillTargetsOfThisCheck)
{
    const auto clean = deliver(QStringLiteral("A001/clean.mov"), Fixture::cleanMov);
    const auto broken = deliver(QStringLiteral("A001/broken.mov"), Fixture::truncatedMov);
    const auto note = [](const QString& name, const QString& key) {
        return ScreeningFinding{name, QStringLiteral("Picture breaks at 00:01"), true, std::nullopt, key};
    };
    // A key is three parts joined by the 0x1f separator. The literal is split after \x1f because a
    // hex escape takes in every hex digit that follows, and the A of A001 would become part of it.
    const QString goneKey = QStringLiteral("A001/gone.mov\x1f" "A001/gone.mov\x1f" "gone.mov");
    // One earlier decode for each situation: a clip that is still a target, a clip that no longer
    // opens, and a clip that is not in the list at all.
    const DoneDecodes done{
        {clipKey(clean), {note(clean.savedAs, clipKey(clean))}},
        {clipKey(broken), {note(broken.savedAs, clipKey(broken))}},
        {goneKey, {note(QStringLiteral("A001/gone.mov"), goneKey)}},
    };
    Heard heard;
    const auto report = run({clean, broken}, true, toolsWith(programsOnPath()), done, heard.callbacks());

    // The clean clip's earlier decode is taken, not run again.
    EXPECT_TRUE(heard.clips.empty());
    // The earlier decode counts as done from the start, so the first and only progress call
    // already says 1 of 1.
    EXPECT_EQ(heard.progress, (std::vector<std::pair<qint64, qint64>>{{1, 1}}));
    EXPECT_EQ(report.decodeTargets, 1);
    EXPECT_EQ(report.decoded, 1);
    // Findings come sorted by name, so the expected order follows savedAs. With these names
    // broken.mov is before clean.mov and the swap does not happen; it keeps the test right if the
    // names change.
    std::vector<QString> expected{clipKey(broken), clipKey(clean)};
    if (broken.savedAs > clean.savedAs)
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(faultKeys(report), expected);
    ASSERT_EQ(report.findings.size(), 2u);
    // The broken clip must carry the finding made by opening it now, not the note handed in from
    // the earlier decode.
    for (const auto& f : report.findings)
        if (f.key == clipKey(broken))
            EXPECT_NE(f.note, QStringLiteral("Picture breaks at 00:01"));
}

TEST_F(DeliveredTree, StopEndsTimingAndDecodingButEveryFileIsStillOpened)
{
    const auto clean = deliver(QStringLiteral("A001/clean.mov"), Fixture::cleanMov);
    const auto broken = deliver(QStringLiteral("A001/broken.mov"), Fixture::truncatedMov);
    std::stop_source stop;
    // Stopping before the run starts makes the outcome exact: no clip can slip through the timing
    // or decoding before the stop is seen.
    stop.request_stop();
    Heard heard;
    const auto report =
        run({clean, broken}, true, toolsWith(programsOnPath()), {}, heard.callbacks(), stop.get_token());

    EXPECT_EQ(report.checked, 2);
    EXPECT_EQ(faultKeys(report), std::vector<QString>{clipKey(broken)});
    EXPECT_EQ(report.timed, 0);
    // The clean clip is still counted as a target although nothing was decoded, which is what lets
    // the report say it stopped at 0 of 1.
    EXPECT_EQ(report.decodeTargets, 1);
    EXPECT_EQ(report.decoded, 0);
    EXPECT_EQ(report.stoppedAt, 0);
    EXPECT_TRUE(heard.clips.empty());
}

// A card of clips and stills: the summary counts the clips and the stills
// apart, and a check stopped before its end, deep or quick, says how far it
// came instead of "no issues".
TEST_F(DeliveredTree, TheSummaryCountsClipsAndStillsApartAndAStoppedCheckSaysWhereItStopped)
{
    std::vector<ReportFile> lines{deliver(QStringLiteral("A001/clip1.mov"), Fixture::cleanMov),
                                  deliver(QStringLiteral("A001/clip2.mov"), Fixture::cleanMov)};
    for (const char* name : {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG", "DCIM/IMG_0003.JPG"}) {
        lines.push_back(deliver(QString::fromLatin1(name), Fixture::stillJpg));
        // The role makes a line count as a still, and deliver() has marked it as video.
        lines.back().role = FileRole::image;
    }
    struct Case {
        const char* what;
        bool deep;
        bool stopped;
        QString summary;
        std::optional<QString> decode;
    };
    // Both clips lie in A001, so the quick check has a single clip to decode and says "OF 1" where
    // the deep check says "OF 2". A quick check has no decode line.
    const Case cases[] = {
        {"deep", true, false, QStringLiteral("2 CLIPS · 3 STILLS · NO ISSUES"), QStringLiteral("EVERY FRAME · 2 CLIPS")},
        {"deep, stopped", true, true, QStringLiteral("2 CLIPS · 3 STILLS · STOPPED AT 0 OF 2 CLIPS"),
         QStringLiteral("STOPPED AT 0 OF 2 CLIPS")},
        {"quick, stopped", false, true, QStringLiteral("2 CLIPS · 3 STILLS · STOPPED AT 0 OF 1 CLIPS"), std::nullopt},
    };
    for (const Case& c : cases) {
        // A stop source cannot be reset once a stop is requested, so each row needs its own.
        std::stop_source stop;
        if (c.stopped)
            stop.request_stop();
        const auto report = run(lines, c.deep, toolsWith(programsOnPath()), {}, {}, stop.get_token());
        EXPECT_EQ(report.checked, 5) << c.what;
        EXPECT_EQ(report.clips, 2) << c.what;
        EXPECT_EQ(report.stills, 3) << c.what;
        EXPECT_EQ(report.summaryLine(), c.summary) << c.what;
        EXPECT_EQ(report.decodeLine(), c.decode) << c.what;
    }
}

// Camera clips only ffmpeg reads, whole and damaged: every run of the
// check gives the same answer, and a damaged clip breaks within a second of
// where its damage lies, cut short or not.
TEST_F(DeliveredTree, DamagedCameraClipsBreakWhereTheyAreDamagedInEveryRun)
{
    using testsupport::ClipDamage;
    struct Case {
        QString name;
        QString extension;
        std::optional<ClipDamage> damage;
    };
    // Two formats in three states give six clips. cases and lines are filled in the same order,
    // and the index i below pairs them.
    std::vector<Case> cases;
    for (const QString& extension : {QStringLiteral("MTS"), QStringLiteral("MXF")}) {
        cases.push_back({QStringLiteral("WHOLE."), extension, std::nullopt});
        cases.push_back({QStringLiteral("OVERWRITTEN."), extension, ClipDamage::overwritten});
        cases.push_back({QStringLiteral("CUT."), extension, ClipDamage::cutInHalf});
    }
    std::vector<ReportFile> lines;
    for (const Case& c : cases)
        lines.push_back(deliverCopy(QStringLiteral("CLIPS/") + c.name + c.extension,
                                    ClipFixtures::camera(c.extension.toLower(), c.damage)));

    // The first round is checked in detail and kept; the later rounds need only equal it, findings
    // and counts alike.
    std::optional<ScreeningReport> first;
    for (int round = 1; round <= 5; ++round) {
        const auto report = run(lines, true, toolsWith(programsOnPath()), {}, {});
        if (first) {
            EXPECT_EQ(report, *first) << "run " << round << " answered otherwise than run 1";
            continue;
        }
        first = report;
        // The transport stream cut in half ends inside a packet: opening it
        // already says where it was cut, so it is not decoded.
        EXPECT_EQ(report.decoded, 5);
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const QString what = c.name + c.extension;
            std::vector<ScreeningFinding> own;
            for (const ScreeningFinding& f : report.findings)
                if (f.key == clipKey(lines[i]))
                    own.push_back(f);
            if (!c.damage) {
                // The message after << is built only when the expectation fails, that is, when own
                // holds something, so front() is not called on an empty list.
                EXPECT_TRUE(own.empty()) << what.toStdString() << ": " << own.front().note.toStdString();
                continue;
            }
            // Only a fault whose note holds a readable time sets this. If there are several, the
            // last one is used, and if there is none the clip counts as playing and the assertion
            // below fails.
            std::optional<int> breaks;
            for (const ScreeningFinding& f : own)
                if (const auto at = testsupport::breakSecondsIn(f.note); at && f.isFault)
                    breaks = at;
            ASSERT_TRUE(breaks) << what.toStdString() << " plays";
            EXPECT_LE(std::abs(*breaks - testsupport::damagedAtSeconds(*c.damage)), 1.0)
                << what.toStdString() << " breaks at " << *breaks << " s";
        }
    }
}

// Transport streams cut 70 % and 90 % in, each ending inside a packet,
// whose every frame still decodes: QC and Scanwise both call each one cut,
// at the time it reaches, in every run, and never decode it; the whole ones
// are clean and decoded.
TEST_F(DeliveredTree, ATransportStreamCutInsideAPacketIsCutInBothModesInEveryRun)
{
    using Cut = ClipFixtures::PacketCut;
    struct Case {
        QString extension;
        std::optional<Cut> cut;
    };
    // Two extensions, each whole, cut at 0.7 and cut at 0.9, give six clips: two whole and four
    // cut.
    std::vector<Case> cases;
    for (const QString& extension : {QStringLiteral("MTS"), QStringLiteral("M2TS")})
        for (const std::optional<Cut>& cut : {std::optional<Cut>{}, std::optional{Cut{0.7, 37}}, std::optional{Cut{0.9, 75}}})
            cases.push_back({extension, cut});
    std::vector<ReportFile> lines;
    for (const Case& c : cases) {
        // A fraction of 0.7 becomes the word CUT70, so the file lands as CUT70_MTS/CUT70.MTS. Word
        // and extension together keep the folders apart.
        const QString word = c.cut ? QStringLiteral("CUT%1").arg(qRound(c.cut->fraction * 100)) : QStringLiteral("WHOLE");
        // One card folder per clip, so a quick check decodes every whole one.
        lines.push_back(deliverCopy(word + u'_' + c.extension + u'/' + word + u'.' + c.extension,
                                    ClipFixtures::transport(c.extension.toLower(), c.cut)));
    }
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "Scanwise" : "QC");
        // Starts afresh for each mode, since quick and deep runs keep their decode counts in
        // different fields and their reports are not meant to be equal.
        std::optional<ScreeningReport> first;
        for (int round = 1; round <= 6; ++round) {
            const auto report = run(lines, deep, toolsWith(programsOnPath()), {}, {});
            if (first) {
                EXPECT_EQ(report, *first) << "run " << round << " answered otherwise than run 1";
                continue;
            }
            first = report;
            EXPECT_EQ(report.checked, 6);
            EXPECT_EQ(report.summaryLine(), QStringLiteral("4 MAY HAVE ISSUES"));
            // Both modes decode just the two whole clips. In a deep run an unset count turns into
            // -1, so it fails the comparison instead of throwing.
            EXPECT_EQ(deep ? report.decoded.value_or(-1) : report.lastClipsDecoded, 2);
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[i];
                SCOPED_TRACE(lines[i].savedAs.toStdString());
                std::vector<ScreeningFinding> own;
                for (const ScreeningFinding& f : report.findings)
                    if (f.key == clipKey(lines[i]))
                        own.push_back(f);
                if (!c.cut) {
                    EXPECT_TRUE(own.empty()) << own.front().note.toStdString();
                    continue;
                }
                // Exactly one finding per cut clip: the one that says where it was cut, with no
                // second one from a later step.
                ASSERT_EQ(own.size(), 1u);
                EXPECT_TRUE(own.front().isFault);
                const auto at = testsupport::breakSecondsIn(own.front().note);
                ASSERT_TRUE(at && own.front().note.startsWith(QStringLiteral("cut short at ")))
                    << own.front().note.toStdString();
                // For a cut at 0.7 the time in the note must lie within one second of 0.7 times
                // the full clip length.
                EXPECT_LE(std::abs(*at - c.cut->fraction * testsupport::cameraClipSeconds), 1.0);
            }
        }
    }
}

TEST(ScreeningRun, EmptyListInBothModes)
{
    // This test does not use the DeliveredTree fixture, so it has to look for the programs and
    // skip by itself.
    const auto programs = programsOnPath();
    if (!programs)
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    const auto deep = run({}, true, toolsWith(programs), {}, {});
    EXPECT_EQ(deep.checked, 0);
    EXPECT_EQ(deep.skipped, 0);
    EXPECT_EQ(deep.notChecked, std::nullopt);
    // With nothing to open the list is unset, not empty. The timing and decoding counts are zero,
    // because the programs were there and had nothing to do.
    EXPECT_EQ(deep.opened, std::nullopt);
    EXPECT_EQ(deep.timed, 0);
    EXPECT_EQ(deep.decoded, 0);
    EXPECT_EQ(deep.decodeTargets, 0);
    EXPECT_EQ(deep.decodeLine(), QStringLiteral("NOT CHECKED — NO CLIP SCANWISE COULD DECODE"));
    const auto quick = run({}, false, toolsWith(programs), {}, {});
    EXPECT_EQ(quick.decoded, std::nullopt);
    EXPECT_EQ(quick.lastClipsDecoded, 0);
}

TEST(ScreeningRun, EngineClipsWithoutTheProgramsAreCountedNotChecked)
{
    QTemporaryDir dir;
    std::vector<ReportFile> lines;
    for (const char* name : {"A001.MXF", "A002.MXF"}) {
        ReportFile line;
        line.savedAs = QString::fromLatin1(name);
        line.ok = true;
        line.role = FileRole::video;
        // No file is ever written at this path. The clips must be counted as not checked, which
        // the test can tell without any media.
        line.landedURL = dir.path() + QStringLiteral("/") + line.savedAs;
        line.landedName = line.savedAs;
        lines.push_back(line);
    }
    const auto report = run(lines, true, toolsWith(std::nullopt), {}, {});
    EXPECT_EQ(report.checked, 0);
    EXPECT_EQ(report.notChecked, 2);
    EXPECT_EQ(report.opened, std::nullopt);
    // Unset here, but zero for an empty list with the programs present: timing did not take place
    // at all, as opposed to finding no clip to time.
    EXPECT_EQ(report.timed, std::nullopt);
    EXPECT_EQ(report.decodeTargets, 0);
    EXPECT_EQ(report.decoded, 0);
}

// A stop while decoders run kills them: nothing stays registered, no clip
// counts as decoded and the report says where the decode stopped.
TEST_F(DeliveredTree, StopWhileDecodingKillsTheRunningChildren)
{
    // Three clips against two decodes at once, so one clip is still waiting when the stop comes.
    std::vector<ReportFile> lines;
    for (const char* name : {"A001/a.mts", "A001/b.mts", "A001/c.mts"})
        lines.push_back(deliver(QString::fromLatin1(name), Fixture::cleanMts));
    const QString sleeper =
        cliptest::writeScript(dir_.path() + QStringLiteral("/bin"), QStringLiteral("ffmpeg"), "exec sleep 600\n");
    auto programs = *programsOnPath();
    // Only ffmpeg is replaced. The real ffprobe stays, and timing is complete for all three clips
    // before the decoders hang.
    programs.ffmpeg = sleeper;
    std::stop_source stop;
    ScreeningReport report;
    // The thread writes report and the test thread reads it only after join(), so no lock is
    // needed.
    std::thread checking([&] { report = run(lines, true, toolsWith(programs), {}, {}, stop.get_token()); });
    // Polls for up to 1000 times 10 ms, about ten seconds, and goes on as soon as two children are
    // registered.
    for (int i = 0; i < 1000 && CheckProcesses::registered().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Must not be an ASSERT: returning here would destroy a thread that has not been joined, and
    // that ends the whole program.
    EXPECT_EQ(CheckProcesses::registered().size(), 2u) << "two decodes at once";
    stop.request_stop();
    checking.join();

    EXPECT_TRUE(CheckProcesses::registered().empty());
    EXPECT_EQ(report.timed, 3);
    EXPECT_EQ(report.decodeTargets, 3);
    EXPECT_EQ(report.decoded, 0);
    EXPECT_EQ(report.stoppedAt, 0);
    // A decoder killed by the stop must not be taken for a clip that failed to decode.
    EXPECT_TRUE(report.findings.empty());
}

// Each file is read from the best drive that holds a verified copy of it:
// solid-state before spinning, faster first; a copy that did not verify is
// passed over for the next drive, and a file with no verified copy keeps
// the landing its line had.
TEST(ScreeningRun, EachFileIsReadFromTheFirstDriveInReadOrderWithAVerifiedCopy)
{
    using Drive = ScreeningSchedule::Drive;
    const Drive spinning(QUuid::createUuid(), false, 900);
    const Drive slowSolid(QUuid::createUuid(), true, 300);
    const Drive fastSolid(QUuid::createUuid(), true, 800);
    // Listed with the best drive last, so the test passes only if chooseCopies() ranks the drives
    // itself. The spinning drive has the highest speed, 900 against 800, to show that the kind of
    // drive comes first.
    const std::vector<Drive> drives{spinning, slowSolid, fastSolid};
    const QString roots[] = {QStringLiteral("/spin/"), QStringLiteral("/slow/"), QStringLiteral("/fast/")};

    CopyJob job;
    JobResult result;
    std::vector<ReportFile> lines;
    for (const QString& name : {QStringLiteral("A001.MOV"), QStringLiteral("A002.MOV"), QStringLiteral("A003.MOV")}) {
        PlannedFile file;
        file.id = QUuid::createUuid();
        file.savedAs = name;
        // Each file has a planned path on every drive. Whether that copy may be used depends only
        // on the results added below.
        for (size_t i = 0; i < drives.size(); ++i)
            file.outputs[drives[i].id] = roots[i] + name;
        job.files.push_back(file);
        ReportFile line;
        line.savedAs = name;
        line.ok = true;
        // The prefix differs from all three drive roots, so a landing that was left unchanged can
        // be recognised.
        line.landedURL = QStringLiteral("/card/") + name;
        lines.push_back(line);
    }
    // Adds one result with the status given, which may be flagged as well as verified. The file is
    // named by its index in job.files.
    const auto verifiedOn = [&](int file, const Drive& drive, FileStatus status) {
        EngineFileResult r;
        r.fileID = job.files[size_t(file)].id;
        r.destinationID = drive.id;
        r.status = status;
        result.files.push_back(r);
    };
    for (const Drive& d : drives)
        verifiedOn(0, d, FileStatus::verified);      // everywhere: the fast solid-state copy
    verifiedOn(1, fastSolid, FileStatus::flagged);   // flagged on the fast one
    verifiedOn(1, spinning, FileStatus::verified);   // verified only on the spinning one
    verifiedOn(2, fastSolid, FileStatus::flagged);   // never verified anywhere

    const std::vector<ReportFile> chosen = chooseCopies(lines, job, result, drives);
    EXPECT_EQ(chosen[0].landedURL, QStringLiteral("/fast/A001.MOV"));
    // The fast drive's copy is flagged and the slow solid-state drive has no result for this file,
    // so both are passed over and the spinning drive is used.
    EXPECT_EQ(chosen[1].landedURL, QStringLiteral("/spin/A002.MOV"));
    EXPECT_EQ(chosen[2].landedURL, QStringLiteral("/card/A003.MOV"));
}

// A delivered clip that is really a list of other files (an ffconcat list
// under a camera name) is never read through that list: no probe or decode
// opens the other file, and the listed clip gets a finding.
TEST_F(DeliveredTree, AClipThatIsAListOfOtherFilesIsNotReadThroughIt)
{
    const ReportFile other = deliver(QStringLiteral("OTHER.MOV"), Fixture::cleanMov);
    ReportFile listed = deliver(QStringLiteral("A001.MXF"), Fixture::cleanMxf);
    QFile list(*listed.landedURL);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The list names the other clip by its bare file name, which resolves because both files lie
    // in the same folder.
    list.write("ffconcat version 1.0\nfile " + QFileInfo(*other.landedURL).fileName().toUtf8() + "\n");
    list.write("# " + QByteArray(8192, 'x') + "\n"); // bigger than a stub
    list.close();
    // Non-blocking, because the expected outcome is that no event arrives, and a blocking read
    // would then wait for ever.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Set after both deliveries so that the test's own copying is not heard. Only the other clip
    // is watched; the listed file may be opened freely.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(*other.landedURL).constData(), IN_OPEN), 0);
    const ScreeningReport report = run({listed}, true, toolsWith(programsOnPath()), {}, {});
    char events[4096];
    // Events are queued while the run goes on, so one read afterwards shows whether the file was
    // opened at any time. With none queued it returns -1, hence the check for zero or less.
    const ssize_t heard = ::read(watch, events, sizeof events);
    ::close(watch);
    EXPECT_LE(heard, 0) << "the other file was opened through the list";
    ASSERT_FALSE(report.findings.empty()) << "a list of other files opened as a clean clip";
    EXPECT_TRUE(report.findings.front().isFault);
}
