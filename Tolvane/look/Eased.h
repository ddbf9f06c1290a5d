#pragma once
#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <functional>

namespace tolvane::look {

// A value between 0 and 1 that follows its target along a curve, for the
// small motions of the glass family: a focus ring fading in and out, a key
// sinking while it is pressed. A new target starts from where the value
// stands; without animation it is there at once.
class Eased final : public QObject {
public:
    // The curves the glass family moves on (cubic Béziers).
    static QEasingCurve easeOut();   // 0, 0, 0.58, 1
    static QEasingCurve easeInOut(); // 0.42, 0, 0.58, 1

    // `changed` runs on every step, for the owner's redraw.
    Eased(int milliseconds, const QEasingCurve& curve, std::function<void()> changed, QObject* parent = nullptr);

    void setTarget(double target, bool animate = true);
    double value() const { return value_; }
    double target() const { return target_; }
    bool moving() const { return animation_.state() == QAbstractAnimation::Running; }

private:
    QVariantAnimation animation_;
    std::function<void()> changed_;
    double value_ = 0;
    double target_ = 0;
};

} // namespace tolvane::look
