/*
 * Draws the glass look: faces, rims, focus and attention rings, the pressed state of keys, and the
 * grounds behind whole windows. Most painting goes through LaidDown, which takes a rectangle, a
 * key and a function that draws the picture, so whatever else that function depends on has to be
 * in the key. The window grounds are layers of gradients, grain and tuned veils, repainted when
 * Tuning changes. Smaller classes add moving a window by its ground and a focus ring that fades in
 * and out. Mostly the functions keep no state of their own; the grain tile is made once and
 * shared.
 */
#include "look/Glass.h"
#include "look/Eased.h"
#include "look/LaidDown.h"
#include "look/Palette.h"
#include "app/shell/Tuning.h"
#include "app/shell/WindowDrag.h"
#include <QDateTime>
#include <QGuiApplication>
#include <QTimeZone>
#include <QMouseEvent>
#include <QPixmap>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace tolvane::look::Glass {

namespace {
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, float(a)); }
QColor black(double a) { return QColor::fromRgbF(0, 0, 0, float(a)); }
QPainterPath rounded(const QRectF& r, double radius) {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// The faces are drawn once per size and kind, then laid down as pictures:
// the deck redraws its lanes, well and keys many times a second while a run
// keeps every core busy, and stroking them afresh each time waits on Qt's
// helper threads.
QByteArray faceKey(char kind, double radius, double width, const QBrush& brush) {
    // The letter keeps faces apart that share a radius, width and brush. Faces with constant inks
    // pass an empty brush; one whose colour can change must pass it here, or an old picture would
    // be laid down.
    return LaidDown::keyOf(qint8(kind), radius, width, brush);
}

void strokeInside(QPainter& p, const QRectF& r, double radius, double width, const QBrush& brush) {
    // A pen draws to both sides of its path, so the path moves in by half the width to put the
    // outer edge on r. A width of 1.5 with radius 8 gives an inset of 0.75 and a radius of 7.25; a
    // very small radius stops at 0.
    const QRectF inner = r.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    p.save();
    p.setBrush(Qt::NoBrush);
    QPen pen(brush, width);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawRoundedRect(inner, std::max(0.0, radius - width / 2), std::max(0.0, radius - width / 2));
    p.restore();
}
} // namespace

void insideStroke(QPainter& p, const QRectF& r, double radius, double width, const QBrush& brush) {
    LaidDown::paint(p, r, faceKey('s', radius, width, brush),
                    [&](QPainter& q) { strokeInside(q, r, radius, width, brush); });
}

void insideStrokeFaded(QPainter& p, const QRectF& r, double radius, double width, const QColor& ink, double opacity)
{
    // The opacity is handed over beside the key and not in it, so every step of a fade uses the
    // same picture.
    LaidDown::paintFaded(p, r, faceKey('f', radius, width, ink), opacity,
                         [&](QPainter& q) { strokeInside(q, r, radius, width, ink); });
}

QBrush sheen(const QRectF& r, double a, double b) {
    // The light sits above the face, left of its middle: for a face of 100 by 40 at the origin it
    // is at (32, -18) with a radius of 150.
    const QPointF centre(r.left() + 0.32 * r.width(), r.top() - 0.45 * r.height());
    QRadialGradient g(centre, 1.5 * std::max(r.width(), r.height()));
    g.setColorAt(0, white(a));
    g.setColorAt(0.55, white(0.02));
    g.setColorAt(1, black(b));
    return g;
}

QBrush rim(const QRectF& r, double a, double b) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, white(a));
    // The stroke is clear between 0.22 and 0.78, so only its top and bottom parts are tinted,
    // light above and dark below.
    g.setColorAt(0.22, white(0));
    g.setColorAt(0.78, black(0));
    g.setColorAt(1, black(b));
    return g;
}

void panelFace(QPainter& p, const QRectF& r, double radius) {
    LaidDown::paint(p, r, faceKey('p', radius, 1, {}), [&](QPainter& q) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, white(0.075));
        g.setColorAt(1, white(0.035));
        q.fillPath(rounded(r, radius), g);
        strokeInside(q, r, radius, 1, white(0.2));
    });
}

void recessFace(QPainter& p, const QRectF& r, double radius) {
    LaidDown::paint(p, r, faceKey('r', radius, 1, {}), [&](QPainter& q) {
        q.fillPath(rounded(r, radius), black(0.12));
        strokeInside(q, r, radius, 1, white(0.16));
    });
}

void buttonFace(QPainter& p, const QRectF& r, double radius) {
    // Its ink is the palette's, which a look may change.
    LaidDown::paint(p, r, faceKey('b', radius, 1, QColor(Palette::buttonFace())), [&](QPainter& q) {
        const QPainterPath path = rounded(r, radius);
        q.fillPath(path, QColor(Palette::buttonFace()));
        q.fillPath(path, sheen(r, 0.10, 0.06));
        strokeInside(q, r, radius, 1, rim(r, 0.13, 0.26));
    });
}

namespace {
// The shaded rims of a well's ground and of the inset edge are held clear:
// the recess and the content read as they are. Their strokes are kept with
// them, so a look that shows them changes this one number.
constexpr double rimsShown = 0;

// Four stops evenly spaced, top to bottom, the third clear.
QBrush evenRim(const QRectF& r, const QColor& top, const QColor& upper, const QColor& bottom)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1.0 / 3, upper);
    g.setColorAt(2.0 / 3, QColor(0, 0, 0, 0));
    g.setColorAt(1, bottom);
    return g;
}
} // namespace

void wellGround(QPainter& p, const QRectF& r, double radius)
{
    recessFace(p, r, radius);
    if (rimsShown > 0) {
        p.save();
        // Multiplied with the painter's own opacity, not put in its place, so a caller drawing
        // faded keeps its fade.
        p.setOpacity(p.opacity() * rimsShown);
        strokeInside(p, r, radius, 1.5, evenRim(r, black(0.55), black(0.1), white(0.07)));
        p.restore();
    }
}

void insetEdge(QPainter& p, const QRectF& r, double radius)
{
    if (rimsShown <= 0)
        return;
    p.save();
    p.setOpacity(p.opacity() * rimsShown);
    strokeInside(p, r, radius, 1.5, evenRim(r, black(0.34), black(0.07), white(0.08)));
    strokeInside(p, r, radius, 1, QColor(Palette::hair()));
    p.restore();
}

void focusRing(QPainter& p, const QRectF& r, double radius, double shown)
{
    if (shown <= 0)
        return;
    insideStrokeFaded(p, r, radius, 1.5, QColor(Palette::inkDim()), std::min(shown, 1.0));
}

Falloff headerFalloff(const app::Tuning& tuning)
{
    // The strength may be 0, which draws nothing. The reach stops at 0.05, so the light keeps some
    // extent.
    return {std::clamp(tuning.effective(app::Tuning::headerVignette), 0.0, 1.0),
            std::clamp(tuning.effective(app::Tuning::headerVignetteReach), 0.05, 1.0)};
}

void headerFaceFalloff(QPainter& p, const QRectF& face, const Falloff& falloff)
{
    if (falloff.strength <= 0 || face.isEmpty())
        return;
    // Made once per size and strength, and added over the face as a
    // picture: the header repaints its words many times a second in a run.
    const QByteArray key = LaidDown::keyOf(QByteArrayLiteral("header falloff"), falloff.strength, falloff.reach);
    LaidDown::paintAdded(p, face, key, [&](QPainter& q) {
        const double f = falloff.endFraction();
        QRadialGradient g(QPointF(0, 0), 1);
        g.setColorAt(0, white(falloff.strength));
        g.setColorAt(0.55, white(falloff.strength * 0.45));
        g.setColorAt(1, white(0));
        QBrush brush(g);
        QTransform t;
        // The gradient is a unit circle, stretched by the scale and then moved to the middle of
        // the face. For a face of 800 by 60 and an f of 1 the half axes are 400 and 72, so it
        // fades out towards the sides but only partly towards top and bottom. The floor of 1e-3
        // keeps the transform invertible.
        t.translate(face.center().x(), face.center().y());
        t.scale(std::max(f * face.width() / 2, 1e-3), std::max(f * face.height() * 2.4 / 2, 1e-3));
        brush.setTransform(t);
        q.fillRect(face, brush);
    });
}

} // namespace tolvane::look::Glass

namespace tolvane::look::AttentionGlow {

double secondsOf(const QDateTime& moment)
{
    // Built once and in UTC, so the result doesn't depend on the local time zone. Moments before
    // it give negative seconds, which opacity() accepts.
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return double(reference.msecsTo(moment)) / 1000.0;
}

double opacity(double seconds, bool reduceMotion)
{
    if (reduceMotion)
        return steady;
    const auto smooth = [](double x) {
        x = std::clamp(x, 0.0, 1.0);
        return x * x * (3 - 2 * x);
    };
    // The place within a cycle of 3.6 s, from 0 up to 1. fmod keeps the sign of its input, hence
    // the second round: -0.9 becomes 2.7, which is 0.75.
    const double p = std::fmod(std::fmod(seconds, 3.6) + 3.6, 3.6) / 3.6;
    const double rise = p <= 0 ? 0 : (p < 0.275 ? smooth(p / 0.275) : 1);
    // The ring brightens until 0.275, holds until 0.6, fades until 0.9 and stays dim for the rest.
    // At 0.75 the fade is halfway, so a is 0.5 and the result 0.16 + 0.79 × 0.5 = 0.555.
    double a = 0;
    if (p <= 0.6)
        a = rise;
    else if (p < 0.9)
        a = std::min(rise, 1 - smooth((p - 0.6) / (0.9 - 0.6)));
    // Never leaves 0.16 to 0.95, so the ring stays faintly visible at its dimmest.
    return 0.16 + (0.95 - 0.16) * a;
}

void paint(QPainter& p, const QRectF& r, double radius, double opacity, bool reduceMotion)
{
    // A pulsing ring is one picture laid down faded in each frame's shade; a
    // steady one is stroked in its shade, to the pixel.
    if (reduceMotion) {
        QColor green = Palette::signalGreen();
        // Here the opacity becomes part of the colour, and so of the picture's key, which suits a
        // shade that doesn't change from frame to frame.
        green.setAlphaF(float(opacity));
        Glass::insideStroke(p, r, radius, 1.5, green);
    } else {
        Glass::insideStrokeFaded(p, r, radius, 1.5, Palette::signalGreen(), opacity);
    }
}

QRegion ring(const QRect& r)
{
    // The stroke lies 1.5 inside the edge; its smoothed pixels one more.
    constexpr int band = 3;
    // Only the frame around the edge, so the content inside needn't be repainted for each pulse:
    // 804 pixels instead of 4000 for a rectangle of 100 by 40.
    return QRegion(r) - QRegion(r.adjusted(band, band, -band, -band));
}

} // namespace tolvane::look::AttentionGlow

namespace tolvane::look::PressResponse {

void darken(QImage& image, double amount)
{
    if (amount <= 0)
        return;
    // The loop reads pixels as 32-bit values with the colour already multiplied by alpha, so any
    // other format is converted first. The image passed in is changed in place.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int drop = int(std::lround(amount * 255));
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = row[x];
            const int a = qAlpha(c);
            if (a == 0)
                continue;
            // Premultiplied: the drop is the opacity's share of it.
            const int d = drop * a / 255;
            row[x] = qRgba(std::max(qRed(c) - d, 0), std::max(qGreen(c) - d, 0), std::max(qBlue(c) - d, 0), a);
        }
    }
}

void paint(QPainter& p, const QRectF& r, double depth, const std::function<void(QPainter&)>& draw)
{
    if (depth <= 0) {
        draw(p);
        return;
    }
    depth = std::min(depth, 1.0);
    // Drawn once into a picture of its own, darkened there and laid down
    // shrunk about its centre: only while a press moves or holds.
    const QRectF whole = r.adjusted(-1, -1, 1, 1);
    QImage picture = LaidDown::alone(p, whole, draw);
    // When no picture can be made, the key is still drawn, only without the look of being pressed.
    if (picture.isNull()) {
        draw(p);
        return;
    }
    darken(picture, 0.14 * depth);
    // At full depth the scale is 0.97: a key 100 wide shrinks to 97, by 1.5 at each side.
    const double scale = 1 - 0.03 * depth;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the centre to the origin, scales there and moves back. Without the two moves the key
    // would slide towards the painter's origin as it shrinks.
    p.translate(r.center());
    p.scale(scale, scale);
    p.translate(-r.center());
    p.drawImage(whole.topLeft(), picture);
    p.restore();
}

} // namespace tolvane::look::PressResponse

namespace tolvane::look {

const QImage& grainTile() {
    // Made on first use and kept for the rest of the run, as the three layers of noise are costly
    // to work out for every pixel.
    static const QImage tile = makeGrainTile();
    return tile;
}

// Builds smooth noise from a lattice of pseudo-random values and keeps only its change from one
// row to the next, which reads as a fine relief. The starting state is fixed, so the grain is the
// same on each run.
QImage makeGrainTile() {
    constexpr int cells = 85;
    std::vector<double> lattice(cells * cells);
    quint64 state = 0xC419C1E5ull;
    for (double& v : lattice) {
        state += 0x9E3779B97F4A7C15ull;
        quint64 z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z = z ^ (z >> 31);
        v = double(z % 100000) / 100000.0;
    }
    // Indexes wrap at 85, so the finer layers, which step as far as about 361, read the same
    // lattice again and never run past its end.
    auto at = [&](qint64 i, qint64 j) { return lattice[(std::abs(j) % cells) * cells + (std::abs(i) % cells)]; };
    auto ease = [](double t) { return t * t * (3 - 2 * t); };
    auto noise = [&](double x, double y) {
        const double gx = std::floor(84 * x), gy = std::floor(84 * y);
        // The fraction within a cell is eased before blending, so the slope is flat at the lattice
        // points and no grid of creases shows.
        const double fx = ease(84 * x - gx), fy = ease(84 * y - gy);
        const auto i = qint64(gx), j = qint64(gy);
        const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
        const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
        return top + (bottom - top) * fy;
    };
    // The weights add up to 1, so the sum stays in the 0 to 1 range of the lattice values.
    auto f = [&](double x, double y) { return 0.5 * noise(x, y) + 0.32 * noise(2.1 * x, 2.1 * y) + 0.18 * noise(4.3 * x, 4.3 * y); };
    QImage tile(256, 256, QImage::Format_RGBA8888_Premultiplied);
    if (tile.isNull())
        return tile; // the ground then goes without grain
    for (int r = 0; r < 256; ++r) {
        uchar* row = tile.scanLine(r);
        for (int c = 0; c < 256; ++c) {
            const double x = c / 256.0, y = r / 256.0;
            // Equal neighbours give 128, a middle grey that barely changes the ground under the
            // overlay mode. A difference of 0.1 gives 190, and one of -0.3 would give -58 and is
            // held at 0.
            const double v = std::clamp((f(x, y) - f(x, y + 1.0 / 256)) * 620 + 128, 0.0, 255.0);
            const auto b = uchar(v);
            row[4 * c] = row[4 * c + 1] = row[4 * c + 2] = b;
            row[4 * c + 3] = 255;
        }
    }
    return tile;
}

void surfaceShade(QPainter& p, const QRectF& r, double amount) {
    // The sign picks the ink: -0.2 lays black at 20 percent, 0.2 white, and 0 draws nothing.
    if (amount < 0)
        p.fillRect(r, QColor::fromRgbF(0, 0, 0, float(std::min(1.0, -amount))));
    else if (amount > 0)
        p.fillRect(r, QColor::fromRgbF(1, 1, 1, float(std::min(1.0, amount))));
}

AppBackground::AppBackground(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before painting, so the ground must cover every pixel; the
    // first fill in paint() does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&app::Tuning::shared(), &app::Tuning::changed, this, qOverload<>(&QWidget::update));
}

void AppBackground::paint(QPainter& p, const QRectF& r) {
    const app::Tuning& tuning = app::Tuning::shared();
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, Palette::keyFaceTop());
    g.setColorAt(0.5, Palette::keyFace());
    g.setColorAt(1, Palette::keyFaceBottom());
    p.fillRect(r, g);
    if (const QImage& grain = grainTile(); !grain.isNull()) {
        p.save();
        // Multiplied, because DeckGlass calls this with its own opacity of 0.15: the grain there
        // comes to 0.0165.
        p.setOpacity(p.opacity() * 0.11);
        p.setCompositionMode(QPainter::CompositionMode_Overlay);
        // The offset ties the grain to the painter's origin, so it doesn't shift with the
        // rectangle's position.
        p.drawTiledPixmap(r, QPixmap::fromImage(grain), r.topLeft());
        p.restore();
    }
    if (const double glow = tuning.effective(app::Tuning::bgGlow); glow > 0) {
        // The radius is fixed at 700 while the centre follows the size, so in a larger window the
        // glow covers a smaller share.
        QRadialGradient rg(QPointF(r.left() + 0.26 * r.width(), r.top() + 0.08 * r.height()), 700);
        rg.setColorAt(0, Palette::keyGlint());
        rg.setColorAt(1, QColor(0, 0, 0, 0));
        p.save();
        p.setOpacity(p.opacity() * std::min(glow, 1.0));
        p.fillRect(r, rg);
        p.restore();
    }
    if (const double sheen = tuning.effective(app::Tuning::topSheen); sheen > 0) {
        const QRectF band(r.left(), r.top(), r.width(), 120);
        QLinearGradient sg(band.topLeft(), band.bottomLeft());
        sg.setColorAt(0, QColor::fromRgbF(1, 1, 1, float(std::min(sheen, 1.0))));
        sg.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
        p.fillRect(band, sg);
    }
}

namespace {
// What the window ground is made of beyond its size: the tuned values and
// the palette's inks.
QByteArray groundKey(char kind) {
    const app::Tuning& tuning = app::Tuning::shared();
    // Every tuned value and ink that paint() and paintGlass() read has to be listed here. One left
    // out would leave the old ground on screen after it changed, in spite of the repaint.
    return LaidDown::keyOf(qint8(kind), QColor(Palette::keyFaceTop()), QColor(Palette::keyFace()),
                           QColor(Palette::keyFaceBottom()), QColor(Palette::keyGlint()), Palette::deckBlack(),
                           tuning.effective(app::Tuning::bgGlow), tuning.effective(app::Tuning::topSheen),
                           tuning.effective(app::Tuning::neutralVeil), tuning.effective(app::Tuning::deckDark));
}
} // namespace

// The ground behind a whole window is made once per size: a lane's or the
// knob's redraw lays down only the part behind it.
void AppBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    LaidDown::paint(p, r, groundKey('a'), [&](QPainter& q) { paint(q, r); });
}

DeckGlass::DeckGlass(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&app::Tuning::shared(), &app::Tuning::changed, this, qOverload<>(&QWidget::update));
}

void DeckGlass::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    LaidDown::paint(p, r, groundKey('d'), [&](QPainter& q) { paintGlass(q, r); });
}

void DeckGlass::paintGlass(QPainter& p, const QRectF& r) {
    const app::Tuning& tuning = app::Tuning::shared();
    // Where a behind-window blur would show the desktop, the deck's own black.
    p.fillRect(r, Palette::deckBlack());
    p.save();
    p.setOpacity(std::clamp(tuning.effective(app::Tuning::neutralVeil), 0.0, 1.0));
    p.fillRect(r, QColor::fromRgbF(0.24f, 0.24f, 0.24f));
    p.restore();
    p.save();
    // The ground's gradient, grain, glow and sheen are laid over the veil at 15 percent, so the
    // deck keeps a trace of the look of the other windows.
    p.setOpacity(0.15);
    AppBackground::paint(p, r);
    p.restore();
    if (const double dark = tuning.effective(app::Tuning::deckDark); dark > 0)
        p.fillRect(r, QColor::fromRgbF(0, 0, 0, float(std::min(dark, 1.0))));
}

namespace {
// Moves the window by the pointer's travel on the screen. Where the desktop
// does not let a program place its own windows (Wayland), the window manager
// is asked to run the move instead.
class WindowMove final : public QObject {
public:
    explicit WindowMove(QWidget* ground) : QObject(ground), ground_(ground) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != ground_)
            return false;
        // The cast holds for the mouse events alone, and the pointer is used in no other case.
        auto* e = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (e->button() != Qt::LeftButton)
                return false;
            drag_.press(e->globalPosition());
            // The press is noted but passed on, so the ground still gets its clicks.
            return false;
        case QEvent::MouseMove: {
            if (!(e->buttons() & Qt::LeftButton))
                return false;
            QWidget* window = ground_->window();
            // Without a new position the event goes on to the ground as usual. With one, the move
            // is used up here.
            const auto to = drag_.move(e->globalPosition(), window->pos());
            if (!to)
                return false;
            if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
                // The window manager follows the pointer from here on, so the drag is ended first
                // and later move events don't continue it.
                drag_.release();
                if (QWindow* handle = window->windowHandle())
                    handle->startSystemMove();
                return true;
            }
            window->move(to->toPoint());
            return true;
        }
        case QEvent::MouseButtonRelease:
            drag_.release();
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* ground_;
    app::WindowDrag drag_{4};
};
} // namespace

// The filter is a child of the ground and is deleted with it.
void installWindowMove(QWidget* ground) { ground->installEventFilter(new WindowMove(ground)); }

RecessedSurface::RecessedSurface(QWidget* surface, double radius)
    : QObject(surface), surface_(surface), radius_(radius)
    , ring_(new Eased(120, Eased::easeOut(), [surface] { surface->update(); }, this))
{
}

void RecessedSurface::followFocus(QWidget* field)
{
    if (field_)
        field_->removeEventFilter(this);
    field_ = field;
    if (field_) {
        field_->installEventFilter(this);
        // Taken over at once, because a field that already has the focus sends no FocusIn. Passing
        // null only ends the watching.
        setFocused(field_->hasFocus());
    }
}

// The fade runs only on a visible surface; a hidden one takes the final value at once and doesn't
// start fading when it is shown.
void RecessedSurface::setFocused(bool focused) { ring_->setTarget(focused ? 1 : 0, surface_->isVisible()); }

double RecessedSurface::ring() const { return ring_->value(); }

bool RecessedSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        setFocused(event->type() == QEvent::FocusIn);
    // The event is only watched, so the field still handles its own focus change.
    return false;
}

void RecessedSurface::paintGround(QPainter& p) const { Glass::wellGround(p, QRectF(surface_->rect()), radius_); }

void RecessedSurface::paintOver(QPainter& p) const
{
    const QRectF r(surface_->rect());
    Glass::insetEdge(p, r, radius_);
    // Drawn last, above the inset edge, so nothing here covers the ring. At a value of 0 it draws
    // nothing.
    Glass::focusRing(p, r, radius_, ring_->value());
}

GlassPanel::GlassPanel(Kind kind, double radius, QWidget* parent) : QWidget(parent), kind_(kind), radius_(radius) {}

void GlassPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    switch (kind_) {
    case Kind::panel: Glass::panelFace(p, r, radius_); break;
    case Kind::recess: Glass::recessFace(p, r, radius_); break;
    case Kind::card: {
        QPainterPath path;
        path.addRoundedRect(r, radius_, radius_);
        // The card's plain fill is painted directly each time; its edge goes through the kept
        // pictures.
        p.fillPath(path, QColor(Palette::cardFace()));
        Glass::insideStroke(p, r, radius_, 1, QColor(Palette::hair()));
        break;
    }
    }
}

} // namespace tolvane::look
