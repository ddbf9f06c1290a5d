#pragma once
#include <QPainter>
#include <QRectF>
#include <QWidget>

// The glass family every surface of the deck is drawn from.
namespace tolvane::look::Glass {

// Top-to-bottom white veil 0.075 → 0.035 with a white 0.2 inside rim.
void panelFace(QPainter& p, const QRectF& r, double radius);
// Black 0.12 recess with a white 0.16 inside rim.
void recessFace(QPainter& p, const QRectF& r, double radius);
// Button face: buttonFace fill, off-centre highlight, graded rim.
void buttonFace(QPainter& p, const QRectF& r, double radius);
// An inside stroke: the shape inset by half the width, so it lies wholly inside.
void insideStroke(QPainter& p, const QRectF& r, double radius, double width, const QBrush& brush);
// The elliptical highlight above the top edge, left of the middle.
QBrush sheen(const QRectF& r, double highlight, double shade);
// The rim gradient: light on top, dark at the bottom.
QBrush rim(const QRectF& r, double highlight, double shade);

} // namespace tolvane::look::Glass

namespace tolvane::look {

// The window ground: keyFaceTop → keyFace → keyFaceBottom with a radial glint.
class AppBackground : public QWidget {
    Q_OBJECT
public:
    explicit AppBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A rounded glass card for grouped content.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    enum class Kind { panel, recess, card };
    explicit GlassPanel(Kind kind = Kind::panel, double radius = 8, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind kind_;
    double radius_;
};

} // namespace tolvane::look
