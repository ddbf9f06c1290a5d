/*
 * Works out the dot's opacity from the time since its pulse began, and the point where a word
 * changes ink.
 */
#include "app/lanes/SpeedDot.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::lanes {

void SpeedDotPulse::setTesting(bool testing, const QDateTime& now)
{
    if (!shown_) {
        shown_ = true;
        testing_ = testing;
        return; // no pulse for the value the dot is first shown with
    }
    if (testing == testing_)
        return;
    testing_ = testing;
    if (testing)
        pulseFrom_ = now;
    else
        pulseFrom_.reset();
}

double SpeedDotPulse::opacity(const QDateTime& now) const
{
    if (!testing_)
        return 1;
    if (!pulseFrom_)
        return dim;
    const double elapsed = std::max<qint64>(pulseFrom_->msecsTo(now), 0);
    const double halves = elapsed / halfCycleMs;
    // k counts finished half cycles: even ones rise, odd ones fall. At 250 ms f is 0.5 and the
    // opacity 0.775 on the way up; at 750 ms it is 0.775 again on the way down.
    const auto k = qint64(std::floor(halves));
    const double f = halves - double(k);
    const double eased = f * f * (3 - 2 * f); // ease in and out
    const double rising = (k % 2 == 0) ? eased : 1 - eased;
    return dim + (1 - dim) * rising;
}

double twoInkSwitch(double edge, double rowMinX, double width)
{
    const double t = width < 1 ? edge - rowMinX : (edge - rowMinX) / width;
    return std::clamp(t, 0.0, 1.0);
}

} // namespace tolvane::app::lanes
