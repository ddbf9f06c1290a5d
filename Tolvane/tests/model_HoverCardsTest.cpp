#include "Fakes.h"
#include "app/shell/HoverCards.h"
#include <gtest/gtest.h>

using namespace tolvane::app;

TEST(HoverCardsTest, TheCardComesOnlyAfterTheDelayAndGoesOnLeaveOrPress) {
    fakes::VirtualTime time;
    HoverCards cards(time);
    int changes = 0;
    QObject::connect(&cards, &HoverCards::changed, [&] { ++changes; });
    const QRectF key(40, 300, 128, 42);

    cards.show("go", "Copy and verify", key);
    time.advance(500);
    cards.hide(); // left after 0.5 s: never shown
    time.advance(1000);
    EXPECT_FALSE(cards.visible());
    EXPECT_EQ(changes, 0);

    cards.show("go", "Copy and verify", key);
    time.advance(549);
    EXPECT_FALSE(cards.visible());
    time.advance(1);
    EXPECT_TRUE(cards.visible());
    EXPECT_EQ(cards.title(), "go");
    EXPECT_EQ(cards.anchor(), key);
    EXPECT_EQ(changes, 1);

    // Onto another key: the card stays until the new one is due, then changes in place.
    cards.show("eject", "Eject the card", QRectF(40, 360, 128, 42));
    time.advance(300);
    EXPECT_EQ(cards.title(), "go");
    time.advance(300);
    EXPECT_EQ(cards.title(), "eject");

    cards.hide(); // a press or leaving
    EXPECT_FALSE(cards.visible());
    EXPECT_EQ(cards.title(), "eject"); // words stay for the fade
    cards.show("go", "Copy and verify", key);
    cards.hide();
    time.advance(2000);
    EXPECT_FALSE(cards.visible());
    EXPECT_FALSE(cards.pending());
}

TEST(HoverCardsTest, PlacementTable) {
    struct Case {
        QRectF anchor;
        QSizeF deck;
        double height;
        QPointF centre;
    };
    const Case cases[] = {
        {{100, 141, 100, 40}, {1000, 700}, 80, {158, 141 - 8 - 40}}, // lower than 140: above
        {{100, 140, 100, 40}, {1000, 700}, 80, {158, 180 + 8 + 40}}, // 140 or higher: below
        {{0, 10, 40, 40}, {1000, 700}, 60, {158, 50 + 8 + 30}},      // middle 20: kept at 158
        {{960, 10, 40, 40}, {1000, 700}, 60, {842, 88}},             // right edge of 1000: 842
        {{400, 10, 200, 40}, {1000, 700}, 100, {500, 108}},
        {{100, 10, 40, 40}, {300, 700}, 60, {142, 88}},              // narrower than 316: the right limit wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(HoverCards::placement(c.anchor, c.deck, c.height), c.centre) << c.anchor.x() << "," << c.anchor.y();
}
