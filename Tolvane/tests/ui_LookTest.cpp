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

#include "app/MemoraNotes.h"
#include "ui/Windows.h"
#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QApplication>

TEST(UnknownFormatSheetTest, ReturnContinuesAndSendAlwaysCloses) {
    tolvane::app::UnknownFormatFinding finding{QStringLiteral("2 clips \u00b7 .R3D \u00b7 RED R3D NE"), {{"/card/A001.R3D", 1 << 20}}};
    std::vector<QString> calls;
    auto record = [&](const char* what) { return [&calls, what] { calls.emplace_back(QString::fromLatin1(what)); }; };
    {
        std::unique_ptr<QDialog> sheet(tolvane::ui::makeUnknownFormatSheet(finding, record("send"), record("close")));
        sheet->show();
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("idLine"))->text(), finding.idLine);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(sheet.get(), &enter);
        EXPECT_EQ(calls, std::vector<QString>{"close"});
        EXPECT_FALSE(sheet->isVisible());
    }
    calls.clear();
    std::unique_ptr<QDialog> sheet(tolvane::ui::makeUnknownFormatSheet(finding, record("send"), record("close")));
    sheet->show();
    sheet->findChild<QAbstractButton*>(QStringLiteral("send"))->click();
    sheet->reject(); // closing again tells no one
    EXPECT_EQ(calls, (std::vector<QString>{"send", "close"}));
}

#include "app/ArcMirror.h"
#include "look/DockTile.h"

TEST(DockTileTest, TheLampComesOffAndAKnobFaceLeavesThePlainMark) {
    QPixmap mark(100, 100);
    mark.fill(Qt::white);
    QApplication::setWindowIcon(QIcon(mark));
    const qint64 plain = QApplication::windowIcon().cacheKey();
    tolvane::app::ArcMirror mirror;
    mirror.afterFaceSet = [] { DockTile::shared().reset(); };
    tolvane::app::ArcFace face;
    face.progress = 0.5;
    mirror.setFace(face);
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), plain);

    const QImage lit = dialTile(QIcon(mark), QSize(100, 100), QColor(255, 0, 0), 1).toImage();
    EXPECT_EQ(lit.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(lit.pixelColor(5, 5), QColor(Qt::white));
    const QImage dark = dialTile(QIcon(mark), QSize(100, 100), QColor(255, 0, 0), 0).toImage();
    EXPECT_EQ(dark.pixelColor(50, 50), QColor(10, 10, 13)); // the dark base, 0.04 0.04 0.05
    DockTile::shared().showLamp(QColor(0, 200, 0), 1);
    EXPECT_NE(QApplication::windowIcon().cacheKey(), plain);
    mirror.setFace(face); // an equal face still resets
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), plain);
    EXPECT_FALSE(DockTile::shared().lampShown());
}
