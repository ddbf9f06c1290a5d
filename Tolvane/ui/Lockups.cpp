/*
 * Builds scalable line glyphs as painter paths, paints the empty-state lockups around them and
 * recolours finished content in two inks. Both lockup painters measure their fonts first, centre
 * the resulting block in the given rectangle, then stroke a glyph path beside the text. They
 * bracket their painter changes with save and restore, and return help text from the compact form
 * but an empty string from the full one. The two-ink painter works apart from these: it renders
 * the caller's content to a layer, replaces its colours and lays the picture down through LaidDown
 * under a key.
 */
#include "ui/Lockups.h"

#include "app/lanes/SpeedDot.h"
#include "app/well/Lockups.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "look/ShippedFonts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

namespace tolvane::ui {

namespace {
// White at 30 % on the dark deck.
QColor lockupInk() { return QColor::fromRgbF(1, 1, 1, 0.3f); }
QColor dimInk() { return QColor(look::Palette::inkDim()); }

QFont titleFace()
{
    QFont f = look::bundledFont(QStringLiteral("Archivo-Thin"), 30, true);
    return f;
}

// Takes the font by value, so the caller's copy keeps its own spacing; the bay lockup relies on
// this to measure its compact word untracked.
QFont tracked(QFont f, double tracking)
{
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

// The stroke is centred on the path, so half the width falls outside the glyph's frame, and round
// caps lengthen open strokes equally: 0.75 at width 1.5.
QPen glyphPen(double width)
{
    QPen pen(lockupInk(), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    return pen;
}
} // namespace

QPainterPath sdCardGlyph(const QRectF& r)
{
    const double minX = r.left(), minY = r.top(), W = r.width(), H = r.height();
    const double maxX = r.right(), maxY = r.bottom();
    // Both cuts derive from the width alone, so the clipped corner stays at 45 degrees whatever
    // the frame's proportions. At W = 45 the clip is 11.7 each way.
    const double c = 0.09 * W, n = 0.26 * W;
    QPainterPath p;
    p.moveTo(minX + c, minY);
    p.lineTo(maxX - n, minY);
    p.lineTo(maxX, minY + n); // the card's clipped corner
    p.lineTo(maxX, maxY - c);
    p.quadTo(maxX, maxY, maxX - c, maxY);
    p.lineTo(minX + c, maxY);
    p.quadTo(minX, maxY, minX, maxY - c);
    p.lineTo(minX, minY + c);
    p.quadTo(minX, minY, minX + c, minY);
    p.closeSubpath();
    for (int i = 0; i < 5; ++i) {
        // The contacts run from 0.2 W to 0.66 W, short of the clip that starts at 0.74 W. At W =
        // 45 they stand between 9 and 29.7, and the clip begins at 33.3.
        const double x = minX + 0.2 * W + 0.46 * W * i / 4;
        p.moveTo(x, minY + 0.1 * H);
        p.lineTo(x, minY + 0.27 * H);
    }
    return p;
}

// The arrow and its head are open subpaths, so callers stroke this with no brush; a brush would
// fill the head as a triangle. The tip stops at 0.5 H, leaving a tenth of the height above the
// drive body.
QPainterPath driveDropGlyph(const QRectF& r)
{
    const double minX = r.left(), minY = r.top(), W = r.width(), H = r.height(), maxX = r.right();
    QPainterPath p;
    p.addRoundedRect(QRectF(minX, minY + 0.6 * H, W, 0.4 * H), 0.08 * H, 0.08 * H);
    const double d = 0.07 * H;
    p.addEllipse(QRectF(maxX - 0.16 * W - d / 2, (minY + 0.8 * H) - d / 2, d, d));
    const double a = 0.17 * W, midX = r.center().x();
    p.moveTo(midX, minY);
    p.lineTo(midX, minY + 0.5 * H);
    p.moveTo(midX - a, minY + 0.5 * H - a);
    p.lineTo(midX, minY + 0.5 * H);
    p.lineTo(midX + a, minY + 0.5 * H - a);
    return p;
}

QString paintDropLockup(QPainter& p, const QRectF& r, const DropLockupLook& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (look.compact) {
        const QRectF g(r.center().x() - 22.5, r.center().y() - 29, 45, 58);
        p.setPen(glyphPen(1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(sdCardGlyph(g));
        p.restore();
        return app::well::dropLockupHelp(look.title, look.nouns);
    }
    const QFont title = tracked(titleFace(), 2);
    const QFont caption = tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 2.4);
    const QFontMetricsF tm(title), cm(caption);
    const double titleW = tm.horizontalAdvance(look.title);
    // The 9 gap and 15 glyph width must match the rectangle passed to sdCardGlyph below, or the
    // row goes off centre. The 19 floor on the row height is that glyph's height.
    const double rowW = titleW + 9 + 15;
    const double rowH = std::max(tm.height(), 19.0);
    const QString words = app::well::dropCaption(look.nouns);
    const double total = rowH + 10 + cm.height();
    const double top = r.center().y() - total / 2;
    const double left = r.center().x() - rowW / 2;
    const QRectF titleBox(left, top, titleW, rowH);
    p.setFont(title);
    p.setPen(lockupInk());
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, look.title);
    if (look.glint) {
        // The glint shows only inside the letters: the band's gradient is
        // the pen the title is drawn with a second time.
        const auto band = app::well::Glint::band(titleW, *look.glint);
        // The gradient is in the painter's coordinates, hence the title's left added to the band.
        // Both end stops are transparent and extend outwards, so letters beyond the band keep
        // their first ink. The second pass needs the same font, box and alignment to land on the
        // same letters.
        QLinearGradient g(QPointF(titleBox.left() + band.x, 0), QPointF(titleBox.left() + band.x + band.width, 0));
        g.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
        g.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.95f));
        g.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.setPen(QPen(QBrush(g), 1));
        p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, look.title);
    }
    p.setPen(glyphPen(1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sdCardGlyph(QRectF(titleBox.right() + 9, titleBox.center().y() - 9.5, 15, 19)));
    p.setFont(caption);
    p.setPen(dimInk());
    p.drawText(QRectF(r.left(), top + rowH + 10, r.width(), cm.height()), Qt::AlignHCenter | Qt::AlignTop, words);
    p.restore();
    return {};
}

QString paintBayLockup(QPainter& p, const QRectF& r, const BayLockupLook& look)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont title = titleFace();
    if (look.compact) {
        const QString last = app::well::bayLastWord(look.word);
        const QFontMetricsF tm(title);
        const double w = 52 + 12 + tm.horizontalAdvance(last);
        const double left = r.center().x() - w / 2;
        p.setPen(glyphPen(1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(driveDropGlyph(QRectF(left, r.center().y() - 25, 52, 50)));
        p.setFont(title);
        p.setPen(lockupInk());
        // The 64 is the glyph's 52 plus the 12 gap. The box is wider than the space left in the
        // row, but left alignment keeps that from shifting the word.
        p.drawText(QRectF(left + 64, r.top(), w, r.height()), Qt::AlignLeft | Qt::AlignVCenter, last);
        p.restore();
        return app::well::bayLockupHelp(look.word);
    }
    const QFont word = tracked(title, 2);
    const QFont hint = tracked(look::bundledFont(QStringLiteral("Archivo-Medium"), 13), 2.4);
    const QFontMetricsF tm(word), hm(hint);
    const double wordW = tm.horizontalAdvance(look.word);
    const double rowW = wordW + 9 + 20, rowH = std::max(tm.height(), 19.0);
    // The hint takes height only when present, so a lone row is centred by itself. With a row 40
    // high, a hint 16 high and a centre at 100, top is 69 and the hint starts at 115; without the
    // hint, top is 80.
    const double total = rowH + (look.hint ? 6 + hm.height() : 0);
    const double top = r.center().y() - total / 2, left = r.center().x() - rowW / 2;
    p.setFont(word);
    p.setPen(lockupInk());
    p.drawText(QRectF(left, top, wordW, rowH), Qt::AlignLeft | Qt::AlignVCenter, look.word);
    p.setPen(glyphPen(1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(driveDropGlyph(QRectF(left + wordW + 9, top + rowH / 2 - 9.5, 20, 19)));
    if (look.hint) {
        p.setFont(hint);
        p.setPen(dimInk());
        p.drawText(QRectF(r.left(), top + rowH + 6, r.width(), hm.height()), Qt::AlignHCenter | Qt::AlignTop, *look.hint);
    }
    p.restore();
    return {};
}

void paintTwoInk(QPainter& p, const QRectF& content, double edge, const QColor& fillInk, const QColor& ink,
                 const QByteArray& key, const std::function<void(QPainter&)>& draw)
{
    if (content.width() <= 0 || content.height() <= 0)
        return;
    // The painter's x is the lane's x: the switch stays where it is in the
    // lane as the row moves.
    const double t = app::lanes::twoInkSwitch(edge, content.left(), content.width());
    // The switch and both inks join the caller's key, so a change in one of them asks for a
    // different picture. The caller's key must likewise change whenever its drawing does.
    const QByteArray full = look::LaidDown::keyOf(QByteArrayLiteral("two ink"), key, t, fillInk, ink);
    look::LaidDown::paint(p, content, full, [&](QPainter& q) {
        // The content alone on clear pixels, then its pixels filled with the
        // inks where it covers them, each keeping its own opacity.
        QImage layer = look::LaidDown::alone(q, content, draw);
        if (layer.isNull())
            return;
        {
            // This painter's block closes before the layer is drawn, so its writing is finished by
            // then. The translation lets the fills below use lane coordinates.
            QPainter l(&layer);
            l.setRenderHints(q.renderHints());
            l.translate(-content.topLeft());
            l.setCompositionMode(QPainter::CompositionMode_SourceIn);
            if (t <= 0) {
                l.fillRect(content.adjusted(-1, -1, 1, 1), ink);
            } else if (t >= 1) {
                l.fillRect(content.adjusted(-1, -1, 1, 1), fillInk);
            } else {
                // With left 100, width 200 and t 0.25 the inks meet at 150. The fills abut rather
                // than overlap because SourceIn multiplies opacities: a half-opaque ink over
                // another would leave a quarter. The extra unit outside covers partly filled edge
                // pixels, and clear pixels stay clear.
                const double at = content.left() + t * content.width();
                l.fillRect(QRectF(QPointF(content.left() - 1, content.top() - 1), QPointF(at, content.bottom() + 1)), fillInk);
                l.fillRect(QRectF(QPointF(at, content.top() - 1), QPointF(content.right() + 1, content.bottom() + 1)), ink);
            }
        }
        q.drawImage(content.topLeft(), layer);
    });
}

} // namespace tolvane::ui
