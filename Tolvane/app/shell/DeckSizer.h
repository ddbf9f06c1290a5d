#pragma once
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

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

    // The deck's scale: 1 where the full deck fits the free area of its
    // screen, else the largest scale at which it does, never below
    // minimumScale. A stored "deckScale" above 0 is the user's own ceiling
    // (a smaller deck than the screen allows); 0, the first value, fits.
    static double fitScale(const QSizeF& natural, const QSizeF& room, double ceiling = 0);
    static constexpr double minimumScale = 0.5;
    double scale() const { return scale_; }
    // Chooses the scale for a deck of its natural size (at scale 1) in the
    // room its screen leaves it, and tells when it changed.
    void fitTo(const QSizeF& natural, const QSizeF& room);

signals:
    void sizeChanged(tolvane::app::DeckSizer::Size size);
    void scaleChanged(double scale);

private:
    const UserDefaults& defaults_;
    Windows& windows_;
    Size size_ = Size::full;
    double scale_ = 1;
};

} // namespace tolvane::app
