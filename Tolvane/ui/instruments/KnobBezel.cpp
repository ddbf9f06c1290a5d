/*
 * Paints a metal knob bezel with a dark sunken well in a chosen finish, and separately a coloured
 * flood and a verdict mark to lay over it. The finish's greys become gradient stops swept round
 * the disc, while its other values tune the rings, highlight and rim. The bezel has to be painted
 * before the flood, since its well covers the same circle. The inner diameter, 0.62 of the metal,
 * is written out in the well, bezel and flood code and must stay equal in all three.
 */
#include "ui/instruments/KnobBezel.h"

#include "ui/instruments/InstrumentPaint.h"

#include <QConicalGradient>
#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>

namespace tolvane::ui {

using namespace paint;

// arcFinishNamed searches this list, so a finish left out of it cannot be found by name even if
// arcFinishName knows it.
const std::array<ArcFinish, 7>& arcFinishes()
{
    static const std::array<ArcFinish, 7> all{ArcFinish::chrome, ArcFinish::satin,   ArcFinish::turned, ArcFinish::graphite,
                                              ArcFinish::brushed, ArcFinish::cinema, ArcFinish::silver};
    return all;
}

QString arcFinishName(ArcFinish finish)
{
    switch (finish) {
    case ArcFinish::chrome: return QStringLiteral("chrome");
    case ArcFinish::satin: return QStringLiteral("satin");
    case ArcFinish::turned: return QStringLiteral("turned");
    case ArcFinish::graphite: return QStringLiteral("graphite");
    case ArcFinish::brushed: return QStringLiteral("brushed");
    case ArcFinish::cinema: return QStringLiteral("cinema");
    case ArcFinish::silver: return QStringLiteral("silver");
    }
    return {};
}

// Compares against arcFinishName, so the two directions cannot disagree; letter case counts, and
// an unknown name gives nullopt.
std::optional<ArcFinish> arcFinishNamed(const QString& name)
{
    for (ArcFinish f : arcFinishes())
        if (arcFinishName(f) == name)
            return f;
    return std::nullopt;
}

// One location per grey of a finish, rising from 0 to 1. Each finish starts and ends on the same
// grey, so the sweep closes without a seam.
const std::array<double, 9>& metalLocations()
{
    static const std::array<double, 9> at{0, 0.083, 0.194, 0.333, 0.458, 0.583, 0.708, 0.833, 1};
    return at;
}

const FinishLook& finishLook(ArcFinish finish)
{
    // Chrome's greys are written as 8-bit levels, so 242 becomes about 0.949; the other finishes
    // give theirs as fractions already.
    auto b = [](std::array<double, 9> g) {
        for (double& v : g)
            v /= 255.0;
        return g;
    };
    static const FinishLook chrome{b({242, 142, 255, 122, 217, 110, 253, 138, 242}), 0.10, 0.12, 0.55, 0.3, 0, false, false, {}};
    static const FinishLook satin{{0.84, 0.73, 0.88, 0.71, 0.82, 0.69, 0.86, 0.72, 0.84}, 0.05, 0.18, 0.34, 0.14, 0, false, false, {}};
    static const FinishLook turned{{0.86, 0.76, 0.90, 0.74, 0.84, 0.72, 0.88, 0.75, 0.86}, 0.05, 0.18, 0.34, 0.14, 0, true, false, {}};
    static const FinishLook graphite{{0.50, 0.41, 0.56, 0.39, 0.48, 0.37, 0.54, 0.40, 0.50}, 0.05, 0.18, 0.30, 0.14, 0, false, false, {}};
    static const FinishLook brushed{{0.95, 0.72, 0.58, 0.70, 0.93, 0.70, 0.56, 0.68, 0.95}, 0.08, 0.20, 0.62, 0.2, 1.0, false, false, {}};
    static const FinishLook cinema{{0.88, 0.73, 0.64, 0.72, 0.87, 0.72, 0.63, 0.71, 0.88}, 0.06, 0.16, 0.32, 0.14, 0.5, false, true,
                                   {110 / 255.0, 78 / 255.0, 48 / 255.0}};
    static const FinishLook silver{{0.84, 0.78, 0.74, 0.77, 0.84, 0.77, 0.73, 0.76, 0.84}, 0.05, 0.12, 0.25, 0.12, 0, false, true,
                                   {0.86, 0.76, 0.64}};
    switch (finish) {
    case ArcFinish::chrome: return chrome;
    case ArcFinish::satin: return satin;
    case ArcFinish::turned: return turned;
    case ArcFinish::graphite: return graphite;
    case ArcFinish::brushed: return brushed;
    case ArcFinish::cinema: return cinema;
    case ArcFinish::silver: return silver;
    }
    // A value outside the enumerators is drawn as cinema.
    return cinema;
}

QGradientStops metalStops(const std::vector<double>& greys, const std::vector<double>& locations)
{
    QGradientStops stops;
    const std::size_t n = std::min(greys.size(), locations.size());
    for (std::size_t i = 0; i < n; ++i)
        stops.push_back({locations[i], metalGrey(greys[i])});
    return stops;
}

namespace {
QRectF square(QPointF c, double side) { return {c.x() - side / 2, c.y() - side / 2, side, side}; }

// A circle outline drawn inside a square of `side`: its stroke of width w
// keeps within the square.
void strokeInside(QPainter& p, QPointF c, double side, double w, const QBrush& brush)
{
    // The pen straddles its path, hence side minus w below: a side of 65 and a width of 1.5 put
    // ink between diameters 62 and 65. The painter is left with this pen and no brush, so callers
    // set both again before filling.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(brush, w));
    p.drawEllipse(square(c, side - w));
}

// An angular gradient turning clockwise from `start` degrees (0 at three
// o'clock, y down) through stops at their locations.
QConicalGradient clockwiseSweep(QPointF c, double start, const QGradientStops& stops)
{
    // Qt's conical gradient turns counter-clockwise, so angle and locations are both mirrored: a
    // stop at 0.083 moves to 0.917, about 30 degrees clockwise of the start. Walking the stops
    // backwards keeps the new locations in rising order, as setStops needs.
    QConicalGradient g(c, -start);
    QGradientStops flipped;
    for (auto it = stops.rbegin(); it != stops.rend(); ++it)
        flipped.push_back({1 - it->first, it->second});
    g.setStops(flipped);
    return g;
}

QLinearGradient topToBottom(const QRectF& r, std::initializer_list<QColor> colors)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    const int n = int(colors.size());
    int i = 0;
    for (const QColor& c : colors)
        g.setColorAt(n == 1 ? 0 : double(i++) / (n - 1), c);
    return g;
}
} // namespace

WellGeometry wellGeometry(double metal)
{
    // A metal of 100 gives 62, 65, 1.5 and 3.1. The lip's width is half of what its square adds to
    // the well, so its stroke ends where the well begins; change the two together. The minimums
    // stop the edges thinning away on small dials.
    const double w = 0.62 * metal;
    return {w, w + std::max(0.028 * metal, 3.0), std::max(0.014 * metal, 1.5), std::max(0.05 * w, 2.0)};
}

void paintDialWell(QPainter& p, QPointF c, double metal)
{
    const WellGeometry g = wellGeometry(metal);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF lip = square(c, g.lipSquare);
    strokeInside(p, c, g.lipSquare, g.lipWidth, topToBottom(lip, {rgb(0, 0, 0, 0.6), rgb(255, 255, 255, 0.45)}));
    p.setPen(Qt::NoPen);
    p.setBrush(KnobColors::wellBlack());
    p.drawEllipse(square(c, g.well));
    strokeInside(p, c, g.well, g.innerWidth,
                 topToBottom(square(c, g.well),
                             {rgb(0, 0, 0, 0.85), rgb(0, 0, 0, 0.25), rgb(0, 0, 0, 0), rgb(255, 255, 255, 0.07)}));
    p.restore();
}

void paintBezelDial(QPainter& p, QPointF c, double d, ArcFinish finish)
{
    const FinishLook& look = finishLook(finish);
    const double f = 0.62 * d;
    const QRectF disc = square(c, d);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // 1. The metal with its two shadows.
    auto discShape = [disc](QPainter& ip) {
        ip.setPen(Qt::NoPen);
        // Black only marks the shape; dropShadow replaces it with the shadow's colour.
        ip.setBrush(Qt::black);
        ip.drawEllipse(disc);
    };
    dropShadow(p, disc, discShape, rgb(0, 0, 0, 0.36), 7, {0, 4});
    dropShadow(p, disc, discShape, rgb(0, 0, 0, 0.22), 1.5, {0, 1});
    static const QGradientStops chromeStops = metalStops(
        {finishLook(ArcFinish::chrome).greys.begin(), finishLook(ArcFinish::chrome).greys.end()},
        {metalLocations().begin(), metalLocations().end()});
    const QGradientStops stops = finish == ArcFinish::chrome
                                     ? chromeStops
                                     : metalStops({look.greys.begin(), look.greys.end()},
                                                  {metalLocations().begin(), metalLocations().end()});
    p.setPen(Qt::NoPen);
    p.setBrush(clockwiseSweep(c, -40, stops));
    p.drawEllipse(disc);

    // 2. Turned rings.
    if (look.turnedRings) {
        for (int n = 0; n <= 33; ++n) {
            // Runs from the well's edge at n = 0 to the metal's edge at n = 33; for d = 100 the
            // diameter grows by about 1.15 a ring.
            const double side = f + (d - f) * n / 33.0;
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(n % 2 == 0 ? rgb(255, 255, 255, 0.07) : rgb(0, 0, 0, 0.07), 0.6));
            p.drawEllipse(square(c, side));
        }
    }
    // 3. Brushed rings: a fixed, irregular pattern from a multiplicative hash.
    if (look.brushedStrength > 0) {
        const double k = look.brushedStrength;
        p.setBrush(Qt::NoBrush);
        for (quint64 i = 0; i < 140; ++i) {
            // Depends on i alone, so repaints show the same pattern: i = 1 leaves 761, a dark ring
            // with an alpha of about 0.051 k.
            const quint64 e = i * 2654435761ull;
            const double u = double(e % 1000) / 1000.0;
            const QColor col = u < 0.5 ? rgb(255, 255, 255, k * (0.1 * u + 0.03)) : rgb(0, 0, 0, k * (0.12 * (u - 0.5) + 0.02));
            const double r = (f + (d - f) * double(i) / 139.0) / 2;
            p.setPen(QPen(col, 0.45));
            p.drawEllipse(c, r, r);
        }
    }
    // 4. Highlight.
    {
        // Centred above and left of the middle, so the light seems to come from there; beyond the
        // gradient's radius its last colour carries on to the disc's far edge.
        QRadialGradient g(disc.topLeft() + QPointF(0.42 * d, 0.34 * d), 0.62 * d);
        g.setColorAt(0, rgb(255, 255, 255, look.highlightWhite));
        g.setColorAt(0.5, rgb(0, 0, 0, 0));
        g.setColorAt(1, rgb(0, 0, 0, look.highlightBlack));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(disc);
    }
    // 5. Rim.
    {
        QLinearGradient g(disc.topLeft() + QPointF(0.35 * d, 0), disc.topLeft() + QPointF(0.65 * d, d));
        g.setColorAt(0, rgb(255, 255, 255, look.rimWhite));
        g.setColorAt(1, rgb(0, 0, 0, 0.35));
        strokeInside(p, c, d, 1, g);
    }
    // 6. Well.
    paintDialWell(p, c, d);
    p.restore();
}

void paintDialFlood(QPainter& p, QPointF c, double d, double flood, const QColor& floodColor)
{
    if (flood <= 0)
        return;
    const double f = 0.62 * d;
    const QRectF face = square(c, f);
    QRadialGradient g(face.topLeft() + QPointF(0.45 * f, 0.38 * f), 0.75 * f);
    // withAlpha multiplies, so a translucent flood colour keeps its own alpha as the base. The
    // 0.78 stop lies outside the disc: at the farthest point of the edge the factor is still about
    // 0.85.
    g.setColorAt(0, withAlpha(floodColor, 0.95));
    g.setColorAt(0.5, floodColor);
    g.setColorAt(1, withAlpha(floodColor, 0.78));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplies the opacity already set, so a caller's fade still applies; a flood above 1 counts
    // as 1.
    p.setOpacity(p.opacity() * std::min(flood, 1.0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(face);
    p.restore();
}

QPainterPath verdictGlyphPath(QPointF c, double dial, app::VerdictMark mark)
{
    const double s = 1.944 * dial;
    const double cx = c.x(), cy = c.y();
    QPainterPath path;
    if (mark == app::VerdictMark::fault) {
        // Two separate strokes crossing at c; a dial of 100 gives s = 194.4 and arms reaching 20.4
        // each way.
        const double h = 0.105 * s;
        path.moveTo(cx - h, cy - h);
        path.lineTo(cx + h, cy + h);
        path.moveTo(cx + h, cy - h);
        path.lineTo(cx - h, cy + h);
    } else {
        // Any mark other than fault gets the tick. For a dial of 100 it runs from (-28.2, 1.0)
        // through (-8.7, 20.4) to (30.1, -22.4) relative to c, y down.
        path.moveTo(cx - 0.145 * s, cy + 0.005 * s);
        path.lineTo(cx - 0.045 * s, cy + 0.105 * s);
        path.lineTo(cx + 0.155 * s, cy - 0.115 * s);
    }
    return path;
}

void paintVerdictGlyph(QPainter& p, QPointF c, double dial, app::VerdictMark mark, const QColor& ink)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The tick is an open path, which a brush would fill as a triangle.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, verdictGlyphLineWidth(dial), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(verdictGlyphPath(c, dial, mark));
    p.restore();
}

} // namespace tolvane::ui
