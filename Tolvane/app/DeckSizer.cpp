/*
 * Stores each new size first, then has the windows follow it, with their floating levels set last.
 */
#include "app/DeckSizer.h"
#include "foundation/UserDefaults.h"

namespace tolvane::app {

DeckSizer::DeckSizer(const UserDefaults& defaults, Windows& windows) : defaults_(defaults), windows_(windows) {}

void DeckSizer::setSize(Size size) {
    if (size == size_)
        return;
    const Size previous = size_;
    // Stored before any window moves: hideArcPanel brings the deck back as key, and a
    // deckBecameKey arriving then must find arc already over.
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
    const bool onTop = defaults_.boolValue(QStringLiteral("deckKeepOnTop")).value_or(false);
    if (windows_.hasDeck())
        windows_.setDeckFloating(onTop && size_ != Size::full);
    if (windows_.hasArcPanel())
        windows_.setArcPanelFloating(onTop);
}

QPointF DeckSizer::arcPanelOrigin(const QRectF& f) {
    const double dial = 228.8;
    // A frame at left 100, top 50 and width 400 gives x = 100 + 200 - 128.4 = 171.6 and y = 50 +
    // 21 + 114.4 - 128.4 = 57.
    return {f.left() + f.width() * 0.5 - arcPanelSide / 2, f.top() + 21 + dial / 2 - arcPanelSide / 2};
}

} // namespace tolvane::app
