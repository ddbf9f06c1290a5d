/*
 * Keeps its state in QAbstractButton's checked flag, which a click toggles, and paints the track
 * and knob afresh from it.
 */
#include "look/Switch.h"
#include "look/Palette.h"
#include <QPainter>

namespace tolvane::look {

Switch::Switch(bool on, QColor tint, QWidget* parent) : QAbstractButton(parent), tint_(tint) {
    setCheckable(true);
    setChecked(on);
    setFixedSize(44, 24);
    setCursor(Qt::PointingHandCursor);
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? tint_ : QColor(255, 255, 255, 40));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // The track is 42 by 22 inside the margins, so the knob is 18 across; its left edge sits at 3
    // when off and 23 when on.
    const double k = r.height() - 4;
    const QRectF knob(isChecked() ? r.right() - k - 2 : r.left() + 2, r.top() + 2, k, k);
    p.setBrush(QColor(Palette::ink()));
    p.drawEllipse(knob);
}

} // namespace tolvane::look
