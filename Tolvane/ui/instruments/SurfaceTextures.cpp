/*
 * Paints two surface textures, a soft lens glow and a honeycomb or carbon grain, and offers each
 * as a widget that lets the mouse through. The widgets' paint events go through a shared pixmap
 * cache: a key made from size, pixel ratio and settings finds a finished picture, or the plain
 * painter runs once at the origin and its result is stored. The honeycomb is counted before it is
 * built, so a grid that is too fine yields no path. The painters can also be called directly,
 * without the cache.
 */
#include "ui/instruments/SurfaceTextures.h"
#include "look/LaidDown.h"

#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPixmap>
#include <QPixmapCache>
#include <QRadialGradient>

#include <cmath>

namespace tolvane::ui::instruments {

namespace {

QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}
QColor black(double alpha)
{
    QColor c(Qt::black);
    c.setAlphaF(float(alpha));
    return c;
}

// The guard of the honeycomb's walk: a zero, negative or not-a-number cell or
// aspect would make a step of zero (or a walk that never starts counting),
// and a grid far finer than the area holds would stall the deck.
bool honeycombUsable(double w, double h, double cell, double aspect)
{
    if (!(cell > 0) || !(aspect > 0) || !std::isfinite(cell) || !std::isfinite(aspect) || !std::isfinite(w)
        || !std::isfinite(h))
        return false;
    return honeycombCount(w, h, cell, aspect) <= maxHexagons;
}

} // namespace

// Counts the cells from the bounds of the loops in honeycombPath without running them. Odd columns
// start half a cell lower and may hold one cell less, so the result can be slightly high: 100 × 90
// with cell 20 and aspect 1 gives 8 columns × 7 rows = 56, while 52 are drawn.
qsizetype honeycombCount(double w, double h, double cell, double aspect)
{
    if (!(cell > 0) || !(aspect > 0) || !std::isfinite(cell * aspect) || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    const double a = cell * aspect / 2.0;
    const double columns = std::ceil((std::max(w, 0.0) + 2.0 * a) / (1.5 * a));
    const double rows = std::ceil((std::max(h, 0.0) + 2.0 * cell) / cell);
    const double count = columns * rows;
    // Capped while still a double, because converting a value too large for qsizetype is
    // undefined. The cap lies above maxHexagons, so a capped count still fails the guard.
    return count > double(maxHexagons) * 4 ? maxHexagons * 4 : qsizetype(count);
}

// Builds flat-topped hexagons, cell high and cell × aspect wide, around centres (x, y). Without a
// value the caller has no grid to draw.
std::optional<QPainterPath> honeycombPath(double w, double h, double cell, double aspect)
{
    if (!honeycombUsable(w, h, cell, aspect))
        return std::nullopt;
    const double a = cell * aspect / 2.0; // half a hexagon's width
    const double half = cell / 2.0;
    QPainterPath path;
    int column = 0;
    // Columns stand 1.5 a apart and every other one is shifted by half a cell, so the slanted
    // walls of neighbours coincide. Starting outside the area leaves no gap at its edges.
    for (double x = -a; x < w + a; x += 1.5 * a, ++column) {
        for (double y = (column % 2 == 0) ? -cell : -half; y < h + cell; y += cell) {
            path.moveTo(x + a, y);
            path.lineTo(x + a / 2, y + half);
            path.lineTo(x - a / 2, y + half);
            path.lineTo(x - a, y);
            path.lineTo(x - a / 2, y - half);
            path.lineTo(x + a / 2, y - half);
            path.closeSubpath();
        }
    }
    return path;
}

// Lines rise to the right at 45°, 8 apart, each dark one 1 to the left of its light one. They run
// past the sides, so the caller has to clip them. A size that is not finite gives empty paths, as
// the loop could otherwise run without end.
CarbonPaths carbonPaths(double w, double h)
{
    CarbonPaths paths;
    if (!std::isfinite(w) || !std::isfinite(h))
        return paths;
    // Starting at −h matters for the upper left corner: that first light line ends exactly at (0,
    // 0).
    for (double x = -h; x < w + h; x += 8) {
        paths.dark.moveTo(x - 1, h);
        paths.dark.lineTo(x - 1 + h, 0);
        paths.light.moveTo(x, h);
        paths.light.lineTo(x + h, 0);
    }
    return paths;
}

void paintLensFace(QPainter& p, const QRectF& r)
{
    p.save();
    // The glow's centre sits above the top edge, and its radius of 900 is fixed: a larger face
    // shows more of the fade, not a larger glow.
    QRadialGradient glow(QPointF(r.left() + r.width() * 0.5, r.top() - r.height() * 0.3), 900);
    glow.setColorAt(0, white(0.045));
    glow.setColorAt(0.5, white(0.012));
    glow.setColorAt(1, white(0));
    p.fillRect(r, glow);
    QLinearGradient top(r.topLeft(), r.bottomLeft());
    top.setColorAt(0, white(0.07));
    top.setColorAt(0.3, white(0.012));
    top.setColorAt(0.42, white(0));
    top.setColorAt(1, white(0));
    p.fillRect(r, top);
    p.restore();
}

void paintHexGrain(QPainter& p, const QRectF& r, const GrainSpec& spec)
{
    p.save();
    QLinearGradient sheen(r.topLeft(), r.bottomLeft());
    sheen.setColorAt(0, white(spec.dark ? 0.045 : 0.09));
    sheen.setColorAt(0.5, white(spec.dark ? 0.014 : 0.03));
    sheen.setColorAt(1, white(0));
    p.fillRect(r, sheen);
    p.setRenderHint(QPainter::Antialiasing);
    // Carbon ignores cell and aspect. The paths start at the origin, hence the shift to r before
    // the clip is set in the shifted coordinates.
    if (spec.carbon) {
        const CarbonPaths paths = carbonPaths(r.width(), r.height());
        p.translate(r.topLeft());
        p.setClipRect(QRectF(QPointF(), r.size()));
        p.strokePath(paths.dark, QPen(black(0.42), 1));
        p.strokePath(paths.light, QPen(white(0.10), 1));
        p.restore();
        return;
    }
    const std::optional<QPainterPath> path = honeycombPath(r.width(), r.height(), spec.cell, spec.aspect);
    // With no usable grid, or an area too small for a layer, the sheen painted above remains as
    // the whole texture.
    if (!path || r.width() < 1 || r.height() < 1) {
        p.restore();
        return;
    }
    // One flattened layer: the grid stroked twice (dark above, light below, so
    // it reads as engraved), masked fainter towards the middle, shown at 30 %.
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The layer has device pixels for sharp lines on dense screens; its pixel ratio lets the
    // painter below keep using logical units.
    QImage layer((r.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.translate(0, -0.6);
        lp.strokePath(*path, QPen(black(spec.dark ? 0.40 : 0.10), 1));
        // Moves from −0.6 to +0.6, so the light walls lie 1.2 below the dark ones.
        lp.translate(0, 1.2);
        lp.strokePath(*path, QPen(white(spec.dark ? 0.095 : 0.60), 1));
        lp.resetTransform();
        // DestinationIn keeps the strokes but multiplies them by the mask's alpha; the mask's
        // black never shows. The shift is reset first so that the mask covers the layer exactly.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        const QPointF centre(r.width() / 2, r.height() / 2);
        // The stops run from radius 40 to 560, whatever the area's size: 0.4 lies at 40 + 0.4 ×
        // 520 = 248. In the dark look a dark wall at the centre ends up at 0.40 × 0.45 × 0.30 =
        // 0.054.
        QRadialGradient mask(centre, 560, centre, 40);
        mask.setColorAt(0, black(0.45));
        mask.setColorAt(0.4, black(0.78));
        mask.setColorAt(0.8, black(1.0));
        mask.setColorAt(1, black(1.0));
        lp.fillRect(QRectF(QPointF(), r.size()), mask);
    }
    // Multiplied, not set, so an opacity the caller has already chosen still counts.
    p.setOpacity(p.opacity() * 0.30);
    look::LaidDown::drawPicture(p, r.topLeft(), layer);
    p.restore();
}

namespace {
// The key must hold everything the picture depends on except its position, which is applied when
// the pixmap is drawn. Otherwise one texture would appear in place of another.
template <class Paint>
void drawCached(QPainter& p, const QRectF& r, double dpr, const QString& key, Paint&& paint)
{
    if (r.width() < 1 || r.height() < 1)
        return;
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap((r.size() * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter pp(&pixmap);
        paint(pp, QRectF(QPointF(), r.size()));
        // Painting has to end before the pixmap is stored and drawn. The local copy is drawn even
        // if the cache does not keep it.
        pp.end();
        QPixmapCache::insert(key, pixmap);
    }
    p.drawPixmap(r.topLeft(), pixmap);
}
// A 320 × 200 area at ratio 2 gives 320x200@2. The ratio belongs in the key because the same
// logical size needs more pixels on a denser screen.
QString sizeKey(const QRectF& r, double dpr)
{
    return QStringLiteral("%1x%2@%3").arg(qRound(r.width())).arg(qRound(r.height())).arg(dpr);
}
} // namespace

void drawLensFaceCached(QPainter& p, const QRectF& r, double dpr)
{
    drawCached(p, r, dpr, QStringLiteral("tolvane.lens|") + sizeKey(r, dpr),
               [](QPainter& pp, const QRectF& rr) { paintLensFace(pp, rr); });
}

void drawHexGrainCached(QPainter& p, const QRectF& r, const GrainSpec& spec, double dpr)
{
    // Holds each setting paintHexGrain reads; a new one must be added here, or changing it would
    // bring back the old picture.
    const QString key = QStringLiteral("tolvane.grain|%1|%2|%3|%4|%5")
                            .arg(sizeKey(r, dpr))
                            .arg(spec.cell)
                            .arg(spec.aspect)
                            .arg(spec.carbon)
                            .arg(spec.dark);
    drawCached(p, r, dpr, key, [&spec](QPainter& pp, const QRectF& rr) { paintHexGrain(pp, rr, spec); });
}

LensFace::LensFace(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LensFace::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawLensFaceCached(p, rect(), devicePixelRatioF());
}

HexGrain::HexGrain(GrainSpec spec, QWidget* parent) : QWidget(parent), spec_(spec)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HexGrain::setSpec(const GrainSpec& spec)
{
    // The old texture needs no clearing: the new settings make a new key, and going back may find
    // the earlier pixmap still cached.
    spec_ = spec;
    update();
}

void HexGrain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawHexGrainCached(p, rect(), spec_, devicePixelRatioF());
}

} // namespace tolvane::ui::instruments
