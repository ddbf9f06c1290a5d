#pragma once
#include "app/run/GoKnob.h"
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace tolvane::app {

// What the floating GO knob shows: the deck's own knob face, mirrored.
struct ArcFace {
    GoState state = GoState::rest;
    std::optional<QString> mark; // the verdict glyph, when the knob carries one
    double progress = 0;
    quint32 runColor = 0xFF17C7DE; // ARGB, the run teal
    QString label = QStringLiteral("GO");
    bool serviceGold = false;
    bool ringOn = false;
    std::optional<int> ringMBs;
    quint32 ringColor = 0; // clear
    std::optional<std::pair<int, int>> ringRange;
    bool ringLive = false;
    std::optional<int> ringFullScale;
    friend bool operator==(const ArcFace&, const ArcFace&) = default;
};

// The one mirror of the deck's GO knob for the floating arc (and any other
// window that wants the run's face): the deck keeps the face current and
// hands over its GO press and STOP. A call while either is unset does nothing.
class ArcMirror : public QObject {
    Q_OBJECT
public:
    static ArcMirror& shared();

    const ArcFace& face() const { return face_; }
    // Equal faces tell no one; either way the taskbar lamp is reset after.
    void setFace(const ArcFace& face);
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);

    std::function<void()> press;
    std::function<void()> stop;
    void callPress() const { if (press) press(); }
    void callStop() const { if (stop) stop(); }
    // Run after every assignment of the face.
    std::function<void()> afterFaceSet;

signals:
    void faceChanged();
    void hoveringChanged(bool hovering);

private:
    ArcFace face_;
    bool hovering_ = false;
};

} // namespace tolvane::app
