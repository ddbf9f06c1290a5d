#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace tolvane::test {

// The largest difference of any colour channel between two pictures of one
// size, with `off` the number of pixels that differ by more than rounding.
inline int worstChannel(const QImage& a, const QImage& b, int* off)
{
    int worst = 0;
    *off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor u = a.pixelColor(x, y), v = b.pixelColor(x, y);
            const int d = std::max({std::abs(u.red() - v.red()), std::abs(u.green() - v.green()),
                                    std::abs(u.blue() - v.blue())});
            worst = std::max(worst, d);
            *off += d > 2 ? 1 : 0;
        }
    return worst;
}

} // namespace tolvane::test
