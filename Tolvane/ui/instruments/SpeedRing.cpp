#include "ui/instruments/SpeedRing.h"

#include "ui/instruments/InstrumentPaint.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace tolvane::ui {

double speedRingFraction(std::optional<int> mbs, std::optional<int> fullScale)
{
    if (!mbs)
        return 0;
    double f;
    if (fullScale && *fullScale >= 1)
        f = double(*mbs) / double(*fullScale);
    else
        f = (std::log10(std::max(double(*mbs), 1.0)) - 1) / 2.4771212547196626;
    if (std::isnan(f) || f < 0)
        return 0;
    return std::min(f, 1.0);
}

void paintSpeedRing(QPainter& p, const QRectF& area, const SpeedRingValues& v, double fraction, double opacity,
                    KnobLayerCache* cache)
{
    const QRectF sq = knobSquare(area);
    const double s = sq.width();
    if (s <= 1)
        return;
    if (v.knob) {
        app::KnobFaceValues face;
        face.state = app::GoState::rest;
        face.runColor = app::knobColorForProgress(0);
        face.label = QStringLiteral("GO");
        face.serviceGold = v.gold;
        paintGoKnob(p, sq, face, KnobMotion::settled(face), {}, cache);
    }
    if (!v.mbs || opacity <= 0 || fraction <= 0)
        return;
    const double w = speedRingLineWidth(s);
    const double dia = speedRingDiameter(s);
    const QRectF circle(sq.center().x() - dia / 2, sq.center().y() - dia / 2, dia, dia);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(p.opacity() * std::min(opacity, 1.0));
    QPen pen(v.color, w, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // From the lower left (225° counter-clockwise of three o'clock) clockwise.
    p.drawArc(circle, 225 * 16, -int(std::lround(270.0 * std::min(fraction, 1.0) * 16)));
    p.restore();
}

double SpeedRing::Move::at(qint64 now) const
{
    if (ms <= 0 || now >= start + ms)
        return to;
    const double t = double(now - start) / 1000.0;
    const double k = spring ? paint::spring(t, 0.22, 0.62) : paint::easeOut(double(now - start) / double(ms));
    return from + (to - from) * k;
}

SpeedRing::SpeedRing(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("speedRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    clock_.start();
    // Thirty frames a second: a gauge's sweep looks smooth at that, and
    // every frame repaints the knob under it.
    frame_.setInterval(33);
    connect(&frame_, &QTimer::timeout, this, [this] {
        const qint64 n = clock_.elapsed();
        const bool settled = n >= fraction_.start + fraction_.ms && n >= opacity_.start + opacity_.ms;
        if (settled)
            frame_.stop();
        // The spring's tail moves the arc by less than the painter draws.
        const Drawn drawn = drawnNow();
        if (painted_ && *painted_ == drawn)
            return;
        // Readings come many times a second in a run and each springs the
        // arc: a frame that moves its end by less than a pixel waits, and
        // the frame that settles always lands.
        if (!settled && painted_ && painted_->alpha == drawn.alpha) {
            const double radius = speedRingDiameter(knobSquare(rect()).width()) / 2;
            const double moved = std::abs(painted_->span - drawn.span) / 16.0 * M_PI / 180.0 * radius;
            if (moved < 1)
                return;
        }
        update(arcBounds());
    });
}

SpeedRing::Drawn SpeedRing::drawnNow() const
{
    const double fraction = shownFraction(), opacity = shownOpacity();
    if (!values_.mbs || opacity <= 0 || fraction <= 0)
        return {};
    return {int(std::lround(270.0 * std::min(fraction, 1.0) * 16)), int(std::lround(std::min(opacity, 1.0) * 255))};
}

QRect SpeedRing::arcBounds() const
{
    if (values_.knob)
        return rect();
    const QRectF sq = knobSquare(rect());
    const double w = speedRingLineWidth(sq.width()), dia = speedRingDiameter(sq.width());
    const QRectF circle(sq.center().x() - dia / 2, sq.center().y() - dia / 2, dia, dia);
    // The pen's half width and its antialiased edge around the circle.
    return circle.adjusted(-w, -w, w, w).toAlignedRect().adjusted(-2, -2, 2, 2) & rect();
}

double SpeedRing::shownFraction() const { return fraction_.at(clock_.elapsed()); }
double SpeedRing::shownOpacity() const { return opacity_.at(clock_.elapsed()); }

void SpeedRing::setValues(const SpeedRingValues& v)
{
    if (v == values_)
        return;
    const qint64 n = clock_.elapsed();
    const bool animate = animated_ && isVisible();
    const double targetFraction = speedRingFraction(v.mbs, v.fullScale);
    const double targetOpacity = v.mbs && v.live ? 1 : 0;
    if (targetFraction != fraction_.to) {
        // The first reading after none sweeps in slowly; later ones spring.
        const bool sweep = !lastShown_ || *lastShown_ <= 1;
        fraction_ = {fraction_.at(n), targetFraction, n, animate ? (sweep ? 1000 : 900) : 0, !sweep};
    }
    if (targetOpacity != opacity_.to) {
        // Only live fades; a reading that comes or goes shows at once.
        const bool fade = v.live != values_.live && v.mbs.has_value() == values_.mbs.has_value();
        opacity_ = {opacity_.at(n), targetOpacity, n, animate && fade ? 800 : 0, false};
    }
    if (v.mbs != values_.mbs)
        lastShown_ = v.mbs;
    // A new reading moves the arc, which the frames draw as it goes; only
    // a change of ink or of what lies under the arc repaints at once.
    const bool restyled = v.color != values_.color || v.knob != values_.knob || v.gold != values_.gold
        || v.mbs.has_value() != values_.mbs.has_value();
    values_ = v;
    if (animate && !frame_.isActive())
        frame_.start();
    if (!animate || restyled)
        update();
}

void SpeedRing::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    paintSpeedRing(p, rect(), values_, shownFraction(), shownOpacity(), &cache_);
    // Under the deck's header the knob, and the ring with it, is cut at its
    // lower edge: the arc is drawn whole once all of it that shows is.
    if (((QRegion(arcBounds()) & visibleRegion()) - e->region()).isEmpty())
        painted_ = drawnNow();
}

} // namespace tolvane::ui
