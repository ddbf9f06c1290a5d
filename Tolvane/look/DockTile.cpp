/*
 * Swaps the program's window icon for one with a coloured disc over its middle, and back; plain_
 * holds the icon to return to while a lamp is shown.
 */
#include "look/DockTile.h"
#include "look/Palette.h"
#include <QApplication>
#include <QPainter>

namespace tolvane::look {

QPixmap dialTile(const QIcon& mark, QSize size, const QColor& color, double strength) {
    QPixmap tile(size);
    tile.fill(Qt::transparent);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    if (!mark.isNull())
        mark.paint(&p, tile.rect());
    const QColor base = QColor::fromRgbF(0.04f, 0.04f, 0.05f);
    const QColor lamp = color.isValid() ? mixColors(base, color.toRgb(), strength) : base;
    p.setPen(Qt::NoPen);
    p.setBrush(lamp);
    const double radius = 0.245 * size.width();
    p.drawEllipse(QRectF(tile.rect()).center(), radius, radius);
    return tile;
}

DockTile& DockTile::shared() {
    static DockTile tile;
    return tile;
}

void DockTile::showLamp(const QColor& color, double strength) {
    // Taken only when no lamp is shown: a second call would otherwise save the icon with the lamp
    // as the plain one.
    if (plain_.isNull())
        plain_ = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(dialTile(plain_, QSize(256, 256), color, strength)));
}

void DockTile::reset() {
    if (plain_.isNull())
        return;
    // Emptying plain_ in the same step makes lampShown() false again.
    QApplication::setWindowIcon(std::exchange(plain_, QIcon()));
}

} // namespace tolvane::look
