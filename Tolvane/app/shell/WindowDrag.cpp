/*
 * Turns pointer positions into window origins once a press has become a drag.
 */
#include "app/shell/WindowDrag.h"
#include <QLineF>

namespace tolvane::app {

std::optional<QPointF> WindowDrag::move(QPointF pointer, QPointF windowOrigin) {
    if (!pressedAt_)
        return std::nullopt;
    if (!anchor_) {
        if (QLineF(*pressedAt_, pointer).length() < minimum_)
            return std::nullopt;
        // Anchoring here, not at the press, makes the first returned position the window's current
        // origin, so it does not jump.
        anchor_ = Anchor{pointer, windowOrigin};
    }
    return anchor_->origin + (pointer - anchor_->mouse);
}

} // namespace tolvane::app
