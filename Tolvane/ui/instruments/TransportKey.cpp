/*
 * Builds the deck's symbols as paths, paints the round key face and animates its press and glow. A
 * press, a release or a change of live calls animateTo, which sets a start value, an end value and
 * a start time for each of the two motions and runs the frame timer. The timer only asks for
 * repaints: paintEvent works out the present values from the clock and passes them to
 * paintTransportKey, which keeps no state. The 500 ms and 220 ms windows stand both in the timer
 * callback and in paintEvent and have to change together.
 */
#include "ui/instruments/TransportKey.h"

#include "ui/instruments/InstrumentPaint.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

using namespace paint;

DeckSymbol deckSymbol(const QString& name, double size)
{
    const double h = size / 2;
    DeckSymbol s;
    QPainterPath& p = s.path;
    if (name == QLatin1String("xmark")) {
        const double k = 0.36 * size;
        p.moveTo(-k, -k);
        p.lineTo(k, k);
        p.moveTo(k, -k);
        p.lineTo(-k, k);
        s.strokeWidth = 0.13 * size;
    } else if (name == QLatin1String("checkmark")) {
        p.moveTo(-0.38 * size, 0.02 * size);
        p.lineTo(-0.12 * size, 0.3 * size);
        p.lineTo(0.4 * size, -0.32 * size);
        s.strokeWidth = 0.13 * size;
    } else if (name == QLatin1String("play.fill")) {
        p.moveTo(-0.3 * size, -0.4 * size);
        p.lineTo(0.42 * size, 0);
        p.lineTo(-0.3 * size, 0.4 * size);
        p.closeSubpath();
        s.filled = true;
    } else if (name == QLatin1String("pause.fill")) {
        p.addRoundedRect(QRectF(-0.34 * size, -0.4 * size, 0.24 * size, 0.8 * size), 0.04 * size, 0.04 * size);
        p.addRoundedRect(QRectF(0.1 * size, -0.4 * size, 0.24 * size, 0.8 * size), 0.04 * size, 0.04 * size);
        s.filled = true;
    } else if (name == QLatin1String("stop.fill")) {
        p.addRoundedRect(QRectF(-0.36 * size, -0.36 * size, 0.72 * size, 0.72 * size), 0.08 * size, 0.08 * size);
        s.filled = true;
    } else if (name == QLatin1String("eject.fill")) {
        p.moveTo(0, -0.42 * size);
        p.lineTo(0.42 * size, 0.1 * size);
        p.lineTo(-0.42 * size, 0.1 * size);
        p.closeSubpath();
        p.addRoundedRect(QRectF(-0.42 * size, 0.22 * size, 0.84 * size, 0.16 * size), 0.04 * size, 0.04 * size);
        s.filled = true;
    } else if (name == QLatin1String("folder.fill")) {
        p.moveTo(-h * 0.9, -h * 0.55);
        p.lineTo(-h * 0.25, -h * 0.55);
        p.lineTo(-h * 0.1, -h * 0.35);
        p.lineTo(h * 0.9, -h * 0.35);
        p.lineTo(h * 0.9, h * 0.7);
        p.lineTo(-h * 0.9, h * 0.7);
        p.closeSubpath();
        s.filled = true;
    } else if (name == QLatin1String("arrow.clockwise")) {
        const QRectF r(-0.34 * size, -0.34 * size, 0.68 * size, 0.68 * size);
        // Qt counts angles counter-clockwise from three o'clock: the arc starts at 100°, just left
        // of the top, and sweeps 300° round to 40°. The arrowhead sits on the start point and so
        // points clockwise into the 60° gap; the sine is negated because y grows downward.
        p.arcMoveTo(r, 100);
        p.arcTo(r, 100, 300);
        const QPointF top(std::cos(100 * M_PI / 180) * 0.34 * size, -std::sin(100 * M_PI / 180) * 0.34 * size);
        p.moveTo(top + QPointF(-0.16 * size, -0.12 * size));
        p.lineTo(top);
        p.lineTo(top + QPointF(-0.12 * size, 0.15 * size));
        s.strokeWidth = 0.11 * size;
    }
    return s;
}

namespace {
void drawSymbol(QPainter& p, const DeckSymbol& s, const QColor& c)
{
    if (s.filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, s.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    p.drawPath(s.path);
}
// t is held to 0 … 1, and the result is opaque whatever the alpha of a and b.
QColor mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t), 1);
}
} // namespace

// Reads only the symbol and colour of v; how the key looks comes from press and lit, not from
// v.pressed and v.live.
void paintTransportKey(QPainter& p, const QRectF& area, const TransportKeyValues& v, double press, double lit)
{
    const QPointF c = area.center();
    const double side = 56;
    const QRectF disc(c.x() - side / 2, c.y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The whole key: shadow, then a scale to 0.95 while down.
    const double k = std::clamp(press, 0.0, 1.2);
    // Drawn before the scale, so the shadow doesn't shrink with the face. min(k, 1) keeps a spring
    // overshoot from taking its alpha below 0.18 or its offset below 1.
    dropShadow(
        p, disc,
        [disc](QPainter& ip) {
            ip.setPen(Qt::NoPen);
            ip.setBrush(Qt::black);
            ip.drawEllipse(disc);
        },
        rgb(0, 0, 0, 0.3 + (0.18 - 0.3) * std::min(k, 1.0)), 2 - std::min(k, 1.0), QPointF(0, 1.5 - 0.5 * std::min(k, 1.0)));
    // The two translations make the scale work about the key's centre. k may reach 1.2, so a
    // spring overshoot shows: 1 gives 0.95, 1.2 gives 0.94. A negative press was clamped to 0, so
    // the face never grows past its full size.
    p.translate(c);
    const double scale = 1 - 0.05 * k;
    p.scale(scale, scale);
    p.translate(-c);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(22, 22, 22));
    p.drawEllipse(disc);
    QLinearGradient sheen(disc.topLeft(), disc.bottomLeft());
    sheen.setColorAt(0, rgb(255, 255, 255, 0.07));
    sheen.setColorAt(0.5, rgb(0, 0, 0, 0));
    sheen.setColorAt(1, rgb(0, 0, 0, 0.28));
    p.setBrush(sheen);
    p.drawEllipse(disc);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgb(0, 0, 0, 0.65), 1));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    // The symbol at 18 points, lit in the key's colour with its glow.
    const double l = std::clamp(lit, 0.0, 1.0);
    const DeckSymbol sym = deckSymbol(v.symbol, 18 * 0.8);
    p.save();
    p.translate(c);
    const QRectF symBox(-12, -12, 24, 24);
    if (l > 0) {
        dropShadow(p, symBox, [&](QPainter& ip) { drawSymbol(ip, sym, Qt::black); }, withAlpha(v.color, 0.12 * l), 4, {0, 0});
        dropShadow(p, symBox, [&](QPainter& ip) { drawSymbol(ip, sym, Qt::black); }, withAlpha(v.color, 0.45 * l), 1.6, {0, 0});
    }
    drawSymbol(p, sym, mix(QColor(53, 53, 53), v.color, l));
    p.restore();

    if (k > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(rgb(0, 0, 0, 0.22 * std::min(k, 1.0)));
        p.drawEllipse(disc);
    }
    p.restore();
}

TransportKey::TransportKey(const QString& symbol, const QColor& color, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
    , color_(color)
{
    setFixedSize(56, 56);
    setCursor(Qt::PointingHandCursor);
    clock_.start();
    frame_.setInterval(16);
    connect(&frame_, &QTimer::timeout, this, [this] {
        const qint64 n = clock_.elapsed();
        // Stops once both motions are past their windows. The update below still runs on that last
        // tick, so the final paint shows the exact end values.
        if (n > pressStart_ + 500 && n > litStart_ + 220)
            frame_.stop();
        update();
    });
    connect(this, &QAbstractButton::pressed, this, &TransportKey::animateTo);
    connect(this, &QAbstractButton::released, this, &TransportKey::animateTo);
}

void TransportKey::setLive(bool live)
{
    if (live_ == live)
        return;
    live_ = live;
    animateTo();
}

void TransportKey::animateTo()
{
    const qint64 n = clock_.elapsed();
    auto pressAt = [this](qint64 t) {
        return pressFrom_ + (pressTo_ - pressFrom_) * paint::spring(double(t - pressStart_) / 1000.0, 0.18, 0.55);
    };
    auto litAt = [this](qint64 t) {
        return litFrom_ + (litTo_ - litFrom_) * paint::easeInOut(double(t - litStart_) / 220.0);
    };
    const double press = isDown() ? 1 : 0, lit = live_ ? 1 : 0;
    if (press != pressTo_) {
        // The present value has to be taken before pressTo_ and pressStart_ change, because
        // pressAt reads both. A key released at 0.4 thus rises from 0.4 without a jump. With
        // animation off, start and end are equal, and the new state shows at once.
        pressFrom_ = animated_ ? pressAt(n) : press;
        pressTo_ = press;
        pressStart_ = n;
    }
    if (lit != litTo_) {
        litFrom_ = animated_ ? litAt(n) : lit;
        litTo_ = lit;
        litStart_ = n;
    }
    if (animated_ && !frame_.isActive())
        frame_.start();
    update();
}

void TransportKey::paintEvent(QPaintEvent*)
{
    const qint64 n = clock_.elapsed();
    // Past its window a motion rests on its end value. The start times begin at -100000, so a new
    // key is at rest from its first paint.
    const double press = n - pressStart_ > 500 ? pressTo_
                                               : pressFrom_ + (pressTo_ - pressFrom_) * paint::spring(double(n - pressStart_) / 1000.0, 0.18, 0.55);
    const double lit = n - litStart_ > 220 ? litTo_ : litFrom_ + (litTo_ - litFrom_) * paint::easeInOut(double(n - litStart_) / 220.0);
    QPainter p(this);
    paintTransportKey(p, rect(), values(), press, lit);
}

bool TransportKey::hitButton(const QPoint& pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    // 28 is half the side, so the square's corners take no click: (0, 0) lies about 39.6 from the
    // centre and misses, (28, 0) lies at 28 and hits.
    return std::hypot(d.x(), d.y()) <= 28;
}

} // namespace tolvane::ui
