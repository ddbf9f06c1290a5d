#include "look/Glass.h"
#include "look/Palette.h"
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace tolvane::look::Glass {

namespace {
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}
} // namespace

void insideStroke(QPainter& p, const QRectF& r, double radius, double width, const QBrush& brush) {
    const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.save();
    p.setBrush(Qt::NoBrush);
    QPen pen(brush, width);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawRoundedRect(inner, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2));
    p.restore();
}

QBrush sheen(const QRectF& r, double a, double b) {
    const QPointF centre(r.left() + 0.32 * r.width(), r.top() - 0.45 * r.height());
    QRadialGradient g(centre, 1.5 * std::max(r.width(), r.height()));
    g.setColorAt(0, white(a));
    g.setColorAt(0.55, white(0.02));
    g.setColorAt(1, black(b));
    return g;
}

QBrush rim(const QRectF& r, double a, double b) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, white(a));
    g.setColorAt(0.22, white(0));
    g.setColorAt(0.78, black(0));
    g.setColorAt(1, black(b));
    return g;
}

void panelFace(QPainter& p, const QRectF& r, double radius) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, white(0.075));
    g.setColorAt(1, white(0.035));
    p.fillPath(rounded(r, radius), g);
    insideStroke(p, r, radius, 1, white(0.2));
}

void recessFace(QPainter& p, const QRectF& r, double radius) {
    p.fillPath(rounded(r, radius), black(0.12));
    insideStroke(p, r, radius, 1, white(0.16));
}

void buttonFace(QPainter& p, const QRectF& r, double radius) {
    const QPainterPath path = rounded(r, radius);
    p.fillPath(path, QColor(Palette::buttonFace()));
    p.fillPath(path, sheen(r, 0.10, 0.06));
    insideStroke(p, r, radius, 1, rim(r, 0.13, 0.26));
}

} // namespace tolvane::look::Glass

namespace tolvane::look {

AppBackground::AppBackground(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void AppBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Palette::keyFaceTop());
    g.setColorAt(0.5, Palette::keyFace());
    g.setColorAt(1, Palette::keyFaceBottom());
    p.fillRect(r, g);
    QRadialGradient glow(QPointF(r.center().x(), r.top() + r.height() * 0.18), std::max(r.width(), r.height()) * 0.6);
    glow.setColorAt(0, Palette::keyGlint());
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(r, glow);
}

GlassPanel::GlassPanel(Kind kind, double radius, QWidget* parent) : QWidget(parent), kind_(kind), radius_(radius) {}

void GlassPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (kind_) {
    case Kind::panel: Glass::panelFace(p, r, radius_); break;
    case Kind::recess: Glass::recessFace(p, r, radius_); break;
    case Kind::card: {
        QPainterPath path;
        path.addRoundedRect(r, radius_, radius_);
        p.fillPath(path, QColor(Palette::cardFace()));
        Glass::insideStroke(p, r, radius_, 1, QColor(Palette::hair()));
        break;
    }
    }
}

} // namespace tolvane::look
