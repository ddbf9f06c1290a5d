#pragma once
#include <QPointF>
#include <optional>

namespace tolvane::app {

// Dragging a window by a bare part of its ground. The drag counts only after
// the pointer has gone minimumDistance from where it was pressed; from then
// on the window keeps the offset to the pointer it had at that first move,
// so the first points are not applied. Screen coordinates throughout.
class WindowDrag {
public:
    explicit WindowDrag(double minimumDistance) : minimum_(minimumDistance) {}
    void press(QPointF pointer) { pressedAt_ = pointer; anchor_.reset(); }
    // Where the window goes for this pointer position; none while the drag
    // has not started (or no button is down).
    std::optional<QPointF> move(QPointF pointer, QPointF windowOrigin);
    void release() { pressedAt_.reset(); anchor_.reset(); }
    bool dragging() const { return anchor_.has_value(); }

private:
    struct Anchor {
        QPointF mouse, origin;
    };
    double minimum_;
    std::optional<QPointF> pressedAt_;
    std::optional<Anchor> anchor_;
};

} // namespace tolvane::app
