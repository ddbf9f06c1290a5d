/*
 * Moves a number to its target through a Qt animation, storing each eased step in value_ and then
 * calling the owner back.
 */
#include "look/Eased.h"

#include <QPointF>

namespace tolvane::look {

namespace {
QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}
} // namespace

QEasingCurve Eased::easeOut() { return bezier(0, 0, 0.58, 1); }
QEasingCurve Eased::easeInOut() { return bezier(0.42, 0, 0.58, 1); }

Eased::Eased(int milliseconds, const QEasingCurve& curve, std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed))
{
    animation_.setDuration(milliseconds);
    animation_.setEasingCurve(curve);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        value_ = v.toDouble();
        if (changed_)
            changed_();
    });
}

void Eased::setTarget(double target, bool animate)
{
    // Repeating the target during a motion doesn't restart it, and at rest it makes no callback.
    if (target == target_ && (moving() || value_ == target))
        return;
    target_ = target;
    animation_.stop();
    // Without a motion the callback still runs once, so the owner redraws with the final value.
    if (!animate || value_ == target) {
        value_ = target;
        if (changed_)
            changed_();
        return;
    }
    animation_.setStartValue(value_);
    animation_.setEndValue(target);
    animation_.start();
}

} // namespace tolvane::look
