/*
 * Puts counts and names into the deck's fixed capital wording. A phrase around one name hands
 * fitName a lambda, which fitName runs again with a cut name when the first text is too long. A
 * phrase with optional parts lists its variants, richest first, for firstFitting to choose from.
 * Both measure with characterCount, which steps by the same grapheme boundaries at which
 * firstCharacters cuts, so lengths and cuts agree. The plain phrases near the end go through
 * neither rule and come back unmeasured.
 */
#include "app/words/ReadoutWords.h"

#include "papers/SizeText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tolvane::app::deck::ReadoutWords {

namespace {
// dot and dash bring their own spaces and count three characters each. They are built during
// static initialization, so a static initializer in another source file must not call the phrase
// functions.
const QString dot = QStringLiteral(" · ");
const QString dash = QStringLiteral(" — ");
const QString ellipsis = QStringLiteral("…");

QString n(qint64 v) { return QString::number(v); }
QString s(qint64 count) { return count == 1 ? QString() : QStringLiteral("S"); }
} // namespace

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype taken = 0;
    // end is an index in UTF-16 units that moves from one grapheme boundary to the next, so the
    // cut cannot split a surrogate pair or part a letter from its combining accent.
    qsizetype end = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
        ++taken;
    }
    return text.left(end);
}

QString upper(const QString& text) { return text.toUpper(); }

QString plural(qint64 count, const QString& noun) { return n(count) + u' ' + noun + s(count); }

// Variants are tried in the order given, not sorted by length, so callers put the longest first
// and the one that may run over the limit last.
QString firstFitting(const QStringList& variants, qsizetype limit)
{
    for (const QString& v : variants)
        if (characterCount(v) <= limit)
            return v;
    return variants.isEmpty() ? QString() : variants.last();
}

// build runs once or twice and is not kept, so callers may capture by reference. It must put the
// same fixed words around whatever name it gets, since the first phrase's length decides the cut.
// With copy 2 and a 30-character name, renameToMatch has 26 fixed characters and gives 56:
// overflow is 4, keep is 25, and with the ellipsis the second phrase is exactly 52.
QString fitName(const QString& name, const std::function<QString(const QString&)>& build, qsizetype limit)
{
    // Capitals come before measuring because they can be longer: "ß" counts one character, "SS"
    // two.
    const QString big = upper(name);
    const QString phrase = build(big);
    const qsizetype count = characterCount(phrase);
    if (count <= limit)
        return phrase;
    const qsizetype overflow = count - limit;
    // The extra 1 makes room for the ellipsis. The floor of 3 outranks the limit: when the fixed
    // words leave too little room, the phrase runs over.
    const qsizetype keep = std::max<qsizetype>(3, characterCount(big) - overflow - 1);
    return build(firstCharacters(big, keep) + ellipsis);
}

// ---- NAME phrases ------------------------------------------------------------------

QString renameToMatch(qint64 copy, const QString& name)
{
    return fitName(name, [&](const QString& nm) {
        return QStringLiteral("COPY ") + n(copy) + QStringLiteral(": RENAME “") + nm + QStringLiteral("” TO MATCH");
    });
}

QString lifeReplaceNow(const QString& name, qint64 lifePercent)
{
    return fitName(name, [&](const QString& nm) { return nm + dot + n(lifePercent) + QStringLiteral("% LIFE — REPLACE NOW"); });
}

QString lifeReplaceSoon(const QString& name, qint64 lifePercent)
{
    return fitName(name,
                   [&](const QString& nm) { return nm + dot + n(lifePercent) + QStringLiteral("% LIFE — REPLACE SOON"); });
}

QString badSectors(const QString& name, qint64 count, const QLocale& locale)
{
    // The locale's group separators take room from the name, while the plural goes by the number
    // itself. 1200 written as "1,200" makes 33 characters with the fixed words and leaves 19 for
    // the name.
    return fitName(name, [&](const QString& nm) {
        return nm + dot + locale.toString(count) + QStringLiteral(" BAD SECTOR") + s(count) + QStringLiteral(" — BACK IT UP");
    });
}

QString hardErrors(const QString& name, qint64 count, const QLocale& locale)
{
    return fitName(name, [&](const QString& nm) {
        return nm + dot + locale.toString(count) + QStringLiteral(" HARD ERROR") + s(count)
               + QStringLiteral(" — DON'T TRUST IT");
    });
}

QString resumeAll(const QString& driveName, qint64 total)
{
    return fitName(driveName, [&](const QString& nm) { return QStringLiteral("RESUME · ALL ") + n(total) + QStringLiteral(" ON ") + nm; });
}

QString resumeRest(const QString& driveName, qint64 present, qint64 total)
{
    return fitName(driveName, [&](const QString& nm) {
        return QStringLiteral("RESUME · ") + n(present) + QStringLiteral(" OF ") + n(total) + QStringLiteral(" ON ") + nm;
    });
}

QString driveRemoved(const QString& driveName)
{
    return fitName(driveName, [](const QString& nm) { return nm + QStringLiteral(" REMOVED — RESEAT TO RESUME"); });
}

QString notEnoughRoom(const std::optional<QString>& driveName)
{
    if (!driveName)
        return QStringLiteral("NOT ENOUGH ROOM");
    return fitName(*driveName, [](const QString& nm) { return QStringLiteral("NOT ENOUGH ROOM ON ") + nm; });
}

QString holdsTheSource(const QString& driveName)
{
    return fitName(driveName, [](const QString& nm) { return nm + QStringLiteral(" HOLDS THE SOURCE — USE ANOTHER"); });
}

QString folderTaken(const QString& landsAs)
{
    return fitName(landsAs, [](const QString& nm) { return QStringLiteral("FOLDER TAKEN · LANDS AS “") + nm + QStringLiteral("”"); });
}

QString destinationConflict(const QString& newFolder)
{
    return fitName(newFolder, [](const QString& nm) { return QStringLiteral("DESTINATION CONFLICT · NEW FOLDER ") + nm; });
}

QString interruptedAt(const QString& dateText, const QString& name)
{
    const QString date = upper(dateText);
    // The date counts as fixed wording here, so a longer date leaves less for the name. "YESTERDAY
    // → " takes 12 of the 40; a 35-character name then overflows by 7 and keeps 27 characters plus
    // the ellipsis.
    return fitName(name, [&](const QString& nm) { return date + QStringLiteral(" → ") + nm; }, interruptedBudget);
}

// ---- variant phrases -----------------------------------------------------------------

QString laneSummary(const QStringList& parts, const std::optional<QString>& tail, const QStringList& extras)
{
    // Extras are dropped first, all together, then the tail. Parts "A" and "B", tail "C" and extra
    // "D" give "A · B — C · D", then "A · B — C", then "A · B".
    const QString joined = parts.join(dot);
    const QString head = tail ? joined + dash + *tail : joined;
    QStringList withExtras{head};
    withExtras += extras;
    return firstFitting({withExtras.join(dot), head, joined});
}

QString verifiedLine(qint64 verified, qint64 total, const QStringList& names, const std::optional<CheckProgress>& check,
                     const QString& checkWord)
{
    QStringList bigNames;
    for (const QString& nm : names)
        bigNames << upper(nm);
    const QString namesPart = bigNames.isEmpty() ? QString() : dot + bigNames.join(QStringLiteral(" + "));
    const QString checkPart = check ? dot + checkWord + QStringLiteral(" CHECKING ") + n(check->done) + QStringLiteral(" OF ")
                                          + n(check->total)
                                    : QString();
    const QString ofTotal = n(verified) + QStringLiteral(" OF ") + n(total) + QStringLiteral(" VERIFIED");
    // The names go first, together, then the total; a running check stays in each variant. "12 OF
    // 40 VERIFIED · AB + CD · MEMORA CHECKING 3 OF 40" has 53 characters, so the names are left
    // out and 43 remain.
    return firstFitting({ofTotal + namesPart + checkPart, ofTotal + checkPart, n(verified) + QStringLiteral(" VERIFIED") + checkPart});
}

QString nothingNewToCloseOut(qint64 extras)
{
    const QString bare = QStringLiteral("NOTHING NEW TO CLOSE OUT");
    if (extras < 1)
        return firstFitting({bare, bare});
    return firstFitting({bare + dot + n(extras) + QStringLiteral(" EXTRA") + s(extras) + QStringLiteral(" UNTOUCHED"), bare});
}

QString closeOutResult(bool done, qint64 fresh, qint64 versions, qint64 changed)
{
    const QString head = done ? QStringLiteral("CLOSE OUT DONE") : QStringLiteral("CLOSE OUT FLAGGED");
    const QString changedPart = dot + n(changed) + QStringLiteral(" CHANGED ON BACKUP");
    const QString freshPart = dot + n(fresh) + QStringLiteral(" NEW");
    const QString versionsPart = versions >= 1 ? QStringLiteral(" + ") + n(versions) + QStringLiteral(" VERSIONS") : QString();
    // The changed count stands in each variant, also when it is 0, so shortening the line cannot
    // hide it.
    return firstFitting({head + freshPart + versionsPart + changedPart, head + freshPart + changedPart, head + changedPart});
}

QString papersSay(const QString& cardToken, qint64 missing, qint64 total)
{
    const QString base = QStringLiteral("PAPERS SAY ") + n(missing) + QStringLiteral(" OF ") + n(total)
                         + QStringLiteral(" MISSING OR CHANGED");
    // The token is dropped whole, not cut. With 3 of 200 the base has 38 characters and the quotes
    // and dot take 5, so a token of up to 9 fits.
    return firstFitting({base + dot + u'\'' + upper(cardToken) + u'\'', base});
}

QString rewrapped(const QString& head, const QString& subject, const std::optional<qint64>& clips)
{
    const QString base = upper(head + u' ' + subject);
    if (!clips)
        return base;
    return firstFitting({base + QStringLiteral(" · REWRAPPED INTO ") + plural(*clips, QStringLiteral("CLIP")), base});
}

// ---- plain phrases ---------------------------------------------------------------------

QString counted(qint64 count, const QString& noun) { return plural(count, noun); }

QString proving(qint64 done, qint64 total) { return QStringLiteral("PROVING · ") + n(done) + QStringLiteral(" OF ") + n(total); }

QString changedOf(qint64 changed, qint64 total) { return n(changed) + QStringLiteral(" OF ") + n(total) + QStringLiteral(" CHANGED"); }

QString fat32Oversize(qint64 count)
{
    if (count == 1)
        return QStringLiteral("1 FILE OVER 4 GB — FAT32 DRIVE CAN'T TAKE IT");
    // The fixed words take 46 characters, so a count of up to six digits stays within 52 without
    // measuring. Zero takes this plural form too.
    return n(count) + QStringLiteral(" FILES OVER 4 GB — FAT32 DRIVE CAN'T TAKE THEM");
}

// othersRunning must not be negative: it would match neither test and read "OTHERS CONTINUE".
// RunPhrases::driveFull raises such a count to 0 before it calls this.
QString copyFull(qint64 copy, qint64 othersRunning)
{
    const QString head = QStringLiteral("COPY ") + n(copy);
    if (othersRunning == 0)
        return head + QStringLiteral(" FULL — FREE SPACE, THEN GO");
    if (othersRunning == 1)
        return head + QStringLiteral(" FULL — OTHER DRIVE CONTINUES");
    return head + QStringLiteral(" FULL — OTHERS CONTINUE");
}

QString stoppedVerified(qint64 verified, qint64 total)
{
    return QStringLiteral("STOPPED · ") + n(verified) + QStringLiteral(" OF ") + n(total) + QStringLiteral(" VERIFIED");
}

QString copyShort(qint64 copy, qint64 shortBytes)
{
    return QStringLiteral("COPY ") + n(copy) + QStringLiteral(" SHORT ~") + upper(SizeText::text(shortBytes));
}

QString waitingForCopy(const QString& checkWord, qint64 done, qint64 total)
{
    return checkWord + QStringLiteral(" · WAITING FOR THE COPY · ") + n(done) + QStringLiteral(" OF ") + n(total);
}

QString memoraChecking(qint64 done, qint64 total)
{
    return QStringLiteral("MEMORA · CHECKING · ") + n(done) + QStringLiteral(" OF ") + n(total);
}

QString closingOut(qint64 fresh, qint64 versions)
{
    QString line = QStringLiteral("CLOSING OUT · ") + n(fresh) + QStringLiteral(" NEW");
    if (versions >= 1)
        line += dot + n(versions) + QStringLiteral(" NEW VERSION") + s(versions);
    return line;
}

QString driveHolds(qint64 matched, qint64 cardFiles, qint64 fresh)
{
    return QStringLiteral("DRIVE HOLDS ") + n(matched) + QStringLiteral(" OF ") + n(cardFiles) + dot + n(fresh)
           + QStringLiteral(" NEW — COPY");
}

QString hereToGo(qint64 present, qint64 remaining)
{
    return n(present) + QStringLiteral(" HERE · ") + n(remaining) + QStringLiteral(" TO GO");
}

} // namespace tolvane::app::deck::ReadoutWords
