#pragma once
#include <QPainter>
#include <QRectF>
#include <QImage>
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
// The same stroke in `ink` laid down at `opacity`: a stroke that pulses
// lays one picture down faded on every frame instead of a picture per shade.
void insideStrokeFaded(QPainter& p, const QRectF& r, double radius, double width, const QColor& ink, double opacity);
// The elliptical highlight above the top edge, left of the middle.
QBrush sheen(const QRectF& r, double highlight, double shade);
// The rim gradient: light on top, dark at the bottom.
QBrush rim(const QRectF& r, double highlight, double shade);

} // namespace tolvane::look::Glass

namespace tolvane::look {

// The fine relief laid over the window ground: 256 × 256 grey pixels, the
// vertical slope of a three-octave value noise from a fixed seed, so every
// run draws the same grain. Made once and shared.
const QImage& grainTile();
QImage makeGrainTile();

// A signed veil over a surface: black at -amount below 0, white at amount.
void surfaceShade(QPainter& p, const QRectF& r, double amount);

// The window ground: keyFaceTop → keyFace → keyFaceBottom, the grain in
// overlay, and the tuned glow and top sheen (off in the built-in look).
class AppBackground : public QWidget {
    Q_OBJECT
public:
    explicit AppBackground(QWidget* parent = nullptr);
    static void paint(QPainter& p, const QRectF& r);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The deck's glass: a dark ground where a desktop would blur what lies behind
// the window (no Linux desktop offers that blur to a Qt program), a neutral
// grey veil, the window ground faintly, and the tuned darkening.
class DeckGlass : public QWidget {
    Q_OBJECT
public:
    explicit DeckGlass(QWidget* parent = nullptr);
    // The glass over r, drawn afresh.
    static void paintGlass(QPainter& p, const QRectF& r);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Lets the user drag the window by any part of `ground` that no control
// claims, once the pointer has gone 4 points. Installed once per ground.
void installWindowMove(QWidget* ground);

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
