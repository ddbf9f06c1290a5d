/*
 * Tests the deck's drawing helpers, the sheet for unknown formats, the dock lamp, the glow's
 * pulse, the header light, key presses and the brushed texture. Drawing is checked by painting
 * into small images and reading pixels back, so expected values are grey levels worked out by
 * hand. Behaviour is checked through callbacks that count or record calls, with virtual time in
 * place of real waits for the key. The dock test works on the application's window icon and the
 * shared dock tile, which belong to the whole process.
 */
#include "look/Glass.h"
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace tolvane::look;

// Two separate calls must give pixel for pixel the same image, so a change that seeds the grain
// from time or shared state fails here. The grey and alpha checks stop at the first bad pixel
// instead of reporting thousands.
TEST(GrainTileTest, SameSeedSameTileGreyOpaqueAndNotFlat) {
    const QImage a = makeGrainTile();
    const QImage b = makeGrainTile();
    ASSERT_EQ(a.size(), QSize(256, 256));
    EXPECT_EQ(a, b);
    // The bounds start crossed over, so the first pixel read sets them both.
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

// The sign picks the colour and the size is its opacity. Over grey 128, -0.26 leaves 128 * 0.74 =
// 94.72, so 95; 0.17 moves 128 towards 255 by 127 * 0.17 = 21.59, so 150; 0 changes nothing.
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
        // Painting is ended before the pixel is read, so the image holds the finished result. One
        // grey level either way is allowed for rounding in the blend.
        p.end();
        EXPECT_NEAR(qRed(img.pixel(1, 1)), c.expected, 1) << c.amount;
    }
}

#include "app/sync/MemoraNotes.h"
#include "ui/Windows.h"
#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QApplication>

TEST(UnknownFormatSheetTest, ReturnContinuesAndSendAlwaysCloses) {
    tolvane::app::UnknownFormatFinding finding{QStringLiteral("2 clips \u00b7 .R3D \u00b7 RED R3D NE"), {{"/card/A001.R3D", 1 << 20}}};
    std::vector<QString> calls;
    // Builds a callback that appends its own name to the shared list, so one vector shows both
    // which callbacks ran and in what order. The name is kept as a bare pointer, which is sound
    // for the string literals passed here.
    auto record = [&](const char* what) { return [&calls, what] { calls.emplace_back(QString::fromLatin1(what)); }; };
    {
        std::unique_ptr<QDialog> sheet(tolvane::ui::makeUnknownFormatSheet(finding, record("send"), record("close")));
        sheet->show();
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("idLine"))->text(), finding.idLine);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // sendEvent returns only after the sheet has handled the key, so the calls and the
        // visibility can be checked at once.
        QApplication::sendEvent(sheet.get(), &enter);
        EXPECT_EQ(calls, std::vector<QString>{"close"});
        EXPECT_FALSE(sheet->isVisible());
    }
    // The first sheet was destroyed at the end of its block, so nothing it reports on the way out
    // can land in the list for the second.
    calls.clear();
    std::unique_ptr<QDialog> sheet(tolvane::ui::makeUnknownFormatSheet(finding, record("send"), record("close")));
    sheet->show();
    sheet->findChild<QAbstractButton*>(QStringLiteral("send"))->click();
    sheet->reject(); // closing again tells no one
    EXPECT_EQ(calls, (std::vector<QString>{"send", "close"}));
}

#include "app/shell/ArcMirror.h"
#include "look/DockTile.h"

TEST(DockTileTest, TheLampComesOffAndAKnobFaceLeavesThePlainMark) {
    QPixmap mark(100, 100);
    mark.fill(Qt::white);
    QApplication::setWindowIcon(QIcon(mark));
    // Copies of an icon share a cache key, and a newly made icon has its own. Comparing keys
    // therefore tells whether the plain mark is back without comparing pictures.
    const qint64 plain = QApplication::windowIcon().cacheKey();
    tolvane::app::ArcMirror mirror;
    // This hook ties the two together: each face set on the mirror resets the dock tile. The last
    // part of the test relies on it to take the lamp off.
    mirror.afterFaceSet = [] { DockTile::shared().reset(); };
    tolvane::app::ArcFace face;
    face.progress = 0.5;
    mirror.setFace(face);
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), plain);

    // At level 1 the middle is the pure lamp colour while the corner still shows the mark, so the
    // lamp must stay inside the icon.
    const QImage lit = dialTile(QIcon(mark), QSize(100, 100), QColor(255, 0, 0), 1).toImage();
    EXPECT_EQ(lit.pixelColor(50, 50), QColor(255, 0, 0));
    EXPECT_EQ(lit.pixelColor(5, 5), QColor(Qt::white));
    const QImage dark = dialTile(QIcon(mark), QSize(100, 100), QColor(255, 0, 0), 0).toImage();
    // The fractions become bytes by rounding: 0.04 * 255 = 10.2 gives 10 and 0.05 * 255 = 12.75
    // gives 13.
    EXPECT_EQ(dark.pixelColor(50, 50), QColor(10, 10, 13)); // the dark base, 0.04 0.04 0.05
    DockTile::shared().showLamp(QColor(0, 200, 0), 1);
    EXPECT_NE(QApplication::windowIcon().cacheKey(), plain);
    // If the mirror skipped its hook for an unchanged face, the lamp would stay lit here.
    mirror.setFace(face); // an equal face still resets
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), plain);
    EXPECT_FALSE(DockTile::shared().lampShown());
}

#include "Fakes.h"
#include "app/shell/Tuning.h"
#include "foundation/UserDefaults.h"
#include "look/SpineButton.h"
#include <QTemporaryDir>
#include <QTest>

// The attention glow's pulse: 0.16 at the start of its cycle, 0.95 from
// 0.275 to 0.6 of it, falling smoothly to 0.16 by 0.9 and resting there;
// steady at 0.35 under reduced motion.
TEST(AttentionGlowTest, ThePulseRisesHoldsFallsAndRests)
{
    using tolvane::look::AttentionGlow::opacity;
    struct Case {
        double phase;
        double opacity;
    };
    // The phases are fractions of a 3.6 second cycle. 0.1375 is halfway up the rise and 0.75
    // halfway down the fall, so both expect half of the 0.79 span: 0.16 + 0.395 = 0.555. Adding 36
    // seconds is ten whole cycles and must change nothing.
    for (const Case c : {Case{0, 0.16}, Case{0.1375, 0.16 + 0.79 * 0.5}, Case{0.275, 0.95}, Case{0.45, 0.95},
                         Case{0.6, 0.95}, Case{0.75, 0.16 + 0.79 * 0.5}, Case{0.9, 0.16}, Case{0.95, 0.16}}) {
        EXPECT_NEAR(opacity(c.phase * 3.6, false), c.opacity, 1e-9) << c.phase;
        EXPECT_NEAR(opacity(c.phase * 3.6 + 36, false), c.opacity, 1e-9) << "ten cycles on, " << c.phase;
        EXPECT_DOUBLE_EQ(opacity(c.phase * 3.6, true), 0.35);
    }
}

// The header's light takes the tuned strength and reach only while the
// tuning is live, each held within its bounds.
TEST(HeaderFalloffTest, TheTunedLightIsHeldWithinItsBounds)
{
    QTemporaryDir dir;
    tolvane::UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    tolvane::app::Tuning tuning(defaults);
    using tolvane::look::Glass::headerFalloff;
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_EQ(headerFalloff(tuning), (Glass::Falloff{0.106, 0.45}));
    EXPECT_NEAR(headerFalloff(tuning).endFraction(), 0.405, 1e-9);
    // Both values lie outside the bounds on purpose. They are ignored until the tuning goes live,
    // then 1.5 is held to 1 and 0 is raised to 0.05.
    tuning.setValue(tolvane::app::Tuning::headerVignette, 1.5);
    tuning.setValue(tolvane::app::Tuning::headerVignetteReach, 0);
    EXPECT_EQ(headerFalloff(tuning).strength, 0.106) << "not live: the built-in light";
    tuning.setLive(true);
    EXPECT_EQ(headerFalloff(tuning), (Glass::Falloff{1, 0.05}));
    // Both expected ends fit 0.18 plus half the reach: 0.18 + 0.225 = 0.405 before and 0.18 +
    // 0.025 = 0.205 now.
    EXPECT_NEAR(headerFalloff(tuning).endFraction(), 0.205, 1e-9);
}

// A key with a hold tells a short press from a held one on the timers it is
// given; a plain key just clicks.
TEST(DeckKeyTest, AShortPressActsAndAHeldOneHoldsOnceOnly)
{
    struct Step {
        enum Kind { press, release, wait } kind;
        int ms = 0;
    };
    // The hold must come after 0.3 s and by 0.45 s. In the fourth case 0.5 s pass in all but the
    // second press has lasted only 0.3 s, so a timer left over from the first press would show up
    // as a hold.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int actions, holds;
    } cases[] = {
        {"released at 0.3 s", {{Step::press}, {Step::wait, 300}, {Step::release}}, 1, 0},
        {"held 0.5 s", {{Step::press}, {Step::wait, 500}, {Step::release}}, 0, 1},
        {"held and left down", {{Step::press}, {Step::wait, 2000}}, 0, 1},
        {"let go at 0.2 s and pressed again",
         {{Step::press}, {Step::wait, 200}, {Step::release}, {Step::press}, {Step::wait, 300}}, 1, 0},
        {"the second press held its own 0.45 s",
         {{Step::press}, {Step::wait, 200}, {Step::release}, {Step::press}, {Step::wait, 450}, {Step::release}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock for each case, declared before the key so that it outlives the key that is
        // handed its address.
        tolvane::app::fakes::VirtualTime time;
        SpineButton key(QStringLiteral("CLEAR"));
        key.resize(128, 42);
        int actions = 0, holds = 0;
        QObject::connect(&key, &QAbstractButton::clicked, [&] { ++actions; });
        key.setOnHold([&] { ++holds; }, &time);
        for (const Step& s : c.steps) {
            // The press lands in the middle of the key, but the release at (300, 300) is outside
            // its 128 by 42. A plain Qt button would not click there, so the action must come from
            // the key's own handling.
            if (s.kind == Step::press)
                QTest::mousePress(&key, Qt::LeftButton);
            else if (s.kind == Step::release)
                QTest::mouseRelease(&key, Qt::LeftButton, {}, QPoint(300, 300)); // wherever it is let go
            else
                time.advance(s.ms);
        }
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(holds, c.holds);
    }
    // A disabled key takes no press at all.
    tolvane::app::fakes::VirtualTime time;
    SpineButton key(QStringLiteral("CLEAR"));
    // One counter serves the click and the hold, so either of them breaks the final zero.
    int calls = 0;
    QObject::connect(&key, &QAbstractButton::clicked, [&] { ++calls; });
    key.setOnHold([&] { ++calls; }, &time);
    key.setEnabled(false);
    QTest::mousePress(&key, Qt::LeftButton);
    time.advance(500);
    QTest::mouseRelease(&key, Qt::LeftButton);
    EXPECT_EQ(calls, 0);
}

// The brushed texture is the same on every draw: rows a quarter of a point
// tall from a fixed seed, nothing on a canvas of no height.
TEST(KeyBrushingTest, FourRowsAPointFromAFixedSeed)
{
    const auto brushed = [](int height) {
        // Four pixels to the point makes each quarter point row exactly one pixel row. The height
        // is kept to at least one point because a QImage of no height is null and cannot be
        // painted on.
        QImage img(8, std::max(height, 1) * 4, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(4);
        img.fill(QColor(128, 128, 128));
        QPainter p(&img);
        keyBrushing(p, QRectF(0, 0, 2, height));
        return img;
    };
    QImage blank(8, 4, QImage::Format_ARGB32_Premultiplied);
    blank.fill(QColor(128, 128, 128));
    blank.setDevicePixelRatio(4);
    EXPECT_EQ(brushed(0), blank) << "no height, no texture";
    const QImage two = brushed(2);
    EXPECT_EQ(two, brushed(2)) << "the same on every draw";
    // Eight rows on two points: each one shade across, a little lighter or
    // darker than the ground, never the same shade all the way down.
    QSet<QRgb> shades;
    int lighter = 0, darker = 0;
    for (int y = 0; y < 8; ++y) {
        // Comparing the first and last pixel of a row catches a shade that varies across it.
        EXPECT_EQ(two.pixel(0, y), two.pixel(7, y)) << "row " << y;
        shades.insert(two.pixel(0, y));
        // Each comparison adds 1 when true, so these count the rows on either side of the ground.
        lighter += qGray(two.pixel(0, y)) > 128;
        darker += qGray(two.pixel(0, y)) < 128;
    }
    EXPECT_GE(shades.size(), 4);
    EXPECT_GT(lighter, 0);
    EXPECT_GT(darker, 0);
}
