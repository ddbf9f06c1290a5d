#pragma once
#include <QPainter>
#include <QRectF>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include <functional>

class QDateTime;

namespace tolvane::app {
class Tuning;
}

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

// The ground of a well, a field or a stepper: the recess face, with a
// shaded rim that is held clear, so the ground reads as the recess alone.
void wellGround(QPainter& p, const QRectF& r, double radius);
// The edge a lane or a well is set into: a shaded rim and a hairline, both
// held clear, so the content keeps its own look.
void insetEdge(QPainter& p, const QRectF& r, double radius);
// The ring of a recessed surface that has the keyboard's focus: a 1.5-wide
// inside stroke of inkDim at opacity `shown` (0 when the surface has no
// focus, fading in and out over 0.12 s between).
void focusRing(QPainter& p, const QRectF& r, double radius, double shown);

// The light that falls off over the deck header's face: an ellipse of white
// centred on the face, 2.4 times as tall as it, added to what lies below.
struct Falloff {
    double strength = 0; // white's opacity at the centre, 0…1
    double reach = 0;    // 0.05…1
    // How far the light reaches, as a share of the ellipse's half-axes.
    double endFraction() const { return reach * 0.5 + 0.18; }
    bool operator==(const Falloff&) const = default;
};
// The tuned falloff while the tuning is live, else the built-in one.
Falloff headerFalloff(const app::Tuning& tuning);
void headerFaceFalloff(QPainter& p, const QRectF& face, const Falloff& falloff);

} // namespace tolvane::look::Glass

// The green ring that asks for the user's eye around a lane or the well: a
// 1.5-wide inside stroke of signalGreen, steady at 0.35 under reduced
// motion, otherwise pulsing on a 3.6 s cycle (a rise of 0.99 s from 0.16 to
// 0.95, a hold, a fall and a rest) redrawn every 0.05 s. The phase comes
// from the clock alone, so every glow on screen pulses in step.
namespace tolvane::look::AttentionGlow {

inline constexpr int frameMs = 50;
inline constexpr double steady = 0.35;
// Seconds since 1 January 2001, 00:00 UTC.
double secondsOf(const QDateTime& moment);
double opacity(double seconds, bool reduceMotion);
// The ring at its opacity.
void paint(QPainter& p, const QRectF& r, double radius, double opacity, bool reduceMotion);
// The pixels the ring may touch, for a repaint of the ring alone.
QRegion ring(const QRect& r);

} // namespace tolvane::look::AttentionGlow

// The press of a glass control: while pressed it is drawn at 97 % of its
// size about its centre and 0.14 darker; the change follows the press over
// 0.12 s, ease-out.
namespace tolvane::look::PressResponse {

inline constexpr int milliseconds = 120;
// What `draw` draws over r, pressed by depth (0 released … 1 pressed).
void paint(QPainter& p, const QRectF& r, double depth, const std::function<void(QPainter&)>& draw);
// Lowers the brightness of every pixel by `amount`, keeping its opacity.
void darken(QImage& image, double amount);

} // namespace tolvane::look::PressResponse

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

class Eased;

// The recessed glass surface a field, a well or a stepper stands on: the
// well ground behind its content, the inset edge over it, and a grey ring
// over both while the surface has the keyboard's focus, fading in and out
// over 0.12 s. The surface widget calls paintGround first in its paint and
// paintOver last; its children are drawn over both.
class RecessedSurface final : public QObject {
public:
    RecessedSurface(QWidget* surface, double radius);
    // The ring follows the focus of `field` (the surface's text field).
    void followFocus(QWidget* field);
    void setFocused(bool focused);
    // How far the ring is shown, 0 … 1.
    double ring() const;
    void paintGround(QPainter& p) const;
    void paintOver(QPainter& p) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* surface_;
    double radius_;
    QWidget* field_ = nullptr;
    Eased* ring_;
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
