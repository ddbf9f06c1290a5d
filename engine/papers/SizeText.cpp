/*
 * Words sizes in decimal units, 1 KB being 1000 bytes. Each unit is chosen after rounding, so a
 * size about to read "1000 KB" moves up to "1 MB".
 */
#include "papers/SizeText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane::SizeText {

namespace {

// std::round rounds halves away from zero, the rule every size here uses.
QString oneDecimal(double x)
{
    const double v = std::round(x * 10.0) / 10.0;
    // Whole values lose their decimal: 2.04 reads "2", 1.26 reads "1.3".
    if (v == std::round(v))
        return QString::number(v, 'f', 0);
    return QString::number(v, 'f', 1);
}

} // namespace

QString text(qint64 bytes)
{
    if (bytes < 1)
        return QStringLiteral("0 KB");
    const double b = double(bytes);
    const double k = std::round(b / 1000.0);
    // 999,499 bytes read "999 KB" and 999,500 read "1 MB". Sizes from 1 to 499 bytes round to 0
    // and are lifted to "1 KB", so a file with content never looks empty.
    if (k < 1000.0)
        return QString::number(qint64(std::max(k, 1.0))) + QStringLiteral(" KB");
    const double m = std::round(b / 1e6);
    if (m < 1000.0)
        return QString::number(qint64(m)) + QStringLiteral(" MB");
    // Tested in tenths, as printed: 999.96 GB rounds to 10000 tenths and reads "1 TB".
    if (std::round(b / 1e9 * 10.0) < 10000.0)
        return oneDecimal(b / 1e9) + QStringLiteral(" GB");
    return oneDecimal(b / 1e12) + QStringLiteral(" TB");
}

QString text(double gigabytes)
{
    const double bytes = std::round(gigabytes * 1e9);
    if (!(bytes < 9.2e18)) // NaN and beyond 64 bits: the largest wording
        return text(std::numeric_limits<qint64>::max());
    return text(qint64(bytes));
}

QString usage(double usedGB, double totalGB)
{
    double total = std::max(totalGB, 0.0);
    // Used space is held between 0 and the total. The total alone picks the unit for both: 500 of
    // 2000 GB reads "0.5 OF 2.0 TB".
    double used = std::min(std::max(usedGB, 0.0), total);
    if (total < 1.0)
        return QString::number(qint64(std::round(used * 1000.0))) + QStringLiteral(" OF ")
               + QString::number(qint64(std::round(total * 1000.0))) + QStringLiteral(" MB");
    if (total < 1000.0)
        return QString::number(used, 'f', 1) + QStringLiteral(" OF ") + QString::number(total, 'f', 1)
               + QStringLiteral(" GB");
    return QString::number(used / 1000.0, 'f', 1) + QStringLiteral(" OF ") + QString::number(total / 1000.0, 'f', 1)
           + QStringLiteral(" TB");
}

} // namespace tolvane::SizeText
