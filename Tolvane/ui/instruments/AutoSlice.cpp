/*
 * Draws a switch shaped as the bottom slice of a circle and takes clicks only inside that shape.
 * One path from DialSegment serves the fill, the hover outline and the hit test, so what is seen
 * and what can be clicked agree. A press arms the slice and a release on it runs the host's
 * action; the state itself changes only through setOn. CurvedWord places the letters one by one,
 * apart from the slice's geometry.
 */
#include "ui/instruments/AutoSlice.h"

#include "look/ShippedFonts.h"
#include "ui/instruments/InstrumentPaint.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

QPainterPath DialSegment::path(const QRectF& rect) const
{
    const double cx = rect.center().x(), cy = rect.center().y();
    const double R = std::min(rect.width(), rect.height()) / 2 - inset;
    const double d = R - height;
    // Half the chord's length, by Pythagoras: with R = 47.07 and height 25, d is 22.07 and w is
    // 41.57. A height beyond the circle's diameter would make the root negative, so w falls to 0.
    const double w = R * R - d * d > 0 ? std::sqrt(R * R - d * d) : 0;
    const double a1 = std::atan2(d, w), a2 = std::atan2(d, -w);
    // Dividing by R turns the corner's length into an angle, so the rounding takes as much of the
    // arc as of the chord: 7 / 47.07 is 0.149 radians, moving the arc's start from 28° to 36.5°.
    const double m = a1 + corner / R;
    const double end = a2 - corner / R;
    auto onCircle = [&](double a) { return QPointF(cx + R * std::cos(a), cy + R * std::sin(a)); };
    QPainterPath p;
    p.moveTo(cx - w + corner, cy + d);
    p.lineTo(cx + w - corner, cy + d);
    p.quadTo(QPointF(cx + w, cy + d), onCircle(m));
    // Angles grow clockwise on screen (y down); Qt's arcTo counts them the
    // other way, in degrees.
    const QRectF circle(cx - R, cy - R, 2 * R, 2 * R);
    p.arcTo(circle, -m * 180 / M_PI, -(end - m) * 180 / M_PI);
    p.quadTo(QPointF(cx - w, cy + d), QPointF(cx - w + corner, cy + d));
    p.closeSubpath();
    return p;
}

namespace {
QFont wordFont(double size) { return look::bundledFont(QStringLiteral("Archivo-Medium"), size); }
} // namespace

std::vector<CurvedWord::Glyph> CurvedWord::layout() const
{
    std::vector<Glyph> glyphs;
    if (text.isEmpty())
        return glyphs;
    const QFontMetricsF m(wordFont(size));
    std::vector<double> adv;
    double T = 0;
    for (const QChar ch : text) {
        adv.push_back(m.horizontalAdvance(ch) + tracking);
        T += adv.back();
    }
    const double R = std::max(radius, arcRadius);
    double B = 0;
    for (int i = 0; i < text.size(); ++i) {
        const double w = adv[std::size_t(i)];
        // Each letter turns by its slot's distance from the word's middle, over R. Were four
        // letters 10 wide each, the first would get (20 - 5) / 72 = 0.208 radians, which puts it
        // 14.9 left of the middle and 1.6 higher.
        const double a = (T / 2 - (B + w / 2)) / R;
        glyphs.push_back({QString(text[i]), QPointF(-R * std::sin(a), radius - R * (1 - std::cos(a))), a});
        B += w;
    }
    return glyphs;
}

void CurvedWord::paint(QPainter& p, QPointF c) const
{
    const QFont f = wordFont(size);
    const QFontMetricsF m(f);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(f);
    p.setPen(color);
    for (const Glyph& g : layout()) {
        p.save();
        p.translate(c + g.offset);
        p.rotate(g.angle * 180 / M_PI);
        // The bare advance, without tracking, centres the letter itself on its offset.
        const double w = m.horizontalAdvance(g.letter);
        p.drawText(QPointF(-w / 2, m.capHeight() / 2), g.letter);
        p.restore();
    }
    p.restore();
}

QColor AutoSlice::wordColor(const FaceValues& v)
{
    if (v.on)
        return QColor(22, 23, 26);
    if (v.disabled)
        return v.dark ? QColor(0x90, 0x90, 0x90) : QColor(0x7F, 0x7F, 0x7F);
    return v.dark ? QColor(0xA4, 0xA4, 0xA4) : QColor(0x5E, 0x5E, 0x5E);
}

void AutoSlice::paintFace(QPainter& p, const QRectF& sq, const FaceValues& v)
{
    const QPainterPath slice = segment().path(sq);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (v.on)
        p.fillPath(slice, QColor(53, 192, 138));
    if (!v.on && v.hover && !v.disabled) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(paint::rgb(255, 255, 255, 0.28), 1));
        p.drawPath(slice);
    }
    word(wordColor(v)).paint(p, sq.center());
    p.restore();
}

AutoSlice::AutoSlice(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("autoSlice"));
    setFixedSize(103, 103);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("AUTO, off"));
}

void AutoSlice::setOn(bool on)
{
    on_ = on;
    setAccessibleName(on ? QStringLiteral("AUTO, on") : QStringLiteral("AUTO, off"));
    update();
}

bool AutoSlice::hits(QPointF pos) const
{
    // Must stay the same square as in paintEvent, or clicks would drift from the drawn slice.
    const QRectF sq(QRectF(rect()).center() - QPointF(dial / 2, dial / 2), QSizeF(dial, dial));
    return segment().path(sq).contains(pos);
}

void AutoSlice::setHover(bool hover)
{
    if (hover_ == hover)
        return;
    hover_ = hover;
    update();
}

void AutoSlice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF sq(QRectF(rect()).center() - QPointF(dial / 2, dial / 2), QSizeF(dial, dial));
    // Filled by position: disabled comes before hover here, and dark keeps its default of true.
    paintFace(p, sq, {on_, disabled_, hover_});
}

void AutoSlice::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !hits(e->position())) {
        e->ignore(); // outside the slice the click goes to what lies beneath
        return;
    }
    // A disabled slice arms too, so it swallows the click instead of passing it beneath; the
    // release then withholds the action.
    armed_ = true;
}

void AutoSlice::mouseReleaseEvent(QMouseEvent* e)
{
    if (!armed_) {
        e->ignore();
        return;
    }
    armed_ = false;
    if (hits(e->position()) && !disabled_ && action)
        action();
}

void AutoSlice::mouseMoveEvent(QMouseEvent* e)
{
    setHover(hits(e->position()));
    QWidget::mouseMoveEvent(e);
}

void AutoSlice::leaveEvent(QEvent* e)
{
    setHover(false);
    QWidget::leaveEvent(e);
}

} // namespace tolvane::ui
