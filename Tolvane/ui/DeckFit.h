#pragma once
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

namespace tolvane::app {
class DeckSizer;
}

namespace tolvane::ui {

// Rescales a tree of widgets laid out in points: fixed and bounding sizes,
// layout margins, spacings and spacers, and the fonts set on widgets. What a
// widget held the first time it was seen is kept on it as its size at scale
// 1; fonts set on widgets came from the shipped faces at the scale `from`.
void scaleWidgetTree(QWidget* root, double from, double to);

// Keeps the deck window on its screen: the deck's scale chosen from the free
// area of the screen the window stands on, chosen again when the window
// moves to another screen or that screen's free area changes, and applied
// to the whole window (its places, their spacing and their type alike).
class DeckFit final : public QObject {
    Q_OBJECT
public:
    DeckFit(QWidget* window, app::DeckSizer& sizer);
    // Measures the room and applies the scale the sizer chooses for it.
    void fit();
    // The free area of the window's screen, less the window manager's frame.
    QSize room() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply(double scale);
    // Sizes the window to the deck at its scale and keeps it in the room.
    void settle(bool rescaled);
    void watchScreen();
    QPointer<QWidget> window_;
    app::DeckSizer& sizer_;
    // The deck at scale 1: the least it needs, and the size it opens at.
    QSize natural_;
    QSize opening_;
    QMetaObject::Connection screenGeometry_;
    bool fitting_ = false;
};

} // namespace tolvane::ui
