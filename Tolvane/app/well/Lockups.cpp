/*
 * Works out the words and timing of the lockups from plain arguments, with no state kept. The
 * glint runs in three steps: phase turns a clock reading into a place in the cycle, progress eases
 * it, and band turns that into a position over the word.
 */
#include "app/well/Lockups.h"

#include <algorithm>
#include <cmath>

namespace tolvane::app::well {

bool lockupCompact(std::optional<qint64> cardsCopied)
{
    return cardsCopied && *cardsCopied >= 3;
}

bool wellAttention(bool sourceSeated, qint64 launchCount, qint64 cardsCopied)
{
    return !sourceSeated && launchCount <= 3 && cardsCopied < 3;
}

QString dropCaption(const QStringList& nouns)
{
    return QStringLiteral("CLICK OR DROP A ") + nouns.join(QStringLiteral(" · "));
}

QString capitalised(const QString& text)
{
    QString out = text.toLower();
    bool start = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out.at(i).isSpace()) {
            start = true;
            continue;
        }
        if (start)
            out[i] = out.at(i).toUpper();
        start = false;
    }
    return out;
}

QString dropLockupHelp(const QString& title, const QStringList& nouns)
{
    return capitalised(title) + QStringLiteral(" — ") + capitalised(dropCaption(nouns));
}

QString dropLockupLabel(const QString& title, const QStringList& nouns)
{
    return title + QStringLiteral(" — ") + nouns.join(QStringLiteral(", ")) + QStringLiteral(", or click to choose");
}

QString bayLastWord(const QString& word)
{
    const QStringList pieces = word.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? word : pieces.last();
}

QString bayLockupHelp(const QString& word)
{
    return capitalised(word) + QStringLiteral(" — click or drop a drive");
}

QString bayLockupLabel(const QString& word)
{
    return word + QStringLiteral(" — drop a drive, folder or file, or click to choose");
}

namespace Glint {

double phase(double secondsSinceReference)
{
    // fmod keeps the sign of its input, so a time before the reference is lifted by one cycle:
    // -0.9 s gives 2.7 / 3.6 = 0.75.
    const double m = std::fmod(secondsSinceReference, cycleSeconds);
    return (m < 0 ? m + cycleSeconds : m) / cycleSeconds;
}

double progress(double p)
{
    if (p <= 0.24)
        return 0;
    if (p >= 0.64)
        return 1;
    // Smoothstep, level at both ends: phase 0.44 gives u = 0.5 and progress 0.5.
    const double u = (p - 0.24) / 0.4;
    return u * u * (3 - 2 * u);
}

Band band(double w, double s)
{
    // A word 200 wide gets a band 70 wide whose x runs from -130 to 230; words under about 114 get
    // the minimum width of 40.
    return {-0.65 * w + s * 1.8 * w, std::max(0.35 * w, 40.0)};
}

} // namespace Glint

} // namespace tolvane::app::well
