#include "look/Glass.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tolvane::look;

TEST(GrainTileTest, SameSeedSameTileGreyOpaqueAndNotFlat) {
    const QImage a = makeGrainTile();
    const QImage b = makeGrainTile();
    ASSERT_EQ(a.size(), QSize(256, 256));
    EXPECT_EQ(a, b);
    int low = 255, high = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb px = a.pixel(x, y);
            ASSERT_EQ(qRed(px), qGreen(px));
            ASSERT_EQ(qRed(px), qBlue(px));
            ASSERT_EQ(qAlpha(px), 255);
            low = std::min(low, qRed(px));
            high = std::max(high, qRed(px));
        }
    // A soft relief around mid grey, not a flat fill.
    EXPECT_LT(low, 128);
    EXPECT_GT(high, 128);
}

TEST(SurfaceShadeTest, SignedAmountPicksBlackOrWhite) {
    struct Case {
        double amount;
        int expected; // grey level over mid grey
    };
    for (const Case c : {Case{-0.26, qRound(128 * 0.74)}, Case{0, 128}, Case{0.17, qRound(128 + 127 * 0.17)}}) {
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(QColor(128, 128, 128));
        QPainter p(&img);
        surfaceShade(p, QRectF(0, 0, 4, 4), c.amount);
        p.end();
        EXPECT_NEAR(qRed(img.pixel(1, 1)), c.expected, 1) << c.amount;
    }
}
