/*
 * Checks that WholeNumber::from turns floating values into qint64 by the given rounding rule,
 * within fixed limits and whatever the current rounding mode is. A table covers rules, ties and
 * limits; two further tests cover the mode and the other floating types.
 */
#include "foundation/WholeNumber.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

using namespace tolvane;
using R = WholeNumber::Rounding;

namespace {

TEST(WholeNumber, RoundsByRuleAndClamps)
{
    struct Case {
        double value;
        R rule;
        qint64 expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and the infinities are expected as 0, while finite values stop at the limit: 1e300 gives
    // 1e15, inf does not. 1e15 - 1 is an exact double, so it must come back unchanged.
    const Case cases[] = {
        {2.5, R::toNearestOrAwayFromZero, 3},
        {2.5, R::toNearestOrEven, 2},
        {3.5, R::toNearestOrEven, 4},
        {-2.5, R::toNearestOrEven, -2},
        {-2.5, R::toNearestOrAwayFromZero, -3},
        {2.4999, R::toNearestOrAwayFromZero, 2},
        {2.1, R::up, 3},
        {-2.1, R::up, -2},
        {2.9, R::down, 2},
        {-2.1, R::down, -3},
        {-2.9, R::towardZero, -2},
        {2.9, R::towardZero, 2},
        {-2.1, R::awayFromZero, -3},
        {2.1, R::awayFromZero, 3},
        {nan, R::toNearestOrAwayFromZero, 0},
        {inf, R::up, 0},
        {-inf, R::down, 0},
        {1e300, R::toNearestOrAwayFromZero, 1'000'000'000'000'000},
        {-1e300, R::toNearestOrAwayFromZero, -1'000'000'000'000'000},
        {1e15, R::down, 1'000'000'000'000'000},
        {1e15 - 1, R::down, 999'999'999'999'999},
        {-1e15 - 2, R::down, -1'000'000'000'000'000},
        {9007199254740993.0, R::down, 1'000'000'000'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WholeNumber::from(c.value, c.rule), c.expected) << c.value << " rule " << int(c.rule);
}

TEST(WholeNumber, IgnoresTheFloatingPointRoundingMode)
{
    const int saved = std::fegetround();
    std::fesetround(FE_UPWARD);
    const qint64 even = WholeNumber::from(2.5, R::toNearestOrEven);
    // Restored before the check, so a failure cannot leave later tests rounding upward. Code that
    // followed the mode would have made 3 of 2.5.
    std::fesetround(saved);
    EXPECT_EQ(even, 2);
}

TEST(WholeNumber, OtherFloatingTypesGoThroughDouble)
{
    EXPECT_EQ(WholeNumber::from(2.5f), 3);
    EXPECT_EQ(WholeNumber::from(2.5L, R::toNearestOrEven), 2);
}

} // namespace
