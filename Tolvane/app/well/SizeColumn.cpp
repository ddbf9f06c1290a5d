/*
 * Reads and writes the column's width straight from the stored defaults, holding only the width at
 * which a drag began.
 */
#include "app/well/SizeColumn.h"

#include "foundation/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::well {

double SizeColumn::width() const
{
    const double stored = defaults_.doubleValue(key).value_or(minWidth);
    // Clamp would let NaN through, since its comparisons are all false.
    if (std::isnan(stored))
        return minWidth;
    return std::clamp(stored, minWidth, maxWidth);
}

void SizeColumn::dragged(double dx)
{
    if (!dragStart_)
        dragStart_ = width();
    // Measured from the drag's start, not the last step: from 100, dx -30 gives 130 and dx -150
    // stops at 200.
    defaults_.set(key, std::clamp(*dragStart_ - dx, minWidth, maxWidth));
}

void SizeColumn::reset()
{
    defaults_.set(key, minWidth);
}

} // namespace tolvane::app::well
