// The progress of a rewrap pass: takes weighted by their bytes, one fraction
// out per tenth of a second at most, a finished take always heard.

#include "Fakes.h"

#include "app/rewrap/RewrapProgressBox.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tolvane::app;

TEST(RewrapProgressBoxTest, TakesCountByTheirBytes)
{
    fakes::VirtualTime time;
    RewrapProgressBox box({100, 300}, time);
    // Half of 100 bytes out of 400 is 0.125. Each wait of 150 ms is past the limit, so the updates
    // read here do return a value.
    EXPECT_DOUBLE_EQ(*box.update(0, 0.5), 0.125);
    time.advance(150);
    EXPECT_DOUBLE_EQ(box.finish(0), 0.25);
    time.advance(150);
    // The finished 100 bytes and half of 300 make 250 of 400.
    EXPECT_DOUBLE_EQ(*box.update(1, 0.5), 0.625);
    time.advance(150);
    EXPECT_DOUBLE_EQ(box.finish(1), 1.0);
}

TEST(RewrapProgressBoxTest, OneFractionATenthOfASecondAndEveryFinishHeard)
{
    fakes::VirtualTime time;
    RewrapProgressBox box({100, 100}, time);
    ASSERT_TRUE(box.update(0, 0.1));
    time.advance(50);
    EXPECT_FALSE(box.update(1, 0.2)) << "50 ms after the last send";
    time.advance(50);
    EXPECT_FALSE(box.update(1, 0.3)) << "exactly 0.1 s is not more than 0.1 s";
    time.advance(50);
    // The throttled reports were still taken: 0.1 and 0.4 of 100 bytes each.
    EXPECT_DOUBLE_EQ(*box.update(1, 0.4), 0.25);
    time.advance(1);
    // One millisecond after the last send: all of take 0 and 0.4 of take 1 give 140 of 200 bytes.
    EXPECT_DOUBLE_EQ(box.finish(0), 0.7) << "a finish is never throttled";
    time.advance(60);
    // The finish counts as a send: 60 ms after it is too soon, 110 ms is enough.
    EXPECT_FALSE(box.update(1, 0.5)) << "throttled against the finish's time";
    time.advance(50);
    EXPECT_TRUE(box.update(1, 0.5));
}

TEST(RewrapProgressBoxTest, APassWithoutBytesStaysFinite)
{
    fakes::VirtualTime time;
    RewrapProgressBox box({0, 1}, time);
    EXPECT_DOUBLE_EQ(box.total(), 1.0);
    // A take of no bytes adds nothing, even when complete; the single byte of the other take
    // carries the whole fraction.
    EXPECT_DOUBLE_EQ(*box.update(0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(box.finish(0), 0.0);
    EXPECT_DOUBLE_EQ(box.finish(1), 1.0);
}

TEST(RewrapProgressBoxTest, TheKnobTravelsFromWhereStagingLeftItTo092)
{
    struct Case {
        double base, aggregate, knob;
    };
    // The knob covers the stretch from the base to 0.92 in proportion: 0.3 + 0.5 × 0.62 = 0.61.
    for (const Case& c : {Case{0.3, 0.5, 0.61}, Case{0.0, 1.0, 0.92}, Case{0.3, 0.0, 0.3}, Case{0.0, 0.5, 0.46}})
        EXPECT_NEAR(RewrapProgressBox::knobPosition(c.base, c.aggregate), c.knob, 1e-12) << c.base << " " << c.aggregate;
}

TEST(RewrapProgressBoxTest, TakesReportingFromManyThreadsEndAtTheWholePass)
{
    fakes::VirtualTime time; // never advanced: only the first report and the finishes get out
    std::vector<qint64> bytes(8, 1000);
    RewrapProgressBox box(bytes, time);
    std::vector<std::thread> takes;
    // The threads share the box by reference and most of their updates return nothing. What counts
    // is that no report is lost.
    for (int t = 0; t < 8; ++t)
        takes.emplace_back([&box, t] {
            for (int i = 1; i <= 1000; ++i)
                box.update(t, i / 1000.0);
        });
    for (std::thread& t : takes)
        t.join();
    double last = 0;
    // Runs after the joins, when every take stands at 1.0, so the first finish already gives 8000
    // of 8000 bytes.
    for (int t = 0; t < 8; ++t) {
        const double now = box.finish(t);
        EXPECT_DOUBLE_EQ(now, 1.0) << "every take reported its whole part";
        last = now;
    }
    EXPECT_DOUBLE_EQ(last, 1.0);
}
