/*
 * Pure functions that turn numbers, tints and run flags into what the header prints. Each depends
 * only on its arguments and constant tables, so they can be called in any order.
 */
#include "app/deck/HeaderInstruments.h"

#include <cmath>
#include <limits>

namespace tolvane::app::deck {

QString etaWords(double seconds)
{
    // An endless estimate (nothing moves) is the one that is capped.
    if (std::isinf(seconds) && seconds > 0)
        return QStringLiteral("~999 MIN");
    // The thresholds below test the padded time: 13 s becomes 14.3 and reads ":30", while 14 s
    // becomes 15.4 and reads "<1 MIN".
    const double t = seconds * 1.1;
    if (!(t >= 15)) // also a negative or not-a-number estimate
        return QStringLiteral(":30");
    // Rounding up makes "~2 MIN" the smallest result here, as 90 padded seconds are 1.5 minutes.
    // 600 s pads to 660 and reads "~11 MIN".
    if (t >= 90)
        return QStringLiteral("~") + QString::number(qint64(std::ceil(t / 60.0))) + QStringLiteral(" MIN");
    if (t >= 40)
        return QStringLiteral("~1 MIN");
    return QStringLiteral("<1 MIN");
}

QString countdownClock(double seconds)
{
    // The upper bound is tested before the cast, which could not hold a huge value. Negative
    // infinity counts as run out and reads "0:01"; not-a-number fails the comparison and reads
    // "--:--".
    if (std::isnan(seconds) || std::isinf(seconds) || seconds > double(std::numeric_limits<int>::max()))
        return seconds < 0 ? QStringLiteral("0:01") : QStringLiteral("--:--");
    qint64 s = qint64(std::ceil(seconds));
    if (s < 2)
        s = 1;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

Tint lcdInk(const Tint& tint)
{
    // Opacity is tested first, so a translucent palette colour never reaches its own ink.
    if (tint.opacity != 1.0)
        return Tint::of(TintToken::lcdOther);
    // The two greys follow the appearance: they match only as themselves.
    if (tint.token == TintToken::inkSoft || tint.token == TintToken::inkDim)
        return Tint::of(TintToken::lcdGrey);
    if (tint.token == TintToken::ink)
        return Tint::of(TintToken::lcdOther);
    // The fixed palette colours match by their exact value, in the table's order.
    static const std::pair<TintToken, TintToken> table[] = {
        {TintToken::safeGreen, TintToken::lcdMint},     {TintToken::doneGreen, TintToken::lcdGreen},
        {TintToken::deepGreen, TintToken::lcdDeep},     {TintToken::alarmRed, TintToken::lcdRed},
        {TintToken::signalOrange, TintToken::lcdAmber}, {TintToken::readoutCyan, TintToken::lcdCyan},
    };
    const quint32 rgb = tintRgb(tint);
    for (const auto& [from, to] : table)
        if (rgb == tintRgb(Tint::of(from)))
            return Tint::of(to);
    return Tint::of(TintToken::lcdOther);
}

std::vector<EnginePill> enginePills(const QString& hashWord, bool cloneRun, bool live, const Tint& hashColor)
{
    std::vector<EnginePill> pills;
    if (!live)
        return pills;
    // An empty hash word drops only its own pill; CLONE can still stand alone.
    if (!hashWord.isEmpty())
        pills.push_back({hashWord.toUpper(), hashColor,
                         QStringLiteral("The fingerprint every file is checked with: ") + hashWord});
    if (cloneRun)
        pills.push_back({QStringLiteral("CLONE"), Tint::of(TintToken::lavender), cloneHelp});
    return pills;
}

} // namespace tolvane::app::deck
