/*
 * Draws named symbols from vector shapes held in one table. Each entry pairs a width-to-height
 * ratio with a function that appends to two paths in unit coordinates, one to stroke and one to
 * fill. The lookups for presence and width read the table alone; painting also has the paths
 * built, maps them to points and hands the drawing to LaidDown. The table is the one shared state
 * and stays constant once built.
 */
#include "look/Symbols.h"
#include "look/LaidDown.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace tolvane::look::Symbols {

namespace {

// A symbol drawn in a box one unit tall and `aspect` units wide: `line` is
// stroked, `solid` filled, both in the ink.
struct Glyph {
    double aspect = 1;
    std::function<void(QPainterPath& line, QPainterPath& solid)> shape;
};

QPainterPath roundedRect(double x0, double y0, double x1, double y1, double r)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)), r, r);
    return path;
}

// A path through the points in turn, closed back to the first when asked.
QPainterPath through(std::initializer_list<QPointF> points, bool closed = true)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF& at : points) {
        first ? path.moveTo(at) : path.lineTo(at);
        first = false;
    }
    if (closed)
        path.closeSubpath();
    return path;
}

void arrowHead(QPainterPath& solid, QPointF tip, double angleDegrees, double size)
{
    // A filled head pointing along the angle (0 = right, y down).
    const double a = angleDegrees * M_PI / 180;
    // With y down, a positive angle turns clockwise on screen: 75 gives about (0.26, 0.97), nearly
    // straight down. The head's base lies `size` behind the tip and is 1.2 times `size` wide.
    const QPointF along(std::cos(a), std::sin(a));
    const QPointF across(-along.y(), along.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - along * size + across * size * 0.6);
    head.lineTo(tip - along * size - across * size * 0.6);
    head.closeSubpath();
    solid.addPath(head);
}

// An almond with its pupil, 1.35 wide.
void eye(QPainterPath& line, QPainterPath& solid)
{
    QPainterPath almond;
    // The control points at -0.08 and 1.08 lie outside the box, but a quadratic curve comes only
    // halfway to its control point, so the almond spans 0.21 to 0.79 in height.
    almond.moveTo(0.05, 0.5);
    almond.quadTo(0.675, -0.08, 1.3, 0.5);
    almond.quadTo(0.675, 1.08, 0.05, 0.5);
    line.addPath(almond);
    solid.addEllipse(QPointF(0.675, 0.5), 0.15, 0.15);
}

// Built at the first call and kept until the program ends, so paint() can hold a reference to an
// entry.
const std::map<QString, Glyph>& glyphs()
{
    static const std::map<QString, Glyph> all = {
        {QStringLiteral("eject.fill"), {1.0, [](QPainterPath&, QPainterPath& solid) {
             solid.addPath(through({{0.5, 0.08}, {0.94, 0.6}, {0.06, 0.6}}));
             solid.addPath(roundedRect(0.06, 0.74, 0.94, 0.92, 0.04));
         }}},
        {QStringLiteral("camera"), {1.25, [](QPainterPath& line, QPainterPath&) {
             line.addPath(through({{0.08, 0.3}, {0.36, 0.3}, {0.46, 0.14}, {0.79, 0.14}, {0.89, 0.3}, {1.17, 0.3},
                                   {1.17, 0.9}, {0.08, 0.9}}));
             line.addEllipse(QPointF(0.625, 0.58), 0.2, 0.2);
         }}},
        {QStringLiteral("person"), {0.9, [](QPainterPath& line, QPainterPath&) {
             line.addEllipse(QPointF(0.45, 0.27), 0.19, 0.19);
             QPainterPath shoulders;
             shoulders.moveTo(0.06, 0.94);
             shoulders.cubicTo(0.06, 0.56, 0.84, 0.56, 0.84, 0.94);
             shoulders.closeSubpath();
             line.addPath(shoulders);
         }}},
        {QStringLiteral("arrow.triangle.2.circlepath"), {1.1, [](QPainterPath& line, QPainterPath& solid) {
             const QRectF circle(0.55 - 0.36, 0.5 - 0.36, 0.72, 0.72);
             QPainterPath upper;
             // Qt measures arc angles counter-clockwise from three o'clock, so -125 runs clockwise
             // from 160 over the top to 35. arcTo() joins the current position to the arc with a
             // line, so arcMoveTo() must first put that position on the arc's start.
             upper.arcMoveTo(circle, 160);
             upper.arcTo(circle, 160, -125);
             line.addPath(upper);
             arrowHead(solid, upper.currentPosition() + QPointF(0.04, 0.08), 75, 0.2);
             // The upper arc turned half round: 160 - 180 = -20, with the head's offset negated
             // and its angle 75 + 180 = 255.
             QPainterPath lower;
             lower.arcMoveTo(circle, -20);
             lower.arcTo(circle, -20, -125);
             line.addPath(lower);
             arrowHead(solid, lower.currentPosition() + QPointF(-0.04, -0.08), 255, 0.2);
         }}},
        {QStringLiteral("shippingbox"), {1.0, [](QPainterPath& line, QPainterPath&) {
             line.addPath(through({{0.08, 0.3}, {0.22, 0.1}, {0.78, 0.1}, {0.92, 0.3}, {0.92, 0.9}, {0.08, 0.9}}));
             line.addPath(through({{0.08, 0.3}, {0.92, 0.3}}, false));
             line.addPath(through({{0.5, 0.1}, {0.5, 0.46}}, false));
         }}},
        {QStringLiteral("folder"), {1.2, [](QPainterPath& line, QPainterPath&) {
             line.addPath(through({{0.06, 0.16}, {0.44, 0.16}, {0.54, 0.28}, {1.14, 0.28}, {1.14, 0.9}, {0.06, 0.9}}));
             line.addPath(through({{0.06, 0.4}, {1.14, 0.4}}, false));
         }}},
        {QStringLiteral("magnifyingglass"), {1.0, [](QPainterPath& line, QPainterPath&) {
             line.addEllipse(QPointF(0.42, 0.42), 0.31, 0.31);
             line.moveTo(0.65, 0.65);
             line.lineTo(0.93, 0.93);
         }}},
        {QStringLiteral("doc.on.doc"), {0.95, [](QPainterPath& line, QPainterPath&) {
             line.addPath(through({{0.3, 0.24}, {0.3, 0.06}, {0.88, 0.06}, {0.88, 0.72}, {0.7, 0.72}}, false));
             line.addPath(roundedRect(0.08, 0.26, 0.68, 0.94, 0.06));
         }}},
        {QStringLiteral("eye"), {1.35, eye}},
        {QStringLiteral("eye.slash"), {1.35, [](QPainterPath& line, QPainterPath& solid) {
             eye(line, solid);
             line.addPath(through({{0.22, 0.04}, {1.13, 0.96}}, false));
         }}},
        {QStringLiteral("play.rectangle"), {1.35, [](QPainterPath& line, QPainterPath& solid) {
             line.addPath(roundedRect(0.05, 0.14, 1.3, 0.86, 0.12));
             solid.addPath(through({{0.56, 0.33}, {0.86, 0.5}, {0.56, 0.67}}));
         }}},
        {QStringLiteral("film"), {0.85, [](QPainterPath& line, QPainterPath&) {
             line.addPath(roundedRect(0.06, 0.06, 0.79, 0.94, 0.08));
             line.moveTo(0.24, 0.06);
             line.lineTo(0.24, 0.94);
             line.moveTo(0.61, 0.06);
             line.lineTo(0.61, 0.94);
             // The rungs cut both edge strips into four equal holes, each 0.22 tall between 0.06
             // and 0.94.
             for (const double y : {0.28, 0.5, 0.72}) {
                 line.moveTo(0.06, y);
                 line.lineTo(0.24, y);
                 line.moveTo(0.61, y);
                 line.lineTo(0.79, y);
             }
         }}},
        {QStringLiteral("play.fill"), {0.85, [](QPainterPath&, QPainterPath& solid) {
             solid.addPath(through({{0.1, 0.08}, {0.8, 0.5}, {0.1, 0.92}}));
         }}},
        {QStringLiteral("stop.fill"), {0.9, [](QPainterPath&, QPainterPath& solid) {
             solid.addPath(roundedRect(0.08, 0.1, 0.82, 0.9, 0.1));
         }}},
        {QStringLiteral("doc.viewfinder"), {1.0, [](QPainterPath& line, QPainterPath&) {
             // Four corner marks round a page with a folded corner.
             for (const auto& [x, y, dx, dy] : {std::tuple{0.04, 0.04, 1, 1}, std::tuple{0.96, 0.04, -1, 1},
                                                 std::tuple{0.04, 0.96, 1, -1}, std::tuple{0.96, 0.96, -1, -1}}) {
                 // dx and dy point inwards from the corner: at the top right (-1, 1) the mark runs
                 // (0.96, 0.24), (0.96, 0.04), (0.76, 0.04). It stays open, or closing would make
                 // it a triangle.
                 line.addPath(through({{x, y + dy * 0.2}, {x, y}, {x + dx * 0.2, y}}, false));
             }
             line.addPath(through({{0.3, 0.22}, {0.58, 0.22}, {0.7, 0.34}, {0.7, 0.78}, {0.3, 0.78}}));
             line.addPath(through({{0.38, 0.48}, {0.62, 0.48}}, false));
             line.addPath(through({{0.38, 0.6}, {0.62, 0.6}}, false));
         }}},
    };
    return all;
}

// The pen's width as a fraction of the point size, so a symbol keeps its weight at any size:
// medium at 12 points is 1.14.
double strokeWidth(Stroke stroke)
{
    switch (stroke) {
    case Stroke::thin: return 0.045;
    case Stroke::regular: return 0.075;
    case Stroke::medium: return 0.095;
    }
    return 0.095;
}

} // namespace

bool has(const QString& name) { return glyphs().contains(name); }

double width(const QString& name, double pointSize)
{
    const auto it = glyphs().find(name);
    // An unknown name takes no room; "eye" at 12 points is 16.2 wide.
    return it == glyphs().end() ? 0 : it->second.aspect * pointSize;
}

void paint(QPainter& p, const QString& name, const QRectF& box, double pointSize, const QColor& ink, Stroke stroke)
{
    const auto it = glyphs().find(name);
    if (it == glyphs().end() || pointSize <= 0)
        return;
    const Glyph& glyph = it->second;
    QPainterPath line, solid;
    glyph.shape(line, solid);
    // The box gives only the centre; the size comes from pointSize, so a symbol larger than its
    // box extends past it on both sides. An "eye" at 12 points in a 20 by 20 box at (0, 0) starts
    // at (1.9, 4).
    const QPointF origin(box.center().x() - glyph.aspect * pointSize / 2, box.center().y() - pointSize / 2);
    QTransform t;
    // QTransform applies the call made last to the points first: they are scaled, then moved. In
    // the other order the origin would be scaled as well.
    t.translate(origin.x(), origin.y());
    t.scale(pointSize, pointSize);
    // In points already, because the paths are mapped before they are stroked and t never scales
    // the pen. Half the pen can fall outside the unit box, so the reach below adds a whole pen and
    // one more unit for soft edges.
    const double pen = strokeWidth(stroke) * pointSize;
    // A picture made once per symbol, size, ink and place: the keys that
    // carry symbols redraw with the knob many times a second in a run.
    const QRectF reach = QRectF(origin, QSizeF(glyph.aspect * pointSize, pointSize)).adjusted(-pen - 1, -pen - 1, pen + 1, pen + 1);
    // The key must name everything that changes the drawing besides its place, which goes in with
    // `reach`; an input left out could bring up a picture made for another value. The lambda holds
    // this call's locals by reference, so it must not outlive the call.
    LaidDown::paint(p, reach, LaidDown::keyOf(QByteArrayLiteral("symbol"), name, pointSize, ink, int(stroke)),
                    [&](QPainter& q) {
                        q.save();
                        q.setRenderHint(QPainter::Antialiasing);
                        if (!line.isEmpty()) {
                            // drawPath() fills open paths too, as if closed, so a brush left set
                            // would fill the outlines.
                            q.setBrush(Qt::NoBrush);
                            q.setPen(QPen(ink, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                            q.drawPath(t.map(line));
                        }
                        if (!solid.isEmpty()) {
                            q.setPen(Qt::NoPen);
                            q.setBrush(ink);
                            q.drawPath(t.map(solid));
                        }
                        q.restore();
                    });
}

} // namespace tolvane::look::Symbols
