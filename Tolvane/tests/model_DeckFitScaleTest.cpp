// The deck's scale on the screen it stands on.
#include "app/shell/DeckSizer.h"
#include "foundation/UserDefaults.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane;
using app::DeckSizer;

namespace {
struct NoWindows final : DeckSizer::Windows {
    bool hasDeck() const override { return false; }
    bool hasArcPanel() const override { return false; }
    void setDeckFloating(bool) override {}
    void setArcPanelFloating(bool) override {}
    void showArcPanel() override {}
    void hideArcPanel() override {}
};
} // namespace

TEST(DeckFitScaleTest, TheScaleIsTheLargestAtWhichTheDeckFitsItsRoom) {
    const QSizeF deck(1264, 752);
    struct Row {
        QSizeF room;
        double ceiling;
        double scale;
    } rows[] = {
        {{1400, 1100}, 0, 1.0},   // room to spare: never larger than the deck itself
        {{1366, 768}, 0, 1.0},    // the deck's 752 points fit 768
        {{960, 600}, 0, 0.75},    // 1920 x 1200 at twice the pixels: the width decides (0.759 down to 0.75)
        {{1264, 700}, 0, 0.93},   // a short screen: the height decides
        {{1280, 800}, 0.8, 0.8},  // the user's own smaller deck
        {{960, 600}, 0.9, 0.75},  // a ceiling never lets the deck off its screen
        {{300, 200}, 0, DeckSizer::minimumScale},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(r.room.width()).arg(r.room.height()).toStdString());
        const double s = DeckSizer::fitScale(deck, r.room, r.ceiling);
        EXPECT_DOUBLE_EQ(s, r.scale);
        if (s > DeckSizer::minimumScale) {
            EXPECT_LE(deck.width() * s, r.room.width());
            EXPECT_LE(deck.height() * s, r.room.height());
        }
    }
}

TEST(DeckFitScaleTest, TheScaleIsChosenAgainForANewRoomAndToldOnlyWhenItChanges) {
    QTemporaryDir tmp;
    UserDefaults d(tmp.filePath("d.json"));
    NoWindows w;
    DeckSizer sizer(d, w);
    std::vector<double> told;
    QObject::connect(&sizer, &DeckSizer::scaleChanged, [&](double s) { told.push_back(s); });
    EXPECT_EQ(sizer.scale(), 1.0);
    sizer.fitTo({1264, 752}, {1400, 1100});
    EXPECT_TRUE(told.empty());
    sizer.fitTo({1264, 752}, {960, 600}); // moved to the smaller screen
    sizer.fitTo({1264, 752}, {955, 598}); // a little less room: the same scale
    sizer.fitTo({1264, 752}, {1920, 1080}); // and back to a large one
    EXPECT_EQ(told, (std::vector<double>{0.75, 1.0}));
    // A stored "deckScale" is the user's ceiling.
    d.set(QStringLiteral("deckScale"), 0.8);
    sizer.fitTo({1264, 752}, {1920, 1080});
    EXPECT_EQ(sizer.scale(), 0.8);
}
