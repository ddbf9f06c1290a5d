/*
 * Puts the quit decision through its cases on a hand-moved clock, so waits of many seconds pass
 * instantly. Each guard test sets plain fields that stand for running work, calls
 * shouldTerminate() and reads the answer: now, cancel or later. After later, the guard itself owes
 * the terminate call, made when the work ends or its time runs out, and the tests count those
 * calls to catch a second one. The wording of the alerts is checked without a guard.
 */
#include "Fakes.h"
#include "app/shell/QuitGuard.h"
#include <gtest/gtest.h>

using namespace tolvane::app;

namespace {
class QuitGuardTest : public ::testing::Test {
protected:
    fakes::VirtualTime time;
    fakes::RecordingJournal journal;
    bool copying = false;
    int checks = 0;
    bool quitAnyway = true;
    int copyAlerts = 0, checkAlerts = 0, stops = 0, terminations = 0;
    std::function<void()> allDone;
    // The environment is filled by position, so this order must match its fields. The guard is
    // declared last so that the members its callbacks and pointers use are built before it and
    // outlive it.
    QuitGuard guard{{&time, &time, &journal, [this] { return copying; }, [this] { return ClipCheckQuestion{checks}; },
                     [this](std::function<void()> done) { allDone = std::move(done); }, [this] { ++stops; },
                     [this] { ++copyAlerts; return quitAnyway; },
                     [this](const ClipCheckQuestion&) { ++checkAlerts; return quitAnyway; },
                     [this] { ++terminations; }}};
};
} // namespace

TEST_F(QuitGuardTest, NothingRunningQuitsAtOnce) {
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::now);
    EXPECT_EQ(copyAlerts + checkAlerts, 0);
}

TEST_F(QuitGuardTest, KeepCopyingCancelsAndStopsNothing) {
    copying = true;
    quitAnyway = false;
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::cancel);
    EXPECT_EQ(stops, 0);
    // A cancelled quit leaves no timer behind, since a later tick could otherwise end an
    // application the user chose to keep.
    EXPECT_EQ(time.liveTimers(), 0);
}

TEST_F(QuitGuardTest, QuitAnywayStopsAndQuitsWithinATickOfTheStopLanding) {
    copying = true;
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::later);
    EXPECT_EQ(stops, 1);
    // The copy still reports itself running and the 15 s limit is far off, so the guard goes on
    // waiting.
    time.advance(2000);
    EXPECT_EQ(terminations, 0);
    copying = false;
    time.advance(250);
    EXPECT_EQ(terminations, 1);
    // The application asks again on its way out: no second alert.
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::now);
    EXPECT_EQ(copyAlerts, 1);
    time.advance(60000);
    EXPECT_EQ(terminations, 1);
}

TEST_F(QuitGuardTest, AStopThatNeverLandsQuitsAfterFifteenSecondsOnceWithoutASecondAlert) {
    copying = true;
    guard.shouldTerminate();
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::later); // a second quit while waiting
    EXPECT_EQ(copyAlerts, 1);
    // The limit has to be passed, not just reached: nothing happens at 15,000 ms, and the quit has
    // come by 15,250.
    time.advance(15000);
    EXPECT_EQ(terminations, 0);
    time.advance(250);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(journal.lines.contains("QUIT \u00b7 the stop hadn't landed after 15 s \u2014 quitting anyway"));
    EXPECT_TRUE(journal.lines.last().startsWith("QUIT \u00b7 the run is cut off"));
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::now); // copy still "running": no alert again
    EXPECT_EQ(copyAlerts, 1);
}

TEST_F(QuitGuardTest, ClipChecksRepliedOnceByWhicheverComesFirst) {
    checks = 3;
    EXPECT_EQ(guard.shouldTerminate(), QuitGuard::Answer::later);
    // Calling an empty std::function throws, so the test stops here if the guard never handed over
    // its reply callback.
    ASSERT_TRUE(allDone);
    allDone();
    // Runs the clock to the 20 s limit, giving the timeout its chance to terminate a second time
    // after the reply.
    time.advance(20000);
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(journal.lines.join('\n').contains("hadn't stopped"));
}

TEST_F(QuitGuardTest, ClipChecksThatDoNotEndQuitAfterTwentySeconds) {
    checks = 1;
    guard.shouldTerminate();
    time.advance(20000);
    EXPECT_EQ(terminations, 1);
    // The reply arrives after the timeout has already quit, and must not terminate again.
    allDone();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(journal.lines.contains("SCANWISE \u00b7 quit \u2014 stopped; filing 1 report(s) where they stopped (not retried)"));
}

TEST_F(QuitGuardTest, CopyAndClipCheckTogetherShowOnlyTheCopyAlert) {
    copying = true;
    checks = 2;
    guard.shouldTerminate();
    EXPECT_EQ(copyAlerts, 1);
    EXPECT_EQ(checkAlerts, 0);
}

TEST(QuitGuardTextTest, CardCountWords) {
    EXPECT_TRUE(QuitGuard::clipCheckText(1).startsWith("1 card is still being checked"));
    EXPECT_TRUE(QuitGuard::clipCheckText(3).startsWith("3 cards are still being checked"));
}

TEST(QuitGuardTextTest, TheQuestionNamesTheWorkUnderWay) {
    using W = ClipCheckQuestion::Work;
    // The counts differ as well as the kinds, so both the singular and plural texts are reached
    // through the question.
    const ClipCheckQuestion deep{2, W::scanwise}, quick{1, W::quickCheck}, papers{1, W::papers};
    EXPECT_EQ(deep.message(), "Wait \u2014 Scanwise is still checking your clips");
    EXPECT_EQ(deep.text(), QuitGuard::clipCheckText(2));
    EXPECT_EQ(quick.message(), "Wait \u2014 QC is still opening your clips");
    EXPECT_TRUE(quick.text().startsWith("1 card is still being checked \u2014 QC opens each clip once."));
    EXPECT_FALSE(quick.text().contains("Scanwise"));
    EXPECT_EQ(papers.message(), "Wait \u2014 the papers are still being filed");
    EXPECT_TRUE(papers.text().startsWith("The papers of 1 card are still being written to the drives."));
    EXPECT_FALSE(papers.text().contains("Scanwise"));
    EXPECT_EQ(papers.keepButton(), "Keep Filing");
    EXPECT_EQ(quick.quitButton(), "Stop and Quit");
}

TEST_F(QuitGuardTest, JournalIsDrainedBeforeTheProcessEnds) {
    guard.willTerminate();
    EXPECT_EQ(journal.drains, 1);
}
