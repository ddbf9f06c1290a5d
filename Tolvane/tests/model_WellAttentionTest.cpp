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

} // namespace
