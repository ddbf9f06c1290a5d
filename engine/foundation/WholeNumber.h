#pragma once

#include <QtGlobal>

// The one safe road from a measured floating-point value to a count: never
// traps, whatever the value.
namespace tolvane::WholeNumber {

enum class Rounding {
    toNearestOrAwayFromZero, // 2.5 -> 3, -2.5 -> -3
    toNearestOrEven,         // 2.5 -> 2, 3.5 -> 4
    up,                      // ceiling
    down,                    // floor
    towardZero,              // truncation
    awayFromZero,            // floor below zero, ceiling otherwise
};

inline constexpr qint64 limit = 1'000'000'000'000'000; // 10^15

// Not finite gives 0; the rounded value is clamped to -10^15 … 10^15.
qint64 from(double value, Rounding rule = Rounding::toNearestOrAwayFromZero);
inline qint64 from(float value, Rounding rule = Rounding::toNearestOrAwayFromZero)
{
    return from(double(value), rule);
}
inline qint64 from(long double value, Rounding rule = Rounding::toNearestOrAwayFromZero)
{
    return from(double(value), rule);
}

} // namespace tolvane::WholeNumber
