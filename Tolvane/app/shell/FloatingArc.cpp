#include "app/shell/FloatingArc.h"
#include <QLineF>

namespace tolvane::app {

namespace {
double distance(QPointF a, QPointF b) { return QLineF(a, b).length(); }
const QPointF markCentre(0, -FloatingArc::markLift);
} // namespace

FloatingArc::FloatingArc(ArcMirror& mirror, Scheduler& scheduler, std::function<void(Haptic)> haptic, QObject* parent)
    : QObject(parent), mirror_(mirror), scheduler_(scheduler), haptic_(std::move(haptic)) {}

FloatingArc::Zone FloatingArc::zoneAt(QPointF p) const {
    if (mirror_.hovering() && distance(p, markCentre) <= markReach)
        return Zone::mark;
    if (distance(p, {}) <= discRadius)
        return Zone::disc;
    if (distance(p, {}) <= dial / 2)
        return Zone::ring;
    return Zone::outside;
}

void FloatingArc::touchDown() {
    if (pressed_)
        return;
    pressed_ = true;
    stopFired_ = false;
    haptic_(Haptic::generic);
    const int id = ++holdId_;
    emit lookChanged();
    if (mirror_.face().state != GoState::running)
        return;
    // Each press's timer acts only for that press, and only if the run is
    // still going when it fires. Earlier presses' timers keep running and
    // find another press number.
    holdTimer_ = scheduler_.after(holdMs, [this, id] {
        if (pressed_ && !stopFired_ && holdId_ == id && mirror_.face().state == GoState::running) {
            stopFired_ = true;
            haptic_(Haptic::levelChange);
            mirror_.callStop();
        }
    });
}

void FloatingArc::release(QPointF released) {
    pressed_ = false;
    emit lookChanged();
    if (stopFired_) {
        stopFired_ = false;
        return; // a press that fired STOP never also presses GO
    }
    if (distance(released, {}) > discRadius)
        return;
    haptic_(Haptic::levelChange);
    flash_ = true;
    emit lookChanged();
    flashTimer_ = scheduler_.after(flashMs, [this] {
        flash_ = false;
        emit lookChanged();
    });
    mirror_.callPress();
}

bool FloatingArc::markDown(QPointF p) {
    markDown_ = mirror_.hovering() && distance(p, markCentre) <= markReach;
    return markDown_;
}

bool FloatingArc::markUp(QPointF p) {
    if (!markDown_)
        return false;
    markDown_ = false;
    if (distance(p, markCentre) > markReach)
        return false;
    haptic_(Haptic::levelChange);
    return true;
}

} // namespace tolvane::app
