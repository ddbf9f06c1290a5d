/*
 * Drives the deck's sizes (full, mini, arc) against a fake set of windows that records floats,
 * shows and hides. The tests put in a size and the keep-on-top setting, then read back which
 * window floats and which is shown. Setting a new size applies the levels by itself, while a
 * change of the setting alone is followed by applyLevels.
 */
#include "Fakes.h"
#include "app/shell/DeckSizer.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using app::DeckSizer;
using Size = DeckSizer::Size;

namespace {
struct FakeWindows final : DeckSizer::Windows {
    bool hasDeck() const override { return deck; }
    bool hasArcPanel() const override { return panelMade; }
    void setDeckFloating(bool f) override { deckFloating = f; ++levelCalls; }
    void setArcPanelFloating(bool f) override { arcFloating = f; }
    // Mirrors the swap of windows: showing the panel takes the deck away and hiding it brings the
    // deck back, so deckShown tells which of the two is up.
    void showArcPanel() override { panelMade = true; ++shows; if (deck) deckShown = false; }
    void hideArcPanel() override { ++hides; if (deck) deckShown = true; }
    bool deck = true, panelMade = false, deckFloating = false, arcFloating = false, deckShown = true;
    int shows = 0, hides = 0, levelCalls = 0;
};
} // namespace

TEST(DeckSizerTest, SizesAndTheLevelTable) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    FakeWindows w;
    DeckSizer sizer(d, w);
    int changes = 0;
    QObject::connect(&sizer, &DeckSizer::sizeChanged, [&] { ++changes; });
    EXPECT_EQ(sizer.size(), Size::full);
    sizer.setSize(Size::full); // its own value: nothing moves
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(w.levelCalls, 0);

    struct Row {
        Size size;
        bool onTop;
        bool deckFloating;
        bool arcFloating;
    };
    const Row table[] = {
        {Size::mini, false, false, false}, {Size::mini, true, true, false}, {Size::full, true, false, false},
        {Size::arc, false, false, false},  {Size::arc, true, true, true},   {Size::full, true, false, true},
        {Size::full, false, false, false},
    };
    // The rows run in order on one sizer, so each starts from the size the row before it left. Arc
    // is entered in the fourth row and left in the sixth, hence one show and one hide at the end.
    for (const Row& r : table) {
        d.set("deckKeepOnTop", r.onTop);
        if (sizer.size() == r.size) {
            sizer.applyLevels(); // the settings window's switch
        } else {
            sizer.setSize(r.size);
        }
        EXPECT_EQ(w.deckFloating, r.deckFloating) << int(r.size) << r.onTop;
        // The panel is first made when arc is entered, so the first three rows have no arc level
        // to check.
        if (w.panelMade) {
            EXPECT_EQ(w.arcFloating, r.arcFloating) << int(r.size) << r.onTop;
        }
    }
    EXPECT_EQ(w.shows, 1);
    EXPECT_EQ(w.hides, 1);
}

TEST(DeckSizerTest, TheMinimiseKeyAndTheDeckComingForward) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    FakeWindows w;
    DeckSizer sizer(d, w);
    sizer.step();
    EXPECT_EQ(sizer.size(), Size::mini);
    sizer.step();
    EXPECT_EQ(sizer.size(), Size::full);
    sizer.setSize(Size::arc);
    EXPECT_FALSE(w.deckShown);
    sizer.step(); // never sends the deck away: arc goes back to full
    EXPECT_EQ(sizer.size(), Size::full);
    EXPECT_TRUE(w.deckShown);
    sizer.setSize(Size::arc);
    sizer.deckBecameKey();
    EXPECT_EQ(sizer.size(), Size::full);
    sizer.setSize(Size::mini);
    sizer.deckBecameKey(); // only arc ends this way
    EXPECT_EQ(sizer.size(), Size::mini);

    // Before the deck window exists, only the panel is touched.
    FakeWindows none;
    none.deck = false;
    DeckSizer early(d, none);
    d.set("deckKeepOnTop", true);
    early.setSize(Size::arc);
    EXPECT_EQ(none.levelCalls, 0);
    EXPECT_TRUE(none.arcFloating);
}

TEST(DeckSizerTest, TheArcPanelSitsCentredOnTheDeckBelowItsTopEdge) {
    const QPointF o = DeckSizer::arcPanelOrigin(QRectF(100, 50, 1000, 700));
    EXPECT_DOUBLE_EQ(o.x(), 100 + 500 - 128.4);
    // The sum comes to 57, and x above to 471.6.
    EXPECT_DOUBLE_EQ(o.y(), 50 + 21 + 114.4 - 128.4); // the dial's top 21 points below the window's
}
