/*
 * Paints the deck header's instruments with QPainter: the LCD strip, engine pills, card column,
 * status column and progress seam. The painters are free functions that take a rectangle and a
 * column or line of values and keep no state between calls, apart from the strip's still
 * background, which goes through QPixmapCache. Text is measured against the painter's own device,
 * and the shared helpers either shrink a font until the words fit or cut the tail. Two functions
 * answer layout questions without painting, lcdStripBoxes and plainChipWhole; they repeat the
 * painters' fonts and insets through common helpers, so a change to one side has to reach the
 * other.
 */
#include "ui/instruments/HeaderPainters.h"

#include "app/shell/Tuning.h"
#include "look/Glass.h"
#include "ui/instruments/DeckInks.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace tolvane::ui::instruments {

using app::deck::Tint;
using app::deck::TintToken;

namespace {

// Takes the colour as 0xRRGGBB: 0x73C571 gives red 115, green 197, blue 113. Bits above the lowest
// 24 are masked off, so opacity comes from the second argument alone.
QColor hex(quint32 rgb, double alpha = 1.0)
{
    QColor c(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    c.setAlphaF(float(alpha));
    return c;
}
// Replaces the alpha and does not scale it. A caller that wants to dim a tint which may already be
// translucent multiplies by the tint's own alphaF() first, as the engine pills do.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
QColor token(TintToken t, double alpha = 1.0) { return tintColor(Tint::of(t).withOpacity(alpha)); }

const QString medium = QStringLiteral("Archivo-Medium");
const QString thin = QStringLiteral("Archivo-Thin");
const QString light = QStringLiteral("Archivo-Light");
const QString regular = QStringLiteral("Archivo-Regular");
const QString plexSemi = QStringLiteral("IBMPlexMono-SemiBold");

// A pen is centred on its path, so insetting by half its width puts the stroke's outer edge
// exactly on r. A 1-point pen moves in 0.5 on each side.
QRectF insideRect(const QRectF& r, double width) { return r.adjusted(width / 2, width / 2, -width / 2, -width / 2); }

// One line of text, drawn with its left edge at x and its baseline at y,
// cut at the tail to fit `room`; returns the width drawn.
double drawRun(QPainter& p, const QFont& font, const QColor& color, const QString& text, double x, double baseline,
               double room)
{
    // Callers pass what is left of their row as room, which reaches zero or less once earlier runs
    // have filled it. Returning 0 then keeps their x where it was.
    if (room <= 0 || text.isEmpty())
        return 0;
    const QFontMetricsF fm(font, p.device());
    QString shown = text;
    if (fm.horizontalAdvance(shown) > room)
        shown = fm.elidedText(text, Qt::ElideRight, room);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, baseline), shown);
    // Measures the text as cut, not as given, since callers add this to x to place the next run.
    return fm.horizontalAdvance(shown);
}

// A font that shrinks, down to `minimum` of its size, until text fits `room`.
QFont fitted(const QString& face, double points, bool mono, double tracking, const QString& text, double room,
             const QPaintDevice* device, double minimum = 0.7)
{
    QFont font = deckFont(face, points, mono, tracking, device);
    // Tries seven sizes, 1.0 down to 0.7 in steps of 0.05 with the default minimum. Repeated
    // subtraction in floating point can land a hair under 0.7, and the 1e-9 keeps that last step
    // in the loop.
    for (double scale = 1.0; scale >= minimum - 1e-9; scale -= 0.05) {
        font = deckFont(face, points * scale, mono, tracking, device);
        if (QFontMetricsF(font, device).horizontalAdvance(text) <= room)
            return font;
    }
    // Nothing fitted, so the text is still wider than room at this size. The caller has to cut it,
    // which drawRun does.
    return deckFont(face, points * minimum, mono, tracking, device);
}

// The size is fixed and only the frame's centre matters, so a frame of another height moves the
// card but never scales it.
void sdCardGlyph(QPainter& p, const QRectF& frame, const QColor& color)
{
    // A card 17 × 22 pt with its top-right corner cut, centred in the frame.
    const QSizeF size(17, 22);
    const QRectF r(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
    const double cut = 6;
    QPainterPath path;
    path.moveTo(r.left() + 2, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - 2);
    path.quadTo(r.right(), r.bottom(), r.right() - 2, r.bottom());
    path.lineTo(r.left() + 2, r.bottom());
    path.quadTo(r.left(), r.bottom(), r.left(), r.bottom() - 2);
    path.lineTo(r.left(), r.top() + 2);
    path.quadTo(r.left(), r.top(), r.left() + 2, r.top());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The contacts.
    for (int i = 0; i < 4; ++i) {
        // The contacts stand at 3.5, 6.3, 9.1 and 11.9 of the card's 17 points. The last is
        // already under the cut corner, which starts at 11, but the slant is only 0.9 down there
        // and the contacts begin at 3.5.
        const double x = r.left() + 3.5 + i * 2.8;
        p.drawLine(QPointF(x, r.top() + 3.5), QPointF(x, r.top() + 7.5));
    }
    p.restore();
}

// Has to be given the same frame as sdCardGlyph, because both derive the card from the frame's
// centre; with another frame the mark would slide off the card.
void emblemMark(QPainter& p, const QRectF& frame, const QString& emblem, const QColor& color)
{
    // On the lower part of the card glyph (17 × 22 pt, centred): what the
    // card holds. Video: a play mark; cinema: a film frame; photo: a lens;
    // mixed: both; an empty card: nothing.
    if (emblem.isEmpty() || emblem == QLatin1String("empty"))
        return;
    const QRectF card(frame.center() - QPointF(8.5, 11), QSizeF(17, 22));
    // An 11 × 9 area with 3 points left free at the sides and below. It starts 10 down, clear of
    // the contacts, which end at 7.5.
    const QRectF field(card.left() + 3, card.top() + 10, 11, 9);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.2));
    p.setBrush(Qt::NoBrush);
    const auto play = [&](const QRectF& r) {
        QPainterPath tri;
        tri.moveTo(r.left() + r.width() * 0.25, r.top());
        tri.lineTo(r.right(), r.center().y());
        tri.lineTo(r.left() + r.width() * 0.25, r.bottom());
        tri.closeSubpath();
        p.fillPath(tri, color);
    };
    if (emblem == QLatin1String("cinema")) {
        p.drawRect(field.adjusted(0.5, 0.5, -0.5, -0.5));
        // Two rows of three perforations at 2, 5.5 and 9 points; the last ends at 10.4, inside the
        // 11-point field.
        for (int i = 0; i < 3; ++i) {
            const double x = field.left() + 2 + i * 3.5;
            p.fillRect(QRectF(x, field.top() + 1.5, 1.4, 1.4), color);
            p.fillRect(QRectF(x, field.bottom() - 2.9, 1.4, 1.4), color);
        }
    } else if (emblem == QLatin1String("photo")) {
        p.drawEllipse(field.center(), 3.4, 3.4);
        p.fillRect(QRectF(field.center().x() - 0.8, field.center().y() - 0.8, 1.6, 1.6), color);
    } else if (emblem == QLatin1String("mixed")) {
        // The play mark takes the left 5 points and the circle the right 5, leaving a 1-point gap
        // in the 11-point field.
        play(QRectF(field.left(), field.top() + 1, 5, 7));
        p.drawEllipse(QPointF(field.right() - 2.5, field.center().y()), 2.5, 2.5);
    } else if (emblem == QLatin1String("gopro")) {
        p.drawRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 1.5, 1.5);
        p.drawEllipse(QPointF(field.right() - 3.2, field.center().y()), 2.2, 2.2);
    } else if (emblem == QLatin1String("avchd")) {
        p.drawRect(QRectF(field.left(), field.top() + 1.5, 7, 6));
        QPainterPath tri;
        tri.moveTo(field.left() + 7, field.center().y());
        tri.lineTo(field.right(), field.top() + 1.5);
        tri.lineTo(field.right(), field.bottom() - 1.5);
        tri.closeSubpath();
        p.fillPath(tri, color);
    } else {
        // Any emblem not named above also ends here, so an unknown word shows a play mark and not
        // a bare card.
        play(field.adjusted(1.5, 0.5, -1.5, -0.5));
    }
    p.restore();
}

// Paints once into a pixmap and reuses it from QPixmapCache. A hit skips paint altogether, so key
// has to name everything the picture depends on besides its size and pixel ratio. The paint
// callback gets a rectangle at the origin, not r, and must draw relative to that.
template <class Paint>
void drawCached(QPainter& p, const QRectF& r, const QString& key, Paint&& paint)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The cache is shared by the whole application, hence the prefixed keys callers pass. Sizes
    // enter as whole points, so 300.2 and 300.4 wide use the same image.
    const QString full = key + QStringLiteral("|%1x%2@%3").arg(qRound(r.width())).arg(qRound(r.height())).arg(dpr);
    QPixmap pixmap;
    if (!QPixmapCache::find(full, &pixmap)) {
        pixmap = QPixmap((r.size() * dpr).toSize());
        // Set before the painter opens, so paint works in points while the pixmap holds device
        // pixels: 100 points at ratio 2 are 200 pixels.
        pixmap.setDevicePixelRatio(dpr);
        // A new pixmap's contents are undefined; without this, places the callback leaves bare
        // would show garbage.
        pixmap.fill(Qt::transparent);
        QPainter pp(&pixmap);
        pp.setRenderHint(QPainter::Antialiasing);
        paint(pp, QRectF(QPointF(), r.size()));
        // The painter must let go of the pixmap before it is copied into the cache.
        pp.end();
        QPixmapCache::insert(full, pixmap);
    }
    p.drawPixmap(r.topLeft(), pixmap);
}

} // namespace

void paintGlow(QPainter& p, const QRectF& r, double radius, const QColor& color, double blur, double width)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const int steps = std::max(1, int(std::ceil(blur)));
    for (int i = steps; i >= 0; --i) {
        const double spread = double(i);
        // Dividing by blur + 1 keeps the factor above zero for the widest stroke when blur is
        // positive, since ceil(blur) is always less than blur + 1.
        const double fall = 1.0 - spread / (blur + 1.0);
        QColor c = color;
        c.setAlphaF(float(color.alphaF() * fall * fall * 0.5));
        p.setPen(QPen(c, width + spread));
        p.drawRoundedRect(r, radius, radius);
    }
    p.restore();
}

// Reads the tuned value only while tuning is live, and a fixed 0.17 otherwise. The strip puts the
// result in its cache key, so a new value leads to a new background.
double lcdShade()
{
    const app::Tuning& tuning = app::Tuning::shared();
    return tuning.live() ? tuning.value(app::Tuning::stripShade) : 0.17;
}

void paintLcdField(QPainter& p, const QRectF& r, double shade)
{
    const QColor grey = hex(0x7C7C7B);
    p.fillRect(r, grey);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, withAlpha(grey, 0.92));
    g.setColorAt(1, grey);
    p.fillRect(r, g);
    look::surfaceShade(p, r, shade);
}

// The one place that fixes where the window's black body lies, used for painting it and for
// placing the words. It insets 16 at the sides, 7 above and 5 below: a strip 60 high gives a body
// from 7 to 55. The height stops at zero for a strip lower than 12.
QRectF readoutWindowBody(const QRectF& r)
{
    const QRectF inner = r.adjusted(16, 0, -16, 0);
    return QRectF(inner.left(), inner.top() + 7, inner.width(), std::max(inner.height() - 12, 0.0));
}

void paintReadoutWindow(QPainter& p, const QRectF& r)
{
    const QRectF inner = r.adjusted(16, 0, -16, 0);
    // The highlight at the foot of the body is 14 narrower than the body, so at this width or less
    // it would have no positive length.
    if (inner.width() <= 14)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glass lip: a dark hairline over a light one, two ticks at its ends.
    const QRectF lip = inner.adjusted(6, 0, -6, 0);
    QLinearGradient dark(lip.topLeft(), lip.topRight());
    dark.setColorAt(0, withAlpha(Qt::black, 0));
    dark.setColorAt(0.06, Qt::black);
    dark.setColorAt(0.94, Qt::black);
    dark.setColorAt(1, withAlpha(Qt::black, 0));
    p.fillRect(QRectF(lip.left(), lip.top(), lip.width(), 1), dark);
    QLinearGradient bright(lip.topLeft(), lip.topRight());
    bright.setColorAt(0, withAlpha(Qt::white, 0));
    bright.setColorAt(0.18, withAlpha(Qt::white, 0.13));
    bright.setColorAt(0.5, withAlpha(Qt::white, 0.16));
    bright.setColorAt(0.82, withAlpha(Qt::white, 0.13));
    bright.setColorAt(1, withAlpha(Qt::white, 0));
    p.fillRect(QRectF(lip.left(), lip.top() + 1, lip.width(), 1), bright);
    p.fillRect(QRectF(lip.left() + 6, lip.top(), 1, 6), withAlpha(Qt::white, 0.18));
    p.fillRect(QRectF(lip.right() - 7, lip.top(), 1, 6), withAlpha(Qt::white, 0.18));
    // The body.
    const QRectF body = readoutWindowBody(r);
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, hex(0x020202));
    fill.setColorAt(1, hex(0x060606));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(body, 7, 7);
    // The inner rim: a shadow falling in from the top edge, softened by
    // stacking a few widths.
    QLinearGradient rim(body.topLeft(), body.bottomLeft());
    rim.setColorAt(0, withAlpha(Qt::black, 0.95));
    rim.setColorAt(0.45, withAlpha(Qt::black, 0));
    rim.setColorAt(1, withAlpha(Qt::black, 0));
    p.setBrush(Qt::NoBrush);
    // The three pens have their outer edges on the body's edge and reach inwards by different
    // amounts, so the shadow is densest at the rim. Their opacities, 0.2, 0.6 and 0.2, add up to
    // 1. Comparing w with 2.5 is exact because both are the same literal.
    for (double w : {3.7, 2.5, 1.3}) {
        QPen pen(QBrush(rim), w);
        pen.setMiterLimit(10);
        p.setOpacity(w == 2.5 ? 0.6 : 0.2);
        p.setPen(pen);
        p.drawRoundedRect(insideRect(body, w), 7, 7);
    }
    // The rim loop leaves the painter at 0.2, which would all but hide the light hairlines that
    // follow.
    p.setOpacity(1);
    p.setPen(QPen(withAlpha(Qt::white, 0.055), 1));
    p.drawRoundedRect(insideRect(body, 1), 7, 7);
    p.fillRect(QRectF(body.left() + 7, body.bottom() - 1, body.width() - 14, 1), withAlpha(Qt::white, 0.06));
    p.restore();
}

// The word's advance with 14 points on either side, plus 1 for the dividing hairline. It must use
// the same font and gaps as paintMemoraEngraving, or the strip's words would start too near the
// line or too far from it.
double memoraEngravingWidth(const QPaintDevice* device)
{
    const QFont font = deckFont(medium, 10, false, 3.5, device);
    return QFontMetricsF(font, device).horizontalAdvance(QStringLiteral("MEMORA")) + 28 + 1;
}

void paintMemoraEngraving(QPainter& p, const QRectF& r)
{
    p.save();
    const QFont font = deckFont(medium, 10, false, 3.5, p.device());
    const QFontMetricsF fm(font, p.device());
    // Centres the box from ascent to descent, not the letters alone. With ascent 10 and descent 3
    // the baseline lies 3.5 below the centre.
    const double baseline = r.center().y() + (fm.ascent() - fm.descent()) / 2;
    const double x = r.left() + 14;
    p.setFont(font);
    // The dark copy a point above and the faint light one a point below make the word look cut in.
    // The grey face comes last so that it covers both where they overlap.
    p.setPen(withAlpha(Qt::black, 0.9));
    p.drawText(QPointF(x, baseline - 1), QStringLiteral("MEMORA"));
    p.setPen(withAlpha(Qt::white, 0.05));
    p.drawText(QPointF(x, baseline + 1), QStringLiteral("MEMORA"));
    p.setPen(hex(0x77777A));
    p.drawText(QPointF(x, baseline), QStringLiteral("MEMORA"));
    p.fillRect(QRectF(x + fm.horizontalAdvance(QStringLiteral("MEMORA")) + 14, r.top(), 1, r.height()),
               withAlpha(Qt::white, 0.07));
    p.restore();
}

namespace {
// The strip's row of words: where it starts and ends, and the room of its
// left and right phrases.
struct StripRow {
    double left, right, leftRoom, rightRoom;
};
// The left phrase is served first, up to S, and the right one gets what remains after a 16-point
// gap, also up to S. In a row 500 wide with S at 300, the left has 300 and the right 184. The
// rooms never go below zero in a narrow strip.
StripRow stripRow(const QRectF& field, double stripWidth, double engraving)
{
    const double S = app::deck::HeaderGeometry::stripBoxWidth(stripWidth);
    StripRow row;
    row.left = field.left() + engraving + 16;
    row.right = field.right() - 16;
    row.leftRoom = std::min(S, std::max(row.right - row.left, 0.0));
    row.rightRoom = std::min(S, std::max(row.right - (row.left + row.leftRoom + 16), 0.0));
    return row;
}
} // namespace

// Gives the areas of the left and right phrases without painting. The insets, engraving width,
// font and stripRow call match paintLcdStrip, so the boxes land on its words. With no line the
// boxes span the whole rooms; with one they shrink to the words.
LcdStripBoxes lcdStripBoxes(const QRectF& strip, const QPaintDevice* device, const app::deck::StripLine* line)
{
    const QRectF field = readoutWindowBody(strip).adjusted(3, 3, -3, -3);
    const StripRow row = stripRow(field, strip.width(), memoraEngravingWidth(device));
    double leftWidth = row.leftRoom, rightWidth = row.rightRoom;
    if (line) {
        const QFontMetricsF fm(deckFont(plexSemi, 13, true, 0.6, device), device);
        auto width = [&fm](const std::vector<app::deck::StripRun>& runs) {
            double total = 0;
            for (const app::deck::StripRun& run : runs)
                total += fm.horizontalAdvance(run.text);
            return total;
        };
        // Words wider than their room are cut when painted, so the box must not grow past the room
        // either.
        leftWidth = std::min(leftWidth, width(line->left));
        rightWidth = std::min(rightWidth, width(line->right));
    }
    // A few points either side for the glyphs' antialiased edges.
    constexpr double edge = 4;
    return {QRectF(row.left - edge, field.top(), leftWidth + 2 * edge, field.height()),
            QRectF(row.right - rightWidth - edge, field.top(), rightWidth + 2 * edge, field.height())};
}

void paintLcdStrip(QPainter& p, const QRectF& strip, const app::deck::StripLine& line, bool headLit,
                   const StripFade& fade)
{
    const double shade = lcdShade();
    // Only the window and the grey field are cached, since they depend on nothing but size and
    // shade. The engraving and the words are drawn afresh on each call because blink, fades and
    // text change.
    drawCached(p, strip, QStringLiteral("tolvane.lcdstrip|%1").arg(shade), [shade](QPainter& pp, const QRectF& r) {
        paintReadoutWindow(pp, r);
        const QRectF body = readoutWindowBody(r);
        QPainterPath clip;
        // The field lies 3 points inside the body and has square corners of its own; the clip
        // rounds them to follow the window.
        clip.addRoundedRect(body.adjusted(3, 3, -3, -3), 5, 5);
        pp.save();
        pp.setClipPath(clip);
        paintLcdField(pp, body.adjusted(3, 3, -3, -3), shade);
        pp.restore();
    });
    const QRectF body = readoutWindowBody(strip);
    const QRectF field = body.adjusted(3, 3, -3, -3);
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    const double engraving = memoraEngravingWidth(p.device());
    paintMemoraEngraving(p, QRectF(field.left(), field.top(), engraving, field.height()));
    const QFont font = deckFont(plexSemi, 13, true, 0.6, p.device());
    const QFontMetricsF fm(font, p.device());
    const double baseline = field.center().y() + (fm.ascent() - fm.descent()) / 2;
    const StripRow row = stripRow(field, strip.width(), engraving);
    const double rowLeft = row.left, rowRight = row.right, leftRoom = row.leftRoom, rightRoom = row.rightRoom;
    double x = rowLeft;
    // A notice taken down leaves over the words that come back.
    if (fade.leavingOpacity > 0) {
        for (const app::deck::StripRun& run : fade.leaving) {
            QColor c = tintColor(run.ink);
            c.setAlphaF(float(c.alphaF() * std::clamp(fade.leavingOpacity, 0.0, 1.0)));
            // The room is measured from the moving x to the end of the left phrase's space, so the
            // runs share one limit and the overflow is cut at the tail.
            x += drawRun(p, font, c, run.text, x, baseline, rowLeft + leftRoom - x);
        }
        // Back to the start: the words of the line lie over the leaving notice at the same place,
        // not after it.
        x = rowLeft;
    }
    for (const app::deck::StripRun& run : line.left) {
        QColor c = tintColor(run.ink);
        // Sets the dim alpha outright, in place of the tint's own. It has to come before the fade
        // below, which multiplies whatever alpha it finds.
        if (run.blinks && !headLit)
            c.setAlphaF(float(app::deck::memoraDim));
        c.setAlphaF(float(c.alphaF() * std::clamp(fade.left, 0.0, 1.0)));
        x += drawRun(p, font, c, run.text, x, baseline, rowLeft + leftRoom - x);
    }
    double total = 0;
    for (const app::deck::StripRun& run : line.right)
        total += fm.horizontalAdvance(run.text);
    // Ends the phrase at the right edge, or starts it at the left of its room when it is too wide.
    // With the edge at 600, a room of 184 and words 250 wide, x is 416 and the tail is cut at 600.
    x = rowRight - std::min(total, rightRoom);
    for (const app::deck::StripRun& run : line.right)
        x += drawRun(p, font, tintColor(run.ink), run.text, x, baseline, rowRight - x);
    p.restore();
}

void paintEnginePills(QPainter& p, const QRectF& r, const std::vector<app::deck::EnginePill>& pills)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = deckFont(regular, 13, false, 1, p.device());
    double x = r.left();
    for (const app::deck::EnginePill& pill : pills) {
        const QRectF frame(x, r.top() + (r.height() - 20) / 2, 128, 20);
        // Moves on before the empty test, so a skipped pill still takes up its 136 points and
        // those after it keep their places.
        x += 128 + 8;
        if (pill.word.isEmpty()) // a place kept for a pill drawn elsewhere
            continue;
        const QColor tint = tintColor(pill.tint);
        p.setFont(font);
        // Multiplies by the tint's own alpha, so a tint that arrives dimmed stays dimmer than the
        // others in both word and outline.
        p.setPen(withAlpha(tint, tint.alphaF() * 0.8));
        p.drawText(frame, Qt::AlignCenter, pill.word);
        p.setPen(QPen(withAlpha(tint, tint.alphaF() * 0.45), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(insideRect(frame, 1), 8, 8);
    }
    p.restore();
}

void paintCardColumn(QPainter& p, const QRectF& box, const app::deck::CardColumn& column)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont nameFont = deckFont(medium, 16, false, 1.2, p.device());
    const QFont wordFont = deckFont(medium, 13, false, 1.2, p.device());
    const QFont fileFont = deckFont(medium, 13, true, 1.2, p.device());
    const QFontMetricsF nameFm(nameFont, p.device()), wordFm(wordFont, p.device());
    struct Line {
        QString text;
        QFont font;
        QColor color;
        double height;
        double ascent;
    };
    // The name is always a line, even when empty; words and files join only when they have text,
    // and the block is then centred with whatever lines it has.
    std::vector<Line> lines{{column.name, nameFont, token(TintToken::readoutCyan), nameFm.height(), nameFm.ascent()}};
    if (!column.words.isEmpty())
        lines.push_back({column.words, wordFont, token(TintToken::ink), wordFm.height(), wordFm.ascent()});
    if (!column.files.isEmpty())
        lines.push_back({column.files, fileFont, token(TintToken::inkSoft), wordFm.height(), wordFm.ascent()});
    // Starts at minus one gap because the loop adds a gap after every line. Heights of 20 and 16
    // give -3 + 23 + 19 = 39, which is the two lines and the single gap between them.
    double textHeight = -3;
    for (const Line& l : lines)
        textHeight += l.height + 3;
    // The dividing rule is 54 high, so the row never gets lower than that; taller text stretches
    // it and the rule is centred beside it.
    const double rowHeight = std::max({textHeight, 54.0, 24.0});
    const double top = box.top() + (box.height() - rowHeight) / 2;
    const double left = box.left() + 8;
    sdCardGlyph(p, QRectF(left, top, 30, rowHeight), token(TintToken::inkSoft));
    emblemMark(p, QRectF(left, top, 30, rowHeight), column.emblem, token(TintToken::readoutCyan));
    p.fillRect(QRectF(left + 42, top + (rowHeight - 54) / 2, 1, 54), token(TintToken::inkDim, 0.5));
    // 30 for the glyph, 12 of space, the 1-point rule and 12 more.
    const double textLeft = left + 55;
    double y = top + (rowHeight - textHeight) / 2;
    for (const Line& l : lines) {
        drawRun(p, l.font, l.color, l.text, textLeft, y + l.ascent, box.right() - textLeft);
        y += l.height + 3;
    }
    p.restore();
}

namespace {

// This and chipHeadlineFont are shared by paintPlainChip and plainChipWhole, so that the test
// measures the very font that is painted.
QFont chipLineFont(const QString& text, double room, const QPaintDevice* dev)
{
    return fitted(medium, 16, true, 1.2, text, room, dev);
}

QFont chipHeadlineFont(const QString& text, double room, const QPaintDevice* dev)
{
    return fitted(light, 45, true, 1.5, text, room, dev);
}

QRectF paintPlainChip(QPainter& p, const QRectF& box, const app::deck::StatusColumn& column)
{
    const QPaintDevice* dev = p.device();
    const double room = box.width();
    const QFont lineFont = chipLineFont(column.chipLine, room, dev);
    const QFont headFont = chipHeadlineFont(column.headline, room, dev);
    const QFontMetricsF lfm(lineFont, dev), hfm(headFont, dev);
    const double lineW = std::min(lfm.horizontalAdvance(column.chipLine), room);
    const double headW = std::min(hfm.horizontalAdvance(column.headline), room);
    const double bottom = box.bottom() - 8;
    const double headBase = bottom - hfm.descent();
    const double lineBase = headBase - hfm.ascent() - 2 - lfm.descent();
    drawRun(p, lineFont, token(TintToken::ink), column.chipLine, box.right() - lineW, lineBase, room);
    drawRun(p, headFont, tintColor(column.headlineTint), column.headline, box.right() - headW, headBase, room);
    const double w = std::max(lineW, headW);
    const double top = lineBase - lfm.ascent();
    return QRectF(box.right() - w, top, w, box.bottom() - top);
}

QRectF paintBadge(QPainter& p, const QRectF& box, const app::deck::StatusColumn& column)
{
    const QPaintDevice* dev = p.device();
    const QColor green = token(TintToken::doneGreen);
    // The box less 30 for the side band, 24 of space and 20 at the right: a box 300 wide leaves
    // 226. The floor of 40 keeps a usable width for fitting in a very narrow box.
    const double room = std::max(box.width() - 30 - 24 - 20, 40.0);
    const QFont wordFont = fitted(light, 56, true, 1.5, column.word, room, dev);
    const QFontMetricsF wfm(wordFont, dev);
    // Without an under line the plain font only gives the metrics below something to measure; its
    // height is then left out of the badge.
    const QFont underFont = column.under ? fitted(medium, 13, false, 1.8, *column.under, room, dev)
                                         : deckFont(medium, 13, false, 1.8, dev);
    const QFontMetricsF ufm(underFont, dev);
    const double wordW = std::min(wfm.horizontalAdvance(column.word), room);
    const double underW = column.under ? std::min(ufm.horizontalAdvance(*column.under), room) : 0.0;
    const double contentW = std::max(wordW, underW);
    const double contentH = wfm.height() + (column.under ? 2 + ufm.height() : 0.0);
    const double w = 30 + 24 + contentW + 20;
    const double h = contentH + 16;
    const QRectF badge(box.right() - w, box.bottom() - 8 - h, w, h);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn before the clip is set, which would otherwise cut off the part of the glow outside the
    // badge.
    paintGlow(p, badge, 8, withAlpha(green, 0.55), 7, 2);
    QPainterPath shape;
    shape.addRoundedRect(badge, 8, 8);
    p.setClipPath(shape);
    p.fillRect(badge, withAlpha(green, 0.05));
    const QRectF side(badge.left(), badge.top(), 30, badge.height());
    p.fillRect(side, green);
    // The side word, turned to read upwards.
    {
        const QFont sideFont = deckFont(medium, 13, false, 2, dev);
        const QFontMetricsF sfm(sideFont, dev);
        p.save();
        // The origin moves to the band's centre before the turn, so the word can be centred around
        // zero. After the turn, x runs up the band and y across it.
        p.translate(side.center());
        p.rotate(-90);
        p.setFont(sideFont);
        p.setPen(token(TintToken::fillInk));
        const double sw = sfm.horizontalAdvance(column.side);
        p.drawText(QPointF(-sw / 2, (sfm.ascent() - sfm.descent()) / 2), column.side);
        p.restore();
    }
    const double right = badge.right() - 20;
    double y = badge.top() + 8;
    // The word filled top to bottom from a lighter green.
    {
        // The word is drawn as a path so that a gradient can fill it. That bypasses drawRun, so
        // the cutting to room is repeated here.
        QPainterPath text;
        const double x = right - wordW;
        QString shown = column.word;
        if (wfm.horizontalAdvance(shown) > room)
            shown = wfm.elidedText(shown, Qt::ElideRight, room);
        text.addText(QPointF(x, y + wfm.ascent()), wordFont, shown);
        QLinearGradient fill(QPointF(0, y), QPointF(0, y + wfm.height()));
        fill.setColorAt(0, hex(0x73C571));
        fill.setColorAt(1, green);
        p.fillPath(text, fill);
        y += wfm.height() + 2;
    }
    if (column.under)
        drawRun(p, underFont, green, *column.under, right - underW, y + ufm.ascent(), room);
    // The outline is drawn unclipped, so its antialiased outer edge is not trimmed by the badge's
    // own shape.
    p.setClipping(false);
    p.setPen(QPen(withAlpha(green, 0.85), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(insideRect(badge, 1), 8, 8);
    p.restore();
    return QRectF(badge.left(), badge.top(), badge.width(), box.bottom() - badge.top());
}

} // namespace

// True when both lines fit at some size the shrinking allows, so that neither is cut; the headline
// may go from 45 down to 31.5 points. It answers for paintPlainChip only when room is the width of
// the box that will be painted.
bool plainChipWhole(const app::deck::StatusColumn& column, double room, const QPaintDevice* device)
{
    return QFontMetricsF(chipLineFont(column.chipLine, room, device), device).horizontalAdvance(column.chipLine) <= room
           && QFontMetricsF(chipHeadlineFont(column.headline, room, device), device).horizontalAdvance(column.headline)
                  <= room;
}

// Returns the area of a chip or badge. For an empty column and for the large figure with its small
// lines it returns a null rectangle, so callers must allow for that.
QRectF paintStatusColumn(QPainter& p, const QRectF& box, const app::deck::StatusColumn& column)
{
    using K = app::deck::StatusColumn::Kind;
    if (column.kind == K::empty)
        return {};
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF chip;
    if (column.kind == K::plainChip) {
        chip = paintPlainChip(p, box, column);
    } else if (column.kind == K::badge) {
        chip = paintBadge(p, box, column);
    } else {
        const QPaintDevice* dev = p.device();
        const QFont bigFont = deckFont(thin, 84, true, 1, dev);
        const QFontMetricsF bfm(bigFont, dev);
        const double baseline = box.bottom() - bfm.descent();
        double bigLeft = box.right();
        if (column.calculating) {
            const QFont calc = deckFont(thin, 13, true, 2, dev);
            const QFontMetricsF cfm(calc, dev);
            // Held as wide as the count-down's "0", so the small lines stay put.
            const double w = std::max(cfm.horizontalAdvance(column.big), bfm.horizontalAdvance(QStringLiteral("0")));
            bigLeft = box.right() + 4 - w;
            // The word is right-aligned by its own width, while bigLeft uses the held width. The
            // small lines therefore keep their distance even when the word is narrower than the
            // "0".
            drawRun(p, calc, tintColor(column.bigTint), column.big, box.right() + 4 - cfm.horizontalAdvance(column.big),
                    baseline, w);
        } else if (!column.big.isEmpty()) {
            const double w = bfm.horizontalAdvance(column.big);
            bigLeft = box.right() + 4 - w;
            // The extra point is slack, so a figure measured at exactly its own width is not cut.
            drawRun(p, bigFont, tintColor(column.bigTint), column.big, bigLeft, baseline, w + 1);
        }
        const QFont small = deckFont(medium, 13, true, 1.2, dev);
        const QFontMetricsF sfm(small, dev);
        const double right = column.big.isEmpty() ? box.right() : bigLeft - 20;
        const double room = std::max(right - box.left(), 0.0);
        double y = baseline;
        // Goes from the last line to the first, because the last one shares the big figure's
        // baseline and the others stack upwards from it.
        for (auto it = column.lines.rbegin(); it != column.lines.rend(); ++it) {
            const double w = std::min(sfm.horizontalAdvance(it->text), room);
            drawRun(p, small, tintColor(it->tint), it->text, right - w, y, room);
            y -= sfm.height() + 4;
        }
    }
    p.restore();
    return chip;
}

// Rows take precedence: the flash shows only when there are none. In a row, run and lane are
// fractions of the full width, so a lane of 0.5 in a seam 400 wide covers 200. The order is grey
// track, deep green run, bright lane, each over the one before.
void paintProgressSeam(QPainter& p, const QRectF& r, const std::vector<app::deck::SeamRow>& rows, double flash)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor green = token(TintToken::doneGreen);
    if (!rows.empty()) {
        const auto bands = app::deck::seamBands(r.height(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const QRectF row(r.left(), r.top() + bands[i].top, r.width(), bands[i].height);
            p.fillRect(row, hex(0x3A3A3A));
            p.fillRect(QRectF(row.left(), row.top(), row.width() * rows[i].run, row.height()), token(TintToken::deepGreen));
            const QRectF lane(row.left(), row.top(), row.width() * rows[i].lane, row.height());
            // A glow around a lane of no width would still stroke a visible line at the left edge,
            // so a row with nothing done skips it.
            if (lane.width() > 0) {
                paintGlow(p, lane, 0, withAlpha(green, 0.6), 3, 0.5);
                p.fillRect(lane, green);
            }
        }
    } else if (flash > 0) {
        // Painter opacity dims glow and fill together, and the clamp holds it at 1 if flash goes
        // above that.
        p.setOpacity(std::clamp(flash, 0.0, 1.0));
        paintGlow(p, r, 0, withAlpha(green, 0.7), 4, 0.5);
        p.fillRect(r, green);
    }
    p.restore();
}

} // namespace tolvane::ui::instruments
