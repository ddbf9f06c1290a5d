// Clipfolio's check of its one file: the verdict line each report gives, the
// badge over time, and which report may land (only the one started for the
// file still shown, not stopped, not overtaken).
#include "RunFakes.h"
#include "app/well/MediaInfoCheck.h"

#include <gtest/gtest.h>

namespace tolvane::app::well {
namespace {

using fakes::HeldBackground;
using fakes::ManualMainQueue;
using fakes::VirtualTime;

// Works at two levels: tables feed hand-built reports and states to the line and badge functions,
// then a fixture drives a whole model through fake services. In the fixture, starting a check just
// queues a task, so a test can stop, restart or reopen before the report exists. Running that task
// calls the scripted checker and draining the main queue delivers its answer. Time moves when a
// test advances it, which makes the expected durations exact.
ScreeningFinding finding(const QString& note, bool isFault)
{
    ScreeningFinding f;
    f.name = QStringLiteral("C0001.MP4");
    f.note = note;
    f.isFault = isFault;
    return f;
}

struct LineCase {
    const char* what;
    ScreeningReport report;
    CheckKind kind;
    const char* line;
    bool fault;
};

// An empty optional differs from a number here. With nothing checked, a not-checked count of 2
// gives "CAN'T OPEN THIS FORMAT YET", while no count gives plain "NOT CHECKED". For Scanwise, a
// missing decode count and a count of 0 read the same.
ScreeningReport report(qint64 checked, std::optional<qint64> notChecked, std::vector<ScreeningFinding> findings = {},
                       std::optional<qint64> decoded = {}, std::optional<qint64> stoppedAt = {})
{
    ScreeningReport r;
    r.checked = checked;
    r.notChecked = notChecked;
    r.findings = std::move(findings);
    r.decoded = decoded;
    r.stoppedAt = stoppedAt;
    return r;
}

TEST(MediaInfoCheckLine, EachReportGivesItsOneLine)
{
    const auto note = finding(QStringLiteral("timecode jumps at 00:04"), false);
    const auto fault = finding(QStringLiteral("won't decode past 00:01 — the picture breaks there"), true);
    // Several rows set two signals against each other to fix which wins. A refused format beats a
    // fault among its findings, a fault beats a note listed before it, and a stop beats a decode
    // count of 1.
    const std::vector<LineCase> cases = {
        {"clean QC", report(1, {}), CheckKind::qc, "QC · OPENS AND ADDS UP · NO ISSUES", false},
        {"clean Scanwise", report(1, {}, {}, 1), CheckKind::scanwise, "SCANWISE · EVERY FRAME DECODED · NO ISSUES",
         false},
        {"format it cannot open, even with findings", report(0, 1, {fault}), CheckKind::scanwise,
         "NOT CHECKED · SCANWISE CAN'T OPEN THIS FORMAT YET", false},
        {"cannot open, QC's word", report(0, 2), CheckKind::qc, "NOT CHECKED · QC CAN'T OPEN THIS FORMAT YET", false},
        {"not-checked beside a clip that opened is no refusal", report(1, 1), CheckKind::qc,
         "QC · OPENS AND ADDS UP · NO ISSUES", false},
        {"the fault wins over an earlier note", report(1, {}, {note, fault}, 1), CheckKind::scanwise,
         "SCANWISE · WON'T PLAY · WON'T DECODE PAST 00:01 — THE PICTURE BREAKS THERE", true},
        {"a note alone is no fault: the clip plays", report(1, {}, {note}), CheckKind::qc,
         "QC · PLAYS, WITH A NOTE · TIMECODE JUMPS AT 00:04", false},
        {"stopped Scanwise", report(1, {}, {}, 0, 0), CheckKind::scanwise, "SCANWISE · STOPPED · NOTHING CONCLUDED",
         false},
        {"stopped after a decode still concludes nothing", report(1, {}, {}, 1, 1), CheckKind::scanwise,
         "SCANWISE · STOPPED · NOTHING CONCLUDED", false},
        {"Scanwise that decoded nothing", report(1, {}, {}, 0), CheckKind::scanwise, "SCANWISE · NOT CHECKED", false},
        {"Scanwise without a decode count", report(1, {}), CheckKind::scanwise, "SCANWISE · NOT CHECKED", false},
        {"QC that opened nothing, no not-checked count", report(0, {}), CheckKind::qc, "QC · NOT CHECKED", false},
    };
    for (const LineCase& c : cases) {
        const CheckLine got = MediaInfoFacts::checkLine(c.report, c.kind);
        // The expected text holds characters outside ASCII, such as the middle dot, so it is read
        // as UTF-8. Findings are written in ordinary case and must come back in capitals.
        EXPECT_EQ(got.line, QString::fromUtf8(c.line)) << c.what;
        EXPECT_EQ(got.fault, c.fault) << c.what;
    }
}

// Running time is cut down to whole seconds: 7900 ms shows 0:07, not 0:08. Minutes don't roll over
// into hours, so 3601000 ms shows 60:01. A finished check rounds instead: 12.5 becomes 13 S, and
// 0.4 rounds to nothing and leaves the duration off.
TEST(MediaInfoCheckLine, TheBadgeCountsWholeSecondsAndRoundsTheDuration)
{
    const QDateTime start(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC);
    struct Case {
        CheckState state;
        qint64 afterMs;
        const char* badge;
    };
    const std::vector<Case> cases = {
        {CheckIdle{}, 0, ""},
        {CheckRunning{CheckKind::qc, start}, 75000, "QC · OPENING · 1:15"},
        {CheckRunning{CheckKind::qc, start}, 7900, "QC · OPENING · 0:07"},
        {CheckRunning{CheckKind::scanwise, start}, 3601000, "SCANWISE · DECODING · 60:01"},
        {CheckDone{CheckKind::qc, QStringLiteral("QC · NOT CHECKED"), false, 0.4}, 0, "QC · NOT CHECKED"},
        {CheckDone{CheckKind::qc, QStringLiteral("STOPPED · NOTHING CONCLUDED"), false, 12.5}, 0,
         "STOPPED · NOTHING CONCLUDED · 13 S"},
        {CheckDone{CheckKind::scanwise, QStringLiteral("X"), true, 1.0}, 0, "X · 1 S"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkBadge(c.state, start.addMSecs(c.afterMs)), QString::fromUtf8(c.badge)) << c.badge;
}

// Answers with the report the test set, and keeps what it was asked.
class ScriptedCheck final : public ClipCheck {
public:
    bool checks() const override { return true; }
    // The role is ignored and the suffix match is case-sensitive, so a test wanting a refusal must
    // use a lower-case .r3d path.
    bool canCheck(const QString& path, FileRole) const override { return !path.endsWith(QStringLiteral(".r3d")); }
    // Scanwise checks arrive here and QC checks in openOnly, so the two lists tell which way a
    // check went. The stop token is not looked at: a stopped check still returns a full report,
    // which the model itself has to turn away.
    ScreeningReport run(const ClipCheckOrder& order) override
    {
        orders.push_back(order);
        return answer;
    }
    ScreeningReport openOnly(const std::vector<ReportFile>& files) override
    {
        opened.push_back(files);
        return answer;
    }
    ScanwiseActivity& activity() override { return activity_; }
    void stopAll() override {}

    // Read when the held task runs, not when the check is started.
    ScreeningReport answer;
    std::vector<ClipCheckOrder> orders;
    std::vector<std::vector<ReportFile>> opened;

private:
    ScanwiseActivity activity_;
};

class MediaInfoCheckRuns : public ::testing::Test {
protected:
    VirtualTime time;
    ManualMainQueue main;
    HeldBackground background;
    ScriptedCheck clips;
    bool runGoing = false;
    // Declared last because it is built from the members above and must be destroyed before them.
    // The lambda reads runGoing at each call, so a test can flip it after the model exists.
    MediaInfoCheck model{{time, main, background, clips, [this] { return runGoing; }}};

    // The oldest held check runs now, and what it posted lands.
    void finishOldest()
    {
        // Needs at least one held task, since front() on an empty vector is undefined. The task is
        // moved out and erased before it runs, so the list stays valid if running it queues
        // another.
        auto task = std::move(background.tasks.front());
        background.tasks.erase(background.tasks.begin());
        task();
        main.drain();
    }
};

TEST_F(MediaInfoCheckRuns, OnlyTheCheckStartedForTheFileShownAndNotStoppedLands)
{
    const QString clip = QStringLiteral("/media/A001/C0001.MP4");
    clips.answer = report(1, {}, {finding(QStringLiteral("won't open"), true)}, 1);
    model.open(clip);

    // Scanwise decodes the file as if it had been delivered where it lies.
    model.runCheck(CheckKind::scanwise);
    // The clock has not moved since the start, so time.now() equals the recorded start time.
    ASSERT_EQ(model.state(), CheckState(CheckRunning{CheckKind::scanwise, time.now()}));
    model.runCheck(CheckKind::qc); // one check at a time
    ASSERT_EQ(background.tasks.size(), 1u);
    time.advance(2500);
    // The state changes at once, while the task is still held; 2500 ms on the clock gives the 2.5
    // seconds.
    model.stopCheck(MediaInfoCheck::stoppedLine);
    EXPECT_EQ(model.state(), CheckState(CheckDone{CheckKind::scanwise, MediaInfoCheck::stoppedLine, false, 2.5}));
    finishOldest();
    ASSERT_EQ(clips.orders.size(), 1u);
    const ClipCheckOrder& order = clips.orders.front();
    EXPECT_TRUE(order.deep);
    // The stop came before the task ran, so the order must carry a token tied to the running
    // check, not a fresh one.
    EXPECT_TRUE(order.stop.stop_requested()) << "STOP reaches the decode";
    ASSERT_EQ(order.files.size(), 1u);
    EXPECT_EQ(order.files[0].savedAs, QStringLiteral("C0001.MP4"));
    EXPECT_EQ(order.files[0].original, QStringLiteral("C0001.MP4"));
    EXPECT_TRUE(order.files[0].ok);
    EXPECT_EQ(order.files[0].role, FileRole::video);
    EXPECT_EQ(order.files[0].landedURL, clip);
    EXPECT_EQ(order.files[0].sourceURL, clip);
    // The stopped check's late report changes nothing.
    EXPECT_EQ(model.state(), CheckState(CheckDone{CheckKind::scanwise, MediaInfoCheck::stoppedLine, false, 2.5}));

    // A second QC is started and a stop-and-restart in between leaves the
    // first one's report out, even though both are the same kind of check.
    model.runCheck(CheckKind::qc);
    model.stopCheck(MediaInfoCheck::stoppedLine);
    model.runCheck(CheckKind::qc);
    time.advance(1000);
    finishOldest(); // the stopped one
    // Both checks are QC on one path, so neither kind nor path could tell the stale report from
    // the awaited one.
    EXPECT_EQ(model.runningKind(), CheckKind::qc);
    finishOldest();
    // The second QC started after the stop, so its time is 1.0 second and leaves out the first
    // 2.5.
    EXPECT_EQ(model.state(),
              CheckState(CheckDone{CheckKind::qc, QStringLiteral("QC · WON'T PLAY · WON'T OPEN"), true, 1.0}));
    // The stopped QC was still carried out; its report was dropped on arrival.
    EXPECT_EQ(clips.opened.size(), 2u);

    // Another file opened while a check runs: no check, and the old report is dropped.
    model.runCheck(CheckKind::qc);
    model.open(QStringLiteral("/media/A001/C0002.MP4"));
    EXPECT_EQ(model.state(), CheckState(CheckIdle{}));
    finishOldest();
    EXPECT_EQ(model.state(), CheckState(CheckIdle{}));

    // The same file shown again is a fresh opening too.
    model.runCheck(CheckKind::qc);
    // The path is unchanged, so comparing paths would let the old report in.
    model.open(QStringLiteral("/media/A001/C0002.MP4"));
    finishOldest();
    EXPECT_EQ(model.state(), CheckState(CheckIdle{}));
}

TEST_F(MediaInfoCheckRuns, ARunGoingOrAFormatItCannotOpenStartsNothing)
{
    model.runCheck(CheckKind::qc); // no file
    EXPECT_TRUE(background.tasks.empty());

    model.open(QStringLiteral("/media/A001/A001C001.r3d"));
    model.runCheck(CheckKind::scanwise);
    // The refusal is a finished state with 0 seconds, set without queuing a task.
    EXPECT_EQ(model.state(), CheckState(CheckDone{CheckKind::scanwise, MediaInfoCheck::cannotOpenLine, false, 0}));
    EXPECT_TRUE(background.tasks.empty());

    model.open(QStringLiteral("/media/A001/C0001.MP4"));
    runGoing = true;
    model.runCheck(CheckKind::qc);
    EXPECT_EQ(model.state(), CheckState(CheckIdle{}));
    // Unlike a refused format, a run in progress leaves the state idle and explains itself through
    // the note.
    EXPECT_EQ(model.note(), MediaInfoCheck::runGoingNote);
    EXPECT_TRUE(background.tasks.empty());
    model.stopCheck(MediaInfoCheck::runStartedLine); // nothing runs: nothing changes
    EXPECT_EQ(model.state(), CheckState(CheckIdle{}));
    // Reopening the same path clears the note, even though runGoing is still true.
    model.open(QStringLiteral("/media/A001/C0001.MP4"));
    EXPECT_TRUE(model.note().isEmpty());
}

} // namespace
} // namespace tolvane::app::well
