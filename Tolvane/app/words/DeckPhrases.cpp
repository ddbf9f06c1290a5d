/*
 * Builds the deck's short capital lines from counts, names and optional parts. Phrases around a
 * name go through fitted, which cuts the name and leaves the words around it whole; phrases with
 * parts that may be dropped offer firstFitting their variants, longest first. The purely numeric
 * ones are formatted without a length check. No function keeps state between calls.
 */
#include "app/words/DeckPhrases.h"

#include "app/words/ReadoutWords.h"
#include "papers/RunVerdictWords.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tolvane::app::deck::phrase {

namespace {
const QString dot = QStringLiteral(" · ");
const QString dash = QStringLiteral(" — ");

// A count beyond the largest Int is shown as the largest Int.
qint64 shownCount(quint64 n)
{
    // A bare cast would turn a count above the signed maximum into a negative number.
    return n > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(n);
}
} // namespace

QString counted(qint64 n, const QString& noun)
{
    return QString::number(n) + u' ' + noun + (n == 1 ? QString() : QStringLiteral("S"));
}

QString fitted(const QString& head, const QString& name, const QString& tail)
{
    // Upper-casing comes before measuring because it can lengthen a name: "ß" becomes "SS".
    const QString upper = name.toUpper();
    const qsizetype length = head.size() + upper.size() + tail.size();
    if (length <= budget)
        return head + upper + tail;
    // The extra 1 makes room for the "…". In folderTaken the words take 26 characters, so a name
    // of 30 makes 56, 4 over; 30 - 4 - 1 keeps 25, and 25 + 1 + 26 is 52. The minimum of 3 wins
    // over the budget when head and tail are long.
    const qsizetype keep = std::max<qsizetype>(3, upper.size() - (length - budget) - 1);
    return head + upper.left(keep) + QStringLiteral("…") + tail;
}

QString firstFitting(const QStringList& variants)
{
    for (const QString& v : variants) {
        if (v.size() <= budget)
            return v;
    }
    // Nothing fits, so the last variant is returned even though it is over the budget. Callers
    // therefore put the shortest one last.
    return variants.isEmpty() ? QString() : variants.back();
}

QString eta(double seconds)
{
    // 80 seconds become 88 and read "~1 MIN"; 100 become 110, which rounds up to "~2 MIN".
    // Rounding up from 90 means the minutes form starts at 2.
    const double padded = seconds * 1.1;
    if (padded >= 90)
        return QStringLiteral("~") + QString::number(qint64(std::ceil(padded / 60))) + QStringLiteral(" MIN");
    if (padded >= 40)
        return QStringLiteral("~1 MIN");
    if (padded >= 15)
        return QStringLiteral("<1 MIN");
    return QStringLiteral(":30");
}

QString copyShort(qint64 copy, qint64 shortBytes)
{
    return ReadoutWords::copyShort(copy, shortBytes);
}

QString laneLine(const QStringList& laneWords, const QString& remedy, const QStringList& extras)
{
    const QString w = laneWords.join(dot);
    QStringList variants;
    // The extras are dropped first, then the remedy. Extras without a remedy are not shown at all.
    if (!remedy.isEmpty()) {
        if (!extras.isEmpty())
            variants << w + dash + remedy + dot + extras.join(dot);
        variants << w + dash + remedy;
    }
    variants << w;
    return firstFitting(variants);
}

QString resumePart(const QString& drive, qint64 present, qint64 total)
{
    // The drive's name goes in through fitted and not through arg(), so a "%1" inside a name stays
    // as it is.
    return fitted(QStringLiteral("RESUME · %1 OF %2 ON ").arg(present).arg(total), drive, {});
}

QString resumeAll(const QString& drive, qint64 total)
{
    return fitted(QStringLiteral("RESUME · ALL %1 ON ").arg(total), drive, {});
}

QString papersSay(const QString& cardToken, qint64 missing, qint64 total)
{
    const QString base = QStringLiteral("PAPERS SAY %1 OF %2 MISSING OR CHANGED").arg(missing).arg(total);
    // The card's name is dropped whole when it does not fit, instead of being cut as fitted would
    // do.
    return firstFitting({base + QStringLiteral(" · '") + cardToken.toUpper() + u'\'', base});
}

QString historyLine(const QString& key, const QString& line, std::optional<qint64> rewrappedClips)
{
    const QString base = (key + u' ' + line).toUpper();
    // No value means the rewrap is not mentioned; a value of 0 still adds "0 CLIPS". The line
    // without it is returned at any length.
    if (!rewrappedClips)
        return base;
    return firstFitting({base + QStringLiteral(" · REWRAPPED INTO ") + counted(*rewrappedClips, QStringLiteral("CLIP")),
                         base});
}

QString driveHoldsNew(qint64 matched, qint64 count, qint64 fresh)
{
    return QStringLiteral("DRIVE HOLDS %1 OF %2 · %3 NEW — COPY").arg(matched).arg(count).arg(fresh);
}

QString folderTaken(const QString& name)
{
    return fitted(QStringLiteral("FOLDER TAKEN · LANDS AS “"), name, QStringLiteral("”"));
}

QString destinationConflict(const QString& name)
{
    return fitted(QStringLiteral("DESTINATION CONFLICT · NEW FOLDER "), name, {});
}

QString memoraChecking(qint64 done, qint64 total)
{
    return QStringLiteral("MEMORA · CHECKING · %1 OF %2").arg(done).arg(total);
}

QString waitingForCopy(const QString& word, qint64 done, qint64 total)
{
    return word.toUpper() + QStringLiteral(" · WAITING FOR THE COPY · %1 OF %2").arg(done).arg(total);
}

QString stopped(qint64 verified, qint64 total)
{
    return QStringLiteral("STOPPED · %1 OF %2 VERIFIED").arg(verified).arg(total);
}

QString lifeReplaceSoon(const QString& name, qint64 lifePercent)
{
    // With an empty head the name leads the line, and the tail stays whole however long the name
    // is, so the warning is never cut.
    return fitted({}, name, dot + QString::number(lifePercent) + QStringLiteral("% LIFE — REPLACE SOON"));
}

QString lifeReplaceNow(const QString& name, qint64 lifePercent)
{
    return fitted({}, name, dot + QString::number(lifePercent) + QStringLiteral("% LIFE — REPLACE NOW"));
}

QString badSectors(const QString& name, quint64 count, const QLocale& locale)
{
    // The limited count serves both the number and the plural, so the two agree.
    const qint64 n = shownCount(count);
    return fitted({}, name,
                  dot + locale.toString(n) + QStringLiteral(" BAD SECTOR") + (n == 1 ? QString() : QStringLiteral("S"))
                      + QStringLiteral(" — BACK IT UP"));
}

QString hardErrors(const QString& name, quint64 count, const QLocale& locale)
{
    const qint64 n = shownCount(count);
    return fitted({}, name,
                  dot + locale.toString(n) + QStringLiteral(" HARD ERROR") + (n == 1 ? QString() : QStringLiteral("S"))
                      + QStringLiteral(" — DON'T TRUST IT"));
}

QString takesAsOriginals(qint64 takes, bool reportFiled)
{
    const QString said = RunVerdictWords::takesAsOriginals(takes);
    if (!reportFiled)
        return said;
    // The pointer to the report is the part that gives way; the statement about the takes stays.
    return firstFitting({said + QStringLiteral(" — SEE THE REPORT"), said});
}

} // namespace tolvane::app::deck::phrase
