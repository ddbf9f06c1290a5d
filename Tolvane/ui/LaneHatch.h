#pragma once

#include <QRectF>

class QPainter;

// The diagonal hatch of a lane's used part: a darkened ground, dark and light
// strokes rising at 45 degrees every 8 points, clipped to its rectangle.
namespace tolvane::ui::LaneHatch {

// Stroke by stroke.
void draw(QPainter& p, const QRectF& r, double depth, double opacity);
// The same hatch, laid down as a picture drawn once per size: what the lane
// paints. Stroke by stroke under a turned, scaled, part-pixel or faded
// painter.
void paint(QPainter& p, const QRectF& r, double depth, double opacity);

} // namespace tolvane::ui::LaneHatch
