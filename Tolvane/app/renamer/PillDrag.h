#pragma once
#include "naming/SchemeItem.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <optional>
#include <vector>

// The arithmetic of the naming sentence's strip: where a pointer puts a gap,
// where the gap's marker stands, how far a dragged pill follows the pointer
// and how it fades, and what counts as a throw. Plain functions, so the strip
// widget and its tests share one definition.
namespace tolvane::app::renamer {

// Each pill's frame in the strip's own coordinates (the row scrolled with it).
using PillFrames = QHash<QUuid, QRectF>;

namespace PillDrag {

// The pill follows the pointer freely this far up or down, then resists.
inline constexpr double freeTravel = 90;
// Past this height the pill fades, down to minOpacity at freeTravel.
inline constexpr double fadeFrom = 45;
inline constexpr double minOpacity = 0.35;
// A drag begins once the pointer has moved this far; less is a click.
inline constexpr double startDistance = 6;
// The pills on either side of a gap part by this much.
inline constexpr double gapPart = 4;
// The gap marker: 2 × 40, standing 4 outside the first or last pill.
inline constexpr double markerWidth = 2;
inline constexpr double markerHeight = 40;
inline constexpr double markerOutset = 4;
// Where the marker stands over an empty sentence.
inline constexpr double emptyMarkerX = 16;
// The settle spring (mass 1, stiffness 322, damping 28.7) is logically
// complete well within this time; the dragged pill stays on top until then.
inline constexpr int settleMs = 320;

// How far the dragged pill is drawn for a drag of height h (signed): h up to
// 90 points, then 90 + 22e / (0.55e + 40) with e the travel beyond 90, so it
// never passes 130.
double drawnHeight(double h);
// The dragged pill's opacity for a drag of height h.
double opacity(double h);
// Whether the drag has gone far enough up or down to remove the pill.
bool willRemove(double h);
// A throw upwards: predicted to travel more than 300 points up (the gesture's
// predicted end against where it is, times 4), after moving more than 54 up.
bool isFlick(double predictedEndY, double locationY, double translationHeight);
// The settle spring's initial velocity for a release, kept within −8…8.
double releaseVelocity(QPointF translation, QPointF location, QPointF predictedEnd);
// The sideways shift of the pill at index i while a gap is shown.
double neighbourShift(int index, std::optional<int> gap);

} // namespace PillDrag

// The gap a pointer at x falls into: before the first pill (in sentence
// order, pills without a frame skipped) whose middle lies right of x; the
// number of pills when none does.
int gapIndex(double x, const std::vector<SchemeItem>& scheme, const PillFrames& frames);
// Where the gap marker stands for gap g; none when no marker shows.
std::optional<double> gapMarkerX(std::optional<int> gap, const std::vector<SchemeItem>& scheme,
                                 const PillFrames& frames);

} // namespace tolvane::app::renamer
