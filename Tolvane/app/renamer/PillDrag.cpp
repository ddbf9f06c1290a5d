/*
 * Turns pointer positions and drag distances into the strip's gap, marker, pill offset, fade and
 * throw decisions. Nothing is stored: each result depends only on the arguments. gapIndex picks
 * the gap from the pointer, and gapMarkerX and neighbourShift place things around that gap, so the
 * three must agree on its numbering, from 0 to the number of pills.
 */
#include "app/renamer/PillDrag.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::renamer {

namespace PillDrag {

double drawnHeight(double h)
{
    if (std::abs(h) <= freeTravel)
        return h;
    const double e = std::abs(h) - freeTravel;
    // At the limit e is 0, so both branches meet at 90; h = 130 gives e = 40 and 90 + 880 / 62,
    // about 104.2, and copysign restores the direction.
    return std::copysign(freeTravel + 22 * e / (0.55 * e + 40), h);
}

double opacity(double h)
{
    const double a = std::abs(h);
    if (a <= fadeFrom)
        return 1;
    // h = 67.5 is halfway from 45 to 90: 1 - 0.65 * 0.5 = 0.675.
    return 1 - (1 - minOpacity) * std::min((a - fadeFrom) / (freeTravel - fadeFrom), 1.0);
}

bool willRemove(double h)
{
    return std::abs(h) > freeTravel;
}

bool isFlick(double predictedEndY, double locationY, double translationHeight)
{
    return (predictedEndY - locationY) * 4 < -1200 && translationHeight < -54;
}

double releaseVelocity(QPointF translation, QPointF location, QPointF predictedEnd)
{
    const QPointF v = (predictedEnd - location) * 4;
    // The floor of 1 keeps a release without movement from dividing by zero. Moving on outwards
    // gives a negative velocity: translation (0, -50) with the predicted end 10 further up gives
    // -2000 / 2500 = -0.8.
    const double d = std::max(std::hypot(translation.x(), translation.y()), 1.0);
    const double velocity = -(translation.x() * v.x() + translation.y() * v.y()) / (d * d);
    return std::clamp(velocity, -8.0, 8.0);
}

double neighbourShift(int index, std::optional<int> gap)
{
    if (!gap)
        return 0;
    return index < *gap ? -gapPart : gapPart;
}

} // namespace PillDrag

int gapIndex(double x, const std::vector<SchemeItem>& scheme, const PillFrames& frames)
{
    for (size_t i = 0; i < scheme.size(); ++i) {
        const auto frame = frames.constFind(scheme[i].id());
        if (frame == frames.constEnd())
            continue;
        // Strictly left of the middle: a pointer on the middle belongs after.
        if (x < frame->center().x())
            return int(i);
    }
    return int(scheme.size());
}

std::optional<double> gapMarkerX(std::optional<int> gap, const std::vector<SchemeItem>& scheme,
                                 const PillFrames& frames)
{
    if (!gap)
        return std::nullopt;
    if (scheme.empty())
        return PillDrag::emptyMarkerX;
    const int g = *gap;
    const int count = int(scheme.size());
    auto frameAt = [&](int i) -> std::optional<QRectF> {
        if (i < 0 || i >= count)
            return std::nullopt;
        const auto f = frames.constFind(scheme[size_t(i)].id());
        if (f == frames.constEnd())
            return std::nullopt;
        return *f;
    };
    // When the end pill has no frame, this and the next case fall through to the last return,
    // since the neighbour outside the list has none either.
    if (g < 1) {
        if (const auto first = frameAt(0))
            return first->left() - PillDrag::markerOutset;
    }
    if (g >= count) {
        if (const auto last = frameAt(count - 1))
            return last->right() + PillDrag::markerOutset;
    }
    const auto before = frameAt(g - 1);
    const auto after = frameAt(g);
    if (before && after)
        return (before->right() + after->left()) / 2;
    return std::nullopt;
}

} // namespace tolvane::app::renamer
