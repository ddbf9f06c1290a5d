#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// The deck's readout language: every short all-capital phrase the deck
// speaks (glass notices, the run status line, lane and recall words, the card
// headline, drive-health words), each kept within the readout's 52
// characters. Characters are what the user sees (grapheme clusters), so "·",
// "—", "→" and "…" count one each, as does a letter with its accents.
//
// Two rules keep a phrase short: a NAME that would make it too long is cut
// and ends in "…" (fitName), and a phrase with long and short variants is
// given as the longest that fits (firstFitting). Names are upper-cased here,
// the way the user sees them in capitals; WORD and NOUN arguments go in as
// they come (callers pass capitals). Pure functions: nothing is stored.
namespace tolvane::app::deck::ReadoutWords {

inline constexpr qsizetype budget = 52;
// "INTERRUPTED " takes 12 of the 52 before an interrupted-at phrase.
inline constexpr qsizetype interruptedBudget = 40;

// User-perceived characters of a text.
qsizetype characterCount(const QString& text);
// The first n user-perceived characters (all of them when there are fewer).
QString firstCharacters(const QString& text, qsizetype n);
// Full Unicode upper-casing, the same in every locale ("ß" becomes "SS").
QString upper(const QString& text);
// A count with a noun: "1 FILE", "0 FILES", "-2 FILES".
QString plural(qint64 count, const QString& noun);

// ---- the two rules -------------------------------------------------------------
// The first variant of at most `limit` characters; the last when none fits;
// the empty text for no variants.
QString firstFitting(const QStringList& variants, qsizetype limit = budget);
// Builds the phrase from the upper-cased name; when it runs over the budget,
// builds it again from the name cut to keep = max(3, nameCount − overflow − 1)
// characters followed by "…". The rebuilt phrase is not counted again.
QString fitName(const QString& name, const std::function<QString(const QString& name)>& build,
                qsizetype limit = budget);

// ---- NAME phrases ----------------------------------------------------------------
QString renameToMatch(qint64 copy, const QString& name);
QString lifeReplaceNow(const QString& name, qint64 lifePercent);
QString lifeReplaceSoon(const QString& name, qint64 lifePercent);
// The two drive-health counts are written in the locale's integer style.
QString badSectors(const QString& name, qint64 count, const QLocale& locale = QLocale());
QString hardErrors(const QString& name, qint64 count, const QLocale& locale = QLocale());
QString resumeAll(const QString& driveName, qint64 total);
QString resumeRest(const QString& driveName, qint64 present, qint64 total);
QString driveRemoved(const QString& driveName);
// "NOT ENOUGH ROOM" alone without a name.
QString notEnoughRoom(const std::optional<QString>& driveName);
QString holdsTheSource(const QString& driveName);
QString folderTaken(const QString& landsAs);
QString destinationConflict(const QString& newFolder);
// DATE → NAME within 40 characters; only the name is ever cut.
QString interruptedAt(const QString& dateText, const QString& name);

// ---- variant phrases --------------------------------------------------------------
QString laneSummary(const QStringList& parts, const std::optional<QString>& tail, const QStringList& extras);
struct CheckProgress {
    qint64 done = 0;
    qint64 total = 0;
};
QString verifiedLine(qint64 verified, qint64 total, const QStringList& names,
                     const std::optional<CheckProgress>& check, const QString& checkWord);
QString nothingNewToCloseOut(qint64 extras);
QString closeOutResult(bool done, qint64 fresh, qint64 versions, qint64 changed);
QString papersSay(const QString& cardToken, qint64 missing, qint64 total);
QString rewrapped(const QString& head, const QString& subject, const std::optional<qint64>& clips);

// ---- plain phrases ----------------------------------------------------------------
QString counted(qint64 count, const QString& noun);
QString proving(qint64 done, qint64 total);
QString changedOf(qint64 changed, qint64 total);
QString fat32Oversize(qint64 count);
QString copyFull(qint64 copy, qint64 othersRunning);
QString stoppedVerified(qint64 verified, qint64 total);
// The room still to free, in the size's own unit: "COPY 2 SHORT ~270 MB".
QString copyShort(qint64 copy, qint64 shortBytes);
QString waitingForCopy(const QString& checkWord, qint64 done, qint64 total);
QString memoraChecking(qint64 done, qint64 total);
QString closingOut(qint64 fresh, qint64 versions);
QString driveHolds(qint64 matched, qint64 cardFiles, qint64 fresh);
QString hereToGo(qint64 present, qint64 remaining);

} // namespace tolvane::app::deck::ReadoutWords
