/*
 * Steps a one-line message display through virtual time and records each change. A line stays up
 * for at least 1.5 s while others wait in a queue of up to three, but an alarm goes up at once.
 * With nothing waiting, a line hides when its own time is over, 4 s unless the post says
 * otherwise. The tests therefore check just before a limit and exactly on it.
 */
#include "Fakes.h"
#include "app/run/GlassNoticeLine.h"

#include <gtest/gtest.h>

using namespace tolvane::app;

namespace {

class GlassNotice : public ::testing::Test {
protected:
    GlassNotice()
    {
        // An empty notice is recorded as a dash, so a line going away shows up in the list just
        // like a new line.
        line.notice.observe([this] { shown << line.notice.get().value_or(QStringLiteral("—")); });
    }
    fakes::VirtualTime time;
    GlassNoticeLine line{time, time};
    QStringList shown; // every change of the line, "—" for none
};

TEST_F(GlassNotice, ASecondLineWaitsUntilTheFirstHasBeenUpOneAndAHalfSeconds)
{
    line.post(QStringLiteral("ONE"));
    time.advance(300);
    line.post(QStringLiteral("TWO"));
    EXPECT_EQ(line.notice.get(), QStringLiteral("ONE"));
    // 300 + 1199 puts ONE at 1499 ms, one short of the 1500 it is owed.
    time.advance(1199);
    EXPECT_EQ(line.notice.get(), QStringLiteral("ONE"));
    time.advance(1);
    EXPECT_EQ(line.notice.get(), QStringLiteral("TWO"));
    // TWO stays its own 4 s; ONE's hide never clears it.
    time.advance(3999);
    EXPECT_EQ(line.notice.get(), QStringLiteral("TWO"));
    time.advance(1);
    // No dash stands between ONE and TWO: the waiting line replaces the first directly, with no
    // gap.
    EXPECT_EQ(shown, (QStringList{"ONE", "TWO", "—"}));
}

TEST_F(GlassNotice, AFourthWaitingLineDropsTheOldestAndTheRestDrainEveryOneAndAHalfSeconds)
{
    line.post(QStringLiteral("ON SHOW"));
    for (const char* text : {"1", "2", "3", "4", "5"}) {
        time.advance(10);
        line.post(QString::fromUtf8(text));
    }
    // "4" pushed out "1" and "5" pushed out "2", so 3, 4 and 5 are left.
    EXPECT_EQ(line.waiting(), 3);
    // The five posts already used 50 ms, so this lands exactly on 1500 ms for ON SHOW.
    time.advance(1500 - 50);
    EXPECT_EQ(line.notice.get(), QStringLiteral("3"));
    time.advance(1500);
    EXPECT_EQ(line.notice.get(), QStringLiteral("4"));
    time.advance(1500);
    EXPECT_EQ(line.notice.get(), QStringLiteral("5"));
    EXPECT_EQ(shown, (QStringList{"ON SHOW", "3", "4", "5"}));
}

TEST_F(GlassNotice, AnAlarmNeverWaitsAndTheQueueFollowsIt)
{
    line.post(QStringLiteral("AMBER"));
    time.advance(200);
    line.post(QStringLiteral("WAITS"));
    time.advance(100);
    // The 8 is how many seconds the alarm may stay. WAITS is still queued, so the alarm gives way
    // after 1.5 s all the same.
    line.post(QStringLiteral("DRIVE ERRORS"), Tone::alarm(), 8);
    EXPECT_EQ(line.notice.get(), QStringLiteral("DRIVE ERRORS"));
    EXPECT_EQ(line.tone(), Tone::alarm());
    time.advance(1499);
    EXPECT_EQ(line.notice.get(), QStringLiteral("DRIVE ERRORS"));
    time.advance(1);
    EXPECT_EQ(line.notice.get(), QStringLiteral("WAITS"));
}

TEST_F(GlassNotice, ASettledLineIsReplacedAtOnceAndAShortLineLeavesOnTime)
{
    line.post(QStringLiteral("FIRST"));
    time.advance(1500);
    line.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
    EXPECT_EQ(line.notice.get(), QStringLiteral("STOP FIRST"));
    time.advance(1500);
    EXPECT_FALSE(line.notice.get());
    // FIRST was replaced before its 4 s were over, so its hide timer must be gone as well.
    EXPECT_EQ(time.liveTimers(), 0);
}

} // namespace
