#pragma once
#include "app/shell/ArcMirror.h"
#include "app/base/Ports.h"
#include <QObject>
#include <QPointF>
#include <functional>

namespace tolvane::app {

// The floating GO knob's behaviour, apart from its drawing. A click on the
// centre disc presses GO on release (inside the disc); holding the disc 0.8 s
// while a run is going fires STOP once, and the release after it presses
// nothing. The ring around the disc drags the panel; the small mark above the
// centre, clickable only while the pointer is over the panel, brings the
// deck back. Positions are taken from the dial's centre, in points.
class FloatingArc : public QObject {
    Q_OBJECT
public:
    static constexpr double dial = 228.8;
    static constexpr double side = 256.8;
    static constexpr double discRadius = 51.06816;
    static constexpr double markLift = 82.73408; // above the centre
    static constexpr double markReach = 13;
    static constexpr double markSize = 22;
    static constexpr int holdMs = 800;
    static constexpr int flashMs = 160;

    enum class Haptic { generic, levelChange };
    enum class Zone { mark, disc, ring, outside };

    FloatingArc(ArcMirror& mirror, Scheduler& scheduler, std::function<void(Haptic)> haptic, QObject* parent = nullptr);

    // What a press at this point reaches. The mark only while hovering; the
    // ring lies under the disc, so only the part outside the disc is reached.
    Zone zoneAt(QPointF fromCentre) const;

    void touchDown();
    // released is where the pointer was let go, from the dial's centre.
    void release(QPointF released);
    // The mark's own click: down on it arms, up on it brings the deck back.
    // Both are swallowed; true from markUp means "show the deck".
    bool markDown(QPointF fromCentre);
    bool markUp(QPointF fromCentre);
    bool markArmed() const { return markDown_; }

    bool pressed() const { return pressed_; }
    bool flash() const { return flash_; }

signals:
    // The knob's pressed look or flash changed.
    void lookChanged();

private:
    ArcMirror& mirror_;
    Scheduler& scheduler_;
    std::function<void(Haptic)> haptic_;
    bool pressed_ = false;
    bool flash_ = false;
    bool stopFired_ = false;
    bool markDown_ = false;
    int holdId_ = 0;
    Scheduler::Token holdTimer_;
    Scheduler::Token flashTimer_;
};

} // namespace tolvane::app
