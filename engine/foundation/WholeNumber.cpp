#include "foundation/WholeNumber.h"

#include <cmath>

namespace tolvane::WholeNumber {

namespace {

// Rounds half to even without touching the floating-point environment, so a
// caller that changed the rounding mode gets the same answer.
double roundHalfEven(double value)
{
    const double nearest = std::round(value);
    if (std::fabs(value - std::trunc(value)) != 0.5)
        return nearest;
    return 2.0 * std::round(value / 2.0);
}

} // namespace

qint64 from(double value, Rounding rule)
{
    if (!std::isfinite(value))
        return 0;
    double rounded = value;
    switch (rule) {
    case Rounding::toNearestOrAwayFromZero: rounded = std::round(value); break;
    case Rounding::toNearestOrEven: rounded = roundHalfEven(value); break;
    case Rounding::up: rounded = std::ceil(value); break;
    case Rounding::down: rounded = std::floor(value); break;
    case Rounding::towardZero: rounded = std::trunc(value); break;
    case Rounding::awayFromZero: rounded = value < 0 ? std::floor(value) : std::ceil(value); break;
    }
    if (rounded < -double(limit))
        return -limit;
    if (rounded >= double(limit))
        return limit;
    return qint64(rounded);
}

} // namespace tolvane::WholeNumber
