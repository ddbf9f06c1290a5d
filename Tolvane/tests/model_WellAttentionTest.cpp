// The empty well's call for attention: who is asked, and the glow's swing.
#include "app/well/Lockups.h"

#include <gtest/gtest.h>

using namespace tolvane::app::well;

namespace {

TEST(WellAttentionTest, OnlyAnEmptyWellOfTheFirstLaunchesBeforeTheThirdCardAsks)
{
    struct Case {
        bool seated;
        qint64 launches;
        qint64 cards;
        bool asks;
    };
    const Case cases[] = {
        {false, 1, 0, true},  {false, 3, 2, true},  // a new user, nothing seated
        {true, 1, 0, false},                        // a source is on the deck
        {false, 4, 0, false},                       // past the third launch
        {false, 1, 3, false},                       // the third card was copied
    };
    for (const Case& c : cases)
        EXPECT_EQ(wellAttention(c.seated, c.launches, c.cards), c.asks)
            << c.seated << " " << c.launches << " " << c.cards;
}

TEST(WellAttentionTest, TheGlowSwingsOnTheGlintsCycleAndStandsStillUnderReducedMotion)
{
    // 0 s is the start of a cycle everywhere: the faintest edge; half a cycle
    // on, the brightest; a whole cycle on, the faintest again.
    EXPECT_NEAR(Glow::opacity(0, false), 0.15, 1e-9);
    EXPECT_NEAR(Glow::opacity(1.8, false), 0.55, 1e-9);
    EXPECT_NEAR(Glow::opacity(3.6, false), 0.15, 1e-9);
    EXPECT_NEAR(Glow::opacity(0.9, false), 0.35, 1e-9);
    for (double t : {0.0, 0.9, 1.8, 2.7})
        EXPECT_DOUBLE_EQ(Glow::opacity(t, true), 0.35);
}

} // namespace
