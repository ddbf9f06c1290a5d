#include "look/Glass.h"
#include "look/LaidDown.h"
#include "PictureCompare.h"
#include "PoolHeld.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEngine>
#include <QPicture>
#include <QRegion>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace tolvane::look;

namespace {

// A busy ground, so a face laid down over the wrong pixels shows.
QImage ground()
{
    QImage img(260, 120, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor((x * 7) % 256, (y * 11) % 256, (x + y) % 256));
    return img;
}

struct Scene {
    QPointF shift;
    bool clipped = false;
    double ratio = 1;
};

// The face drawn over the ground: from its picture, or (recorded first, so
// no picture can stand in) stroke by stroke.
QImage drawn(const Scene& s, const std::function<void(QPainter&)>& face, bool picture)
{
    QImage img = ground();
    if (s.ratio != 1)
        img = img.scaled(img.size() * s.ratio);
    img.setDevicePixelRatio(s.ratio);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(s.shift);
    if (s.clipped) {
        QPainterPath bay;
        bay.addRoundedRect(QRectF(6, 4, 200, 90), 8, 8);
        p.setClipPath(bay);
    }
    if (picture) {
        face(p);
    } else {
        QPicture recording;
        {
            QPainter r(&recording);
            r.setRenderHint(QPainter::Antialiasing);
            EXPECT_FALSE(LaidDown::fits(r));
            face(r);
        }
        recording.play(&p);
    }
    return img;
}

} // namespace

// Every glass face laid down from its picture looks as drawn stroke by
// stroke: whole and part-pixel rectangles, shifted painters, under a rounded
// clip and at twice the pixels; and again from the picture already made.
TEST(GlassPicturesTest, AFaceFromItsPictureLooksAsDrawn)
{
    const QRectF whole(10, 8, 180, 70), part(10.5, 8.5, 179, 69.25);
    const struct {
        const char* name;
        std::function<void(QPainter&)> face;
        bool single = false; // one stroke, nothing overlapping: to the pixel
    } faces[] = {
        {"recess", [&](QPainter& p) { Glass::recessFace(p, whole, 8); }},
        {"recess at half pixels", [&](QPainter& p) { Glass::recessFace(p, part, 12); }},
        {"panel", [&](QPainter& p) { Glass::panelFace(p, part, 8); }},
        {"button", [&](QPainter& p) { Glass::buttonFace(p, whole, 8); }},
        {"rim stroke", [&](QPainter& p) { Glass::insideStroke(p, whole, 8, 1.5, Glass::rim(whole, 0.14, 0.35)); }},
        {"wide green stroke", [&](QPainter& p) { Glass::insideStroke(p, part, 7, 4, QColor(0x3D, 0xAE, 0x3A, 200)); }},
        // The knob's focus ring, as the knob lays it down.
        {"focus ring", [&](QPainter& p) {
             const QRectF sq(20.25, 3.5, 96.5, 96.5);
             LaidDown::paint(p, sq, LaidDown::keyOf(QByteArrayLiteral("test ring")), [&sq](QPainter& q) {
                 q.setBrush(Qt::NoBrush);
                 q.setPen(QPen(QColor(255, 255, 255, 115), 1.5));
                 q.drawEllipse(sq.adjusted(2.5, 2.5, -2.5, -2.5));
             });
         }, true},
        // The knob's armed ring as it fades: the picture laid down faded.
        {"faded ring", [&](QPainter& p) {
             const QRectF sq(20.25, 3.5, 96.5, 96.5);
             LaidDown::paintFaded(p, sq, LaidDown::keyOf(QByteArrayLiteral("test faded ring")), 0.45, [&sq](QPainter& q) {
                 q.setBrush(Qt::NoBrush);
                 q.setPen(QPen(QColor(0x1F, 0x7A, 0x55), 2));
                 q.drawEllipse(sq.adjusted(2, 2, -2, -2));
             });
         }},
    };
    const Scene scenes[] = {{}, {QPointF(13, 5)}, {QPointF(0.5, 0.25)}, {{}, true}, {{}, false, 2}};
    for (const auto& f : faces)
        for (const Scene& s : scenes) {
            SCOPED_TRACE(std::string(f.name) + " shifted " + std::to_string(s.shift.x()) + (s.clipped ? " clipped" : "")
                         + " ratio " + std::to_string(s.ratio));
            const QImage strokes = drawn(s, f.face, false);
            const QImage first = drawn(s, f.face, true);
            const QImage again = drawn(s, f.face, true);
            EXPECT_NE(strokes, drawn(s, [](QPainter&) {}, false)) << "the face drew something";
            EXPECT_EQ(first, again) << "the picture made once is laid down the same each time";
            int off = 0;
            // Rounding apart: a face blended once as a picture may land a
            // shade off where its fill and rim overlap.
            EXPECT_LE(tolvane::test::worstChannel(strokes, first, &off), 3);
            if (f.single)
                EXPECT_EQ(strokes, first) << "a single stroke blends once either way";
        }
}

// The well's glow pulses by its shade: its one picture laid down faded lands
// as the stroke drawn in that frame's shade would, in every scene and shade.
TEST(GlassPicturesTest, AStrokeLaidDownFadedLooksAsStrokedInItsShade)
{
    const QRectF part(10.5, 8.5, 179, 69.25);
    const QColor green(0x3D, 0xAE, 0x3A);
    const Scene scenes[] = {{}, {QPointF(13, 5)}, {QPointF(0.5, 0.25)}, {{}, true}, {{}, false, 2}};
    for (const double shade : {0.15, 0.2731, 0.35, 0.4999, 0.55})
        for (const Scene& s : scenes) {
            SCOPED_TRACE("shade " + std::to_string(shade) + " shifted " + std::to_string(s.shift.x())
                         + (s.clipped ? " clipped" : "") + " ratio " + std::to_string(s.ratio));
            QColor inShade = green;
            inShade.setAlphaF(float(shade));
            const QImage stroked = drawn(s, [&](QPainter& p) { Glass::insideStroke(p, part, 12, 1.5, inShade); }, false);
            const QImage faded = drawn(s, [&](QPainter& p) { Glass::insideStrokeFaded(p, part, 12, 1.5, green, shade); }, true);
            EXPECT_NE(stroked, ground()) << "the stroke drew something";
            int off = 0;
            // Faded as a picture, a pixel of the stroke's edge rounds its
            // shade once more: two steps of a channel apart at most.
            EXPECT_LE(tolvane::test::worstChannel(stroked, faded, &off), 2);
            EXPECT_EQ(off, 0);
        }
}

// A picture stands only for the drawing it was made of: a face of another
// ink, radius, width or place draws itself, not the one drawn before it.
TEST(GlassPicturesTest, APictureIsNotLaidDownForAnotherFace)
{
    const QRectF r(10, 8, 180, 70);
    const struct {
        const char* name;
        std::function<void(QPainter&)> before, after;
    } cases[] = {
        {"ink", [&](QPainter& p) { Glass::insideStroke(p, r, 8, 1.5, QColor(255, 0, 0)); },
         [&](QPainter& p) { Glass::insideStroke(p, r, 8, 1.5, QColor(0, 255, 0)); }},
        {"gradient", [&](QPainter& p) { Glass::insideStroke(p, r, 8, 1.5, Glass::rim(r, 0.14, 0.35)); },
         [&](QPainter& p) { Glass::insideStroke(p, r, 8, 1.5, Glass::rim(r, 0.9, 0.1)); }},
        {"radius", [&](QPainter& p) { Glass::recessFace(p, r, 8); }, [&](QPainter& p) { Glass::recessFace(p, r, 30); }},
        {"width", [&](QPainter& p) { Glass::insideStroke(p, r, 8, 1, Qt::white); },
         [&](QPainter& p) { Glass::insideStroke(p, r, 8, 6, Qt::white); }},
        {"kind", [&](QPainter& p) { Glass::recessFace(p, r, 8); }, [&](QPainter& p) { Glass::panelFace(p, r, 8); }},
        {"place", [&](QPainter& p) { Glass::recessFace(p, r, 8); },
         [&](QPainter& p) { Glass::recessFace(p, r.translated(20, 10), 8); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)drawn({}, c.before, true);
        const QImage laid = drawn({}, c.after, true);
        int off = 0;
        EXPECT_LE(tolvane::test::worstChannel(drawn({}, c.after, false), laid, &off), 3);
    }
}

// A repaint of a few separate spots (a widget partly covered) hands Qt's
// raster engine a clip of several rectangles, under which it slices an
// image's blend across Qt's global pool and waits for it; the workers'
// picture scaling shares that pool. A picture laid down there lands pixel
// for pixel as one drawImage does, by the painting thread alone.
TEST(GlassPicturesTest, APictureUnderSeveralSpotsLandsAsOneDrawAndNeverWaitsOnQtsPool)
{
    QImage picture(360, 360, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 5) % 256, (y * 3) % 256, (x ^ y) % 256, (x + 2 * y) % 256));
    // A knob's worth of picture that lands inside one of the spots alone.
    const QImage small = picture.copy(0, 0, 120, 140);
    const QRegion spots = QRegion(10, 12, 150, 300) + QRegion(200, 40, 150, 330) + QRegion(60, 340, 260, 50);
    // The knob's painter asks for smooth scaling, which a picture moved by
    // whole pixels never needs.
    const auto laid = [&](bool split, QPointF at, const QImage& image, bool smooth = false) {
        QImage target = ground().scaled(420, 420);
        target.paintEngine()->setSystemClip(spots);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.translate(3, 4);
        if (split)
            LaidDown::drawPicture(p, at, image);
        else
            p.drawImage(at, image);
        p.end();
        return target;
    };
    for (const QPointF at : {QPointF(0, 0), QPointF(7, 9), QPointF(12.4, 3.6), QPointF(-20.5, 30.5)})
        EXPECT_TRUE(laid(true, at, picture) == laid(false, at, picture)) << at.x() << "," << at.y();
    for (const QPointF at : {QPointF(20, 20), QPointF(150, 60), QPointF(400, 400), QPointF(20.5, 19.75)})
        for (const bool smooth : {false, true})
            EXPECT_TRUE(laid(true, at, small, smooth) == laid(false, at, small, smooth))
                << "one spot " << at.x() << "," << at.y() << (smooth ? " smooth" : "");

    QImage several, inOne;
    EXPECT_TRUE(tolvane::test::paintsWithoutQtsPool([&] { several = laid(true, QPointF(5, 6), picture); }));
    EXPECT_TRUE(tolvane::test::paintsWithoutQtsPool([&] { inOne = laid(true, QPointF(20, 20), small, true); }))
        << "a picture inside one spot of several waited for Qt's pool";
    EXPECT_TRUE(several == laid(false, QPointF(5, 6), picture));
    EXPECT_TRUE(inOne == laid(false, QPointF(20, 20), small, true));
}

// A lane lays its glass down inside its rounded bay, and a pill inside its
// outline: under such a clip Qt's engine slices a picture's blend across its
// global pool and waits for it. Laid down a band of rows at a time, the
// picture lands pixel for pixel as one drawImage does, by the painting
// thread alone: at whole and part-pixel places, in one spot of a repaint of
// several, and under a clip that leaves part of the picture out.
TEST(GlassPicturesTest, APictureUnderARoundedClipLandsAsOneDrawAndNeverWaitsOnQtsPool)
{
    QImage picture(300, 140, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor((x * 5) % 256, (y * 3) % 256, (x ^ y) % 256, (x + 2 * y) % 256));
    struct Case {
        const char* name;
        QPainterPath clip;
        QPointF at;
        QRegion spots;
    };
    const auto rounded = [](const QRectF& r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    QPainterPath pill = rounded(QRectF(40.5, 20, 120, 42), 8);
    const Case cases[] = {
        {"lane bay", rounded(QRectF(10, 10, 300, 140), 10), QPointF(10, 10), {}},
        {"bay at half pixels", rounded(QRectF(10.5, 10.5, 299, 139), 12), QPointF(10.5, 10.5), {}},
        {"pill", pill, QPointF(40.5, 20), {}},
        {"bay cutting the picture", rounded(QRectF(60, 30, 120, 200), 10), QPointF(10, 10), {}},
        {"one spot of several", rounded(QRectF(10, 10, 300, 140), 10), QPointF(10, 10),
         QRegion(0, 0, 200, 400) + QRegion(250, 0, 100, 60)},
    };
    const auto laid = [&](const Case& c, bool split) {
        QImage target = ground().scaled(420, 420);
        if (!c.spots.isEmpty())
            target.paintEngine()->setSystemClip(c.spots);
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(3, 4);
        p.setClipPath(c.clip);
        if (split)
            LaidDown::drawPicture(p, c.at, picture);
        else
            p.drawImage(c.at, picture);
        p.end();
        return target;
    };

    std::vector<QImage> images;
    EXPECT_TRUE(tolvane::test::paintsWithoutQtsPool([&] {
        for (const Case& c : cases)
            images.push_back(laid(c, true));
    })) << "a picture under a rounded clip waited for Qt's pool";
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(images[i] == laid(cases[i], false)) << cases[i].name;
}
