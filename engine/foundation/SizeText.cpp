/*
 * Words byte counts and gigabyte figures as short decimal sizes. The buffer form of text() does
 * the choosing of units, and the other two forms convert their input and call it. Units are chosen
 * on the rounded number, so "1000 KB" or "1000 MB" never appears. usage() stands apart, with one
 * unit for both of its figures.
 */
#include "foundation/SizeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tolvane::SizeText {

namespace {

// std::round rounds halves away from zero, the rule every size here uses.
QString oneDecimal(double x)
{
    // Rounds to tenths, then drops a zero tenth: 12.34 gives "12.3", while 63.96 rounds to 64.0
    // and gives "64".
    const double v = std::round(x * 10.0) / 10.0;
    if (v == std::round(v))
        return QString::number(v, 'f', 0);
    return QString::number(v, 'f', 1);
}

} // namespace

namespace {

// number then unit into buffer; the digits are the C locale's, as
// QString::number writes them.
QStringView wordInto(Buffer& buffer, qint64 number, QStringView unit)
{
    // Room for any qint64, whose longest form is 20 characters with its sign.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    char16_t* to = std::copy(digits, end, buffer.data());
    to = std::copy(unit.utf16(), unit.utf16() + unit.size(), to);
    return QStringView(buffer.data(), to - buffer.data());
}

QStringView copyInto(Buffer& buffer, const QString& words)
{
    // Text longer than the buffer is cut rather than written past its end.
    const qsizetype size = std::min<qsizetype>(words.size(), qsizetype(buffer.size()));
    std::copy_n(words.utf16(), size, buffer.data());
    return QStringView(buffer.data(), size);
}

} // namespace

QStringView text(qint64 bytes, Buffer& buffer)
{
    if (bytes < 1)
        return copyInto(buffer, QStringLiteral("0 KB"));
    const double b = double(bytes);
    const double k = std::round(b / 1000.0);
    // 999,500 bytes round to 1000 here and so go on to become "1 MB". At the low end, 1 to 499
    // bytes round to 0 and are lifted to "1 KB", so only an empty size reads as zero.
    if (k < 1000.0)
        return wordInto(buffer, qint64(std::max(k, 1.0)), u" KB");
    const double m = std::round(b / 1e6);
    if (m < 1000.0)
        return wordInto(buffer, qint64(m), u" MB");
    // Compared in tenths of a GB, as oneDecimal() will round it: 999.96 GB becomes 10000 tenths
    // and is worded "1 TB".
    if (std::round(b / 1e9 * 10.0) < 10000.0)
        return copyInto(buffer, oneDecimal(b / 1e9) + QStringLiteral(" GB"));
    return copyInto(buffer, oneDecimal(b / 1e12) + QStringLiteral(" TB"));
}

QString text(qint64 bytes)
{
    Buffer buffer;
    return text(bytes, buffer).toString();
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
    // Used is held between 0 and total, so 70 of 64 reads "64.0 OF 64.0 GB".
    double used = std::min(std::max(usedGB, 0.0), total);
    // Total alone picks the unit: 0.25 of 0.5 reads "250 OF 500 MB", and 500 of 2000 reads "0.5 OF
    // 2.0 TB".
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
