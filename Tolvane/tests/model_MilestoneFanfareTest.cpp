/*
 * Runs the milestone animation on a virtual clock and checks its timing, its cancelling and the
 * rules that choose its milestone, text and laps. The fanfare reports progress through changed and
 * its end through done, and the tests record both while time is advanced by hand. A last test
 * covers the separate switch that withholds the gold in screenshot mode.
 */
#include "Fakes.h"
#include "app/shell/MilestoneFanfare.h"
#include "app/shell/ShowcaseState.h"
#include <gtest/gtest.h>

using namespace tolvane::app;
using Phase = MilestoneFanfare::Phase;

TEST(MilestoneFanfareTest, Timelines) {
    struct Case {
        int count;
        bool reduce;
        QList<qint64> laps;
        // Milliseconds from start(). Laps begin 1150 apart, the reveal comes 1050 after the last
        // one begins, and done follows the fade by 650. For 500: 1150 + 1050 = 2200, held 2200 to
        // 4400, done at 5050. Only the full-motion 1000 holds longer, for 3000.
        qint64 reveal, fade, done;
    } cases[] = {
        {100, false, {0}, 1050, 3250, 3900},
        {500, false, {0, 1150}, 2200, 4400, 5050},
        {999, false, {0, 1150}, 2200, 4400, 5050},
        {1000, false, {0, 1150, 2300}, 3350, 6350, 7000},
        {1000, true, {}, 0, 2200, 2850},
        {100, true, {}, 0, 2200, 2850},
    };
    for (const auto& c : cases) {
        fakes::VirtualTime time;
        MilestoneFanfare f(c.count, c.reduce, time);
        QList<qint64> laps;
        qint64 reveal = -1, fade = -1, done = -1;
        int doneCount = 0;
        // The fixed instant has to match the virtual clock's start, or every recorded time shifts.
        auto at = [&] { return time.now().toMSecsSinceEpoch() - QDateTime(QDate(2025, 4, 3), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch(); };
        QObject::connect(&f, &MilestoneFanfare::changed, [&] {
            // Unguarded on purpose of the count: a second signal with the target at 1 in the same
            // lap would add an entry and fail the comparison.
            if (f.phase() == Phase::sweeping && f.sweepTarget() == 1) laps << at();
            // The first signal of a phase wins; -1 means not reached, since 0 is a real reveal
            // time under reduced motion.
            if (f.phase() == Phase::holding && reveal < 0) reveal = at();
            if (f.phase() == Phase::fading && fade < 0) fade = at();
        });
        QObject::connect(&f, &MilestoneFanfare::done, [&] { done = at(); ++doneCount; });
        f.start();
        time.advance(20'000);
        EXPECT_EQ(laps, c.laps) << c.count;
        EXPECT_EQ(reveal, c.reveal) << c.count;
        EXPECT_EQ(fade, c.fade) << c.count;
        EXPECT_EQ(done, c.done) << c.count;
        EXPECT_EQ(doneCount, 1);
        EXPECT_TRUE(f.hold() && f.textOn() && f.faded());
        // Reduced motion draws no arc at all.
        if (c.reduce) EXPECT_EQ(f.sweepTarget(), 0);
    }
}

TEST(MilestoneFanfareTest, CancelEndsAtOnceAndDoneComesOnce) {
    fakes::VirtualTime time;
    MilestoneFanfare f(500, false, time);
    int done = 0;
    QObject::connect(&f, &MilestoneFanfare::done, [&] { ++done; });
    f.start();
    // The second lap began at 1150, so this stops 50 ms into it; lap() counts from 0.
    time.advance(1200);
    EXPECT_EQ(f.lap(), 1);
    f.cancel();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(f.phase(), Phase::done);
    f.cancel();
    time.advance(20'000);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(time.liveTimers(), 0);
}

TEST(MilestoneFanfareTest, WhichFinishesCelebrate) {
    struct Case {
        bool steady; // the run was clean and its source stayed stable
        qint64 cards;
        std::optional<int> milestone;
    } cases[] = {
        {true, 100, 100}, {true, 500, 500}, {true, 1000, 1000},
        {true, 101, {}},  {true, 99, {}},   {true, 2000, {}},
        {false, 100, {}}, {false, 500, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(MilestoneFanfare::milestoneFor(c.steady, c.cards), c.milestone) << c.cards;
}

TEST(MilestoneFanfareTest, WordsAndLaps) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(MilestoneFanfare::text(100, en), "CARD \u2116 100");
    EXPECT_EQ(MilestoneFanfare::text(999, en), "CARD \u2116 999");
    EXPECT_EQ(MilestoneFanfare::text(1000, en), "CARD \u2116 1,000 \u00b7 HALL OF FAME");
    // The steps fall exactly at 500 and 1000.
    for (auto [count, laps] : {std::pair{100, 1}, {499, 1}, {500, 2}, {999, 2}, {1000, 3}})
        EXPECT_EQ(MilestoneFanfare::laps(count), laps) << count;
}

TEST(ShowcaseStateTest, ScreenshotModeWithholdsTheGold) {
    ShowcaseState s;
    int notices = 0;
    QObject::connect(&s, &ShowcaseState::screenshotModeChanged, [&] { ++notices; });
    s.setScreenshotMode(false);
    EXPECT_EQ(notices, 0);
    // Unlike milestones, which match exact counts, the gold stays for any count tested from 500
    // up.
    EXPECT_TRUE(s.showsLongServiceGold(500));
    EXPECT_FALSE(s.showsLongServiceGold(499));
    s.setScreenshotMode(true);
    s.setScreenshotMode(true);
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(s.showsLongServiceGold(5000));
    s.setScreenshotMode(false);
    EXPECT_TRUE(s.showsLongServiceGold(500));
    EXPECT_FALSE(ShowcaseState::shared().screenshotMode());
}
