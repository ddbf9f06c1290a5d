/*
 * Paints and runs a round push-button that shows a state it does not change itself: a click runs
 * the host's callback, and the ring lights only once the host calls setOn. The static paintFace
 * takes all it draws as arguments, so it needs no widget; paintEvent feeds it from the members.
 * Clicks are limited to a circle, while hover and file drops work over the whole square. The
 * disabled flag is separate from Qt's own, so a disabled dial still receives events and only holds
 * back the action and the hover look.
 */
#include "ui/instruments/AutoDial.h"

#include "ui/instruments/InstrumentPaint.h"
#include "ui/instruments/KnobBezel.h"

#include <QConicalGradient>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

using namespace paint;

QString AutoDial::bandName(Band band)
{
    switch (band) {
    case Band::none: return QStringLiteral("none");
    case Band::rim: return QStringLiteral("rim");
    case Band::lip: return QStringLiteral("lip");
    case Band::doubleBand: return QStringLiteral("double");
    }
    return {};
}

std::optional<AutoDial::Band> AutoDial::bandNamed(const QString& name)
{
    // Searching through bandName gives both directions one spelling; a new band must join this
    // list too, or its name is not found.
    for (Band b : {Band::none, Band::rim, Band::lip, Band::doubleBand})
        if (bandName(b) == name)
            return b;
    return std::nullopt;
}

namespace {
// The shared chrome: clockwise from −40° through nine greys.
QConicalGradient chrome(QPointF c)
{
    static const double at[] = {0, 0.083, 0.194, 0.333, 0.458, 0.583, 0.708, 0.833, 1};
    static const int grey[] = {242, 142, 255, 122, 217, 110, 253, 138, 242};
    QConicalGradient g(c, 40);
    // Qt runs conical stops counter-clockwise, so each position is mirrored: the grey 142 at 0.083
    // lands at 0.917. Both ends are 242, which leaves no seam where the circle closes.
    for (int i = 8; i >= 0; --i)
        g.setColorAt(1 - at[i], QColor(grey[i], grey[i], grey[i]));
    return g;
}

QRectF square(QPointF c, double side) { return {c.x() - side / 2, c.y() - side / 2, side, side}; }
} // namespace

void AutoDial::paintFace(QPainter& p, const QRectF& area, const FaceValues& v, double onLevel, double press)
{
    const QPointF c = area.center();
    const double D = well;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A lambda because dropShadow takes the same drawing that is then run on p; it must draw only
    // on the painter it is given.
    auto body = [&](QPainter& bp) {
        if (v.band == Band::rim || v.band == Band::doubleBand) {
            bp.setBrush(Qt::NoBrush);
            bp.setPen(QPen(QBrush(chrome(c)), 2));
            // The pen straddles its path, so its width comes off the side to keep the outer edge
            // at frame.
            bp.drawEllipse(square(c, frame - 2));
        }
        if (v.band == Band::lip || v.band == Band::doubleBand) {
            const double side = D + 14;
            bp.setBrush(Qt::NoBrush);
            bp.setPen(QPen(QBrush(chrome(c)), 6.5));
            // The outer diameter is 116.14, and the 6.5 pen leaves an inner one of 103.14, just
            // clear of the well's 102.14. The rim's inner diameter is 121.14, so the two bands of
            // doubleBand do not touch.
            bp.drawEllipse(square(c, side - 6.5));
            QLinearGradient edge(square(c, side).topLeft(), square(c, side).bottomLeft());
            edge.setColorAt(0, rgb(0, 0, 0, 0.45));
            edge.setColorAt(0.5, rgb(0, 0, 0, 0));
            edge.setColorAt(1, rgb(255, 255, 255, 0.25));
            bp.setPen(QPen(QBrush(edge), 1));
            bp.drawEllipse(square(c, side - 1));
        }
        bp.save();
        // Only the well and the word shrink about the centre, to 0.95 at full press; the bands and
        // the glow ring keep their size.
        const double s = 1 - 0.05 * std::clamp(press, 0.0, 1.0);
        bp.translate(c);
        bp.scale(s, s);
        bp.translate(-c);
        paintDialWell(bp, c, 164.736);
        const QColor ink = v.on || v.hover ? QColor(Qt::white) : QColor(200, 200, 200);
        const QFont f = trackedFont(QStringLiteral("Archivo-Medium"), 0.17 * D, 2, true);
        const QFontMetricsF m(f);
        const double w = m.horizontalAdvance(QStringLiteral("AUTO")) - 2 + 2; // tracking after the last letter, padding before the first
        bp.setFont(f);
        bp.setPen(ink);
        bp.drawText(QPointF(c.x() - w / 2 + 2, c.y() + m.capHeight() / 2), QStringLiteral("AUTO"));
        bp.restore();
        // The glow ring inside the well while on.
        if (onLevel > 0) {
            bp.save();
            bp.setOpacity(bp.opacity() * std::min(onLevel, 1.0));
            const QRectF ring = square(c, D - 10 - 2);
            dropShadow(
                bp, ring,
                [ring](QPainter& ip) {
                    ip.setBrush(Qt::NoBrush);
                    ip.setPen(QPen(Qt::black, 2));
                    ip.drawEllipse(ring);
                },
                rgb(31, 122, 85, 0.6), 3, {0, 0});
            bp.setBrush(Qt::NoBrush);
            bp.setPen(QPen(QColor(31, 122, 85), 2));
            bp.drawEllipse(ring);
            bp.restore();
        }
    };
    // The stack's shadow, then the stack.
    dropShadow(p, square(c, frame), body, rgb(0, 0, 0, 0.38), 4, {0, 2.5});
    body(p);
    p.restore();
}

AutoDial::AutoDial(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("autoDial"));
    setFixedSize(126, 126);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(QStringLiteral("AUTO is off"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!disabled_ && action)
            action();
    });
    connect(this, &QAbstractButton::pressed, this, [this] { update(); });
    connect(this, &QAbstractButton::released, this, [this] { update(); });
}

void AutoDial::setOn(bool on)
{
    on_ = on;
    setAccessibleName(on ? QStringLiteral("AUTO is on") : QStringLiteral("AUTO is off"));
    update();
}

void AutoDial::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintFace(p, rect(), {on_, hover_ && !disabled_, band_, isDown()}, on_ ? 1 : 0, isDown() ? 1 : 0);
}

bool AutoDial::hitButton(const QPoint& pos) const
{
    // QRectF puts the centre at 63, 63, where QRect's whole-number centre would be 62, 62. With a
    // radius of 62.57, (63, 1) hits and the corner (0, 0), 89 away, misses.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= frame / 2;
}

void AutoDial::enterEvent(QEnterEvent* e)
{
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void AutoDial::leaveEvent(QEvent* e)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void AutoDial::dragEnterEvent(QDragEnterEvent* e)
{
    // Only the first URL counts, here and in dropEvent, so a web link ahead of a file refuses the
    // whole drag.
    const bool fileUrl = e->mimeData()->hasUrls() && !e->mimeData()->urls().isEmpty() && e->mimeData()->urls().first().isLocalFile();
    if (onDropURL && fileUrl)
        e->acceptProposedAction();
    else
        e->ignore();
}

void AutoDial::dropEvent(QDropEvent* e)
{
    if (!onDropURL || !e->mimeData()->hasUrls() || e->mimeData()->urls().isEmpty()) {
        e->ignore();
        return;
    }
    const QUrl first = e->mimeData()->urls().first();
    if (!first.isLocalFile()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    onDropURL(first, e->position());
}

} // namespace tolvane::ui
