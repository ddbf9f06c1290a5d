#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QTimer>

namespace tolvane::ui {

// The deck's symbols by the names the instruments use ("xmark",
// "checkmark", "play.fill", "pause.fill", "stop.fill", "eject.fill",
// "folder.fill", "arrow.clockwise"), as outlines in a square of `size`
// centred on the origin. Filled names are closed shapes to fill; the others
// are strokes. An unknown name gives an empty path.
struct DeckSymbol {
    QPainterPath path;
    bool filled = false;
    double strokeWidth = 0;
};
DeckSymbol deckSymbol(const QString& name, double size);

struct TransportKeyValues {
    QString symbol;
    QColor color;
    bool live = false;
    bool pressed = false;
};

// Draws the 56-point key face centred in area. press is 0 (up) … 1 (down)
// and lit 0 … 1 (the animated values of pressed and live).
void paintTransportKey(QPainter& p, const QRectF& area, const TransportKeyValues& v, double press, double lit);

// A round push key in the deck's hardware style. The face sinks while the
// pointer holds it down and the symbol glows in the key's colour while live;
// a click is the host's (clicked()).
class TransportKey : public QAbstractButton {
    Q_OBJECT
public:
    explicit TransportKey(const QString& symbol, const QColor& color, QWidget* parent = nullptr);
    void setLive(bool live);
    bool live() const { return live_; }
    void setAnimated(bool on) { animated_ = on; }
    QSize sizeHint() const override { return {56, 56}; }
    TransportKeyValues values() const { return {symbol_, color_, live_, isDown()}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void animateTo();
    QString symbol_;
    QColor color_;
    bool live_ = false;
    bool animated_ = true;
    QElapsedTimer clock_;
    QTimer frame_;
    double pressFrom_ = 0, pressTo_ = 0, litFrom_ = 0, litTo_ = 0;
    qint64 pressStart_ = -100000, litStart_ = -100000;
};

} // namespace tolvane::ui
