#include "app/shell/DeckSizer.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include <algorithm>
#include <cmath>

namespace tolvane::app {

DeckSizer::DeckSizer(const UserDefaults& defaults, Windows& windows) : defaults_(defaults), windows_(windows) {}

void DeckSizer::setSize(Size size) {
    if (size == size_)
        return;
    const Size previous = size_;
    size_ = size;
    emit sizeChanged(size_);
    if (size_ == Size::arc)
        windows_.showArcPanel();
    else if (previous == Size::arc)
        windows_.hideArcPanel();
    applyLevels();
}

void DeckSizer::step() { setSize(size_ == Size::full ? Size::mini : Size::full); }

void DeckSizer::deckBecameKey() {
    if (size_ == Size::arc)
        setSize(Size::full);
}

void DeckSizer::applyLevels() {
    const bool onTop = SettingsKeys::flag(defaults_, QStringLiteral("deckKeepOnTop"));
    if (windows_.hasDeck())
        windows_.setDeckFloating(onTop && size_ != Size::full);
    if (windows_.hasArcPanel())
        windows_.setArcPanelFloating(onTop);
}

QPointF DeckSizer::arcPanelOrigin(const QRectF& f) {
    const double dial = 228.8;
    return {f.left() + f.width() * 0.5 - arcPanelSide / 2, f.top() + 21 + dial / 2 - arcPanelSide / 2};
}

double DeckSizer::fitScale(const QSizeF& natural, const QSizeF& room, double ceiling) {
    double scale = 1;
    if (ceiling > 0)
        scale = std::min(scale, ceiling);
    if (natural.width() > 0 && room.width() > 0)
        scale = std::min(scale, room.width() / natural.width());
    if (natural.height() > 0 && room.height() > 0)
        scale = std::min(scale, room.height() / natural.height());
    // Whole hundredths, rounded down: the deck still fits, and a screen a
    // pixel different does not redraw it at a new size.
    scale = std::floor(scale * 100 + 1e-9) / 100;
    return std::max(scale, minimumScale);
}

void DeckSizer::fitTo(const QSizeF& natural, const QSizeF& room) {
    const double stored = defaults_.doubleValue(QStringLiteral("deckScale")).value_or(0);
    const double scale = fitScale(natural, room, stored);
    if (scale == scale_)
        return;
    scale_ = scale;
    emit scaleChanged(scale_);
}

} // namespace tolvane::app
