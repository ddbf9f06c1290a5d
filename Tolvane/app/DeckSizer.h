#pragma once
#include <QObject>
#include <QPointF>
#include <QRectF>

namespace tolvane {
class UserDefaults;
}

namespace tolvane::app {

// The deck's three sizes: full and mini are two layouts of the deck window;
// arc takes the deck window off the screen and leaves only the floating GO
// knob in a small panel. Every change of size goes through here: the panel
// shown or hidden, the deck window ordered out and back, and both lifted
// above other windows while "deckKeepOnTop" is on (the full deck never is).
// Every launch starts full.
class DeckSizer : public QObject {
    Q_OBJECT
public:
    enum class Size { full, mini, arc };

    // The windows, as the desktop has them.
    class Windows {
    public:
        virtual ~Windows() = default;
        virtual bool hasDeck() const = 0;
        virtual bool hasArcPanel() const = 0;
        virtual void setDeckFloating(bool floating) = 0;
        virtual void setArcPanelFloating(bool floating) = 0;
        // Makes the panel on first use, places it on the deck window when
        // there is one, orders the deck window out and the panel in front.
        virtual void showArcPanel() = 0;
        // Orders the panel out; the deck window back, key and in front.
        virtual void hideArcPanel() = 0;
    };

    DeckSizer(const UserDefaults& defaults, Windows& windows);

    Size size() const { return size_; }
    void setSize(Size size);
    // The deck window's minimise key: full to mini, mini or arc back to full.
    void step();
    // Whatever brings the deck window forward while in arc ends arc.
    void deckBecameKey();
    void applyLevels();

    // Where the arc panel (256.8 points square) goes on a deck window frame
    // (screen coordinates, y down): centred across it, its 228.8-point dial
    // 21 points below the window's top edge.
    static QPointF arcPanelOrigin(const QRectF& deckFrame);
    static constexpr double arcPanelSide = 256.8;

signals:
    void sizeChanged(tolvane::app::DeckSizer::Size size);

private:
    const UserDefaults& defaults_;
    Windows& windows_;
    Size size_ = Size::full;
};

} // namespace tolvane::app
