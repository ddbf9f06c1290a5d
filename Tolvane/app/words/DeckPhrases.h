#pragma once
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

// The readout phrases the deck's words are made of: all capitals, parts
// joined by " · " and " — ", kept within 52 characters by shortening a name
// with "…" or by dropping the later variants.
namespace tolvane::app::deck::phrase {

inline constexpr qsizetype budget = 52;

// "1 FILE", "3 FILES": the plural S unless the count is 1.
QString counted(qint64 n, const QString& noun);
// head + NAME + tail, the name upper-cased and cut with "…" so the whole
// keeps within the budget (at least 3 characters of the name stay).
QString fitted(const QString& head, const QString& name, const QString& tail);
// The first variant within the budget, else the last.
QString firstFitting(const QStringList& variants);

// Time left as the header says it: ":30", "<1 MIN", "~1 MIN", "~<m> MIN"
// (the seconds are padded by a tenth first).
QString eta(double seconds);

QString copyShort(qint64 copy, qint64 shortBytes);           // "COPY 2 SHORT ~270 MB"
QString laneLine(const QStringList& laneWords, const QString& remedy, const QStringList& extras);
QString resumePart(const QString& drive, qint64 present, qint64 total); // "RESUME · 40 OF 100 ON <DRIVE>"
QString resumeAll(const QString& drive, qint64 total);                  // "RESUME · ALL 100 ON <DRIVE>"
QString papersSay(const QString& cardToken, qint64 missing, qint64 total);
QString historyLine(const QString& key, const QString& line, std::optional<qint64> rewrappedClips);
QString driveHoldsNew(qint64 matched, qint64 count, qint64 fresh);
QString folderTaken(const QString& name);
QString destinationConflict(const QString& name);
QString memoraChecking(qint64 done, qint64 total);
QString waitingForCopy(const QString& word, qint64 done, qint64 total);
QString stopped(qint64 verified, qint64 total);
// A run held only by takes the rewrap refused: "A TAKE WENT OUT AS ITS
// ORIGINALS", with " — SEE THE REPORT" once a report is filed and the whole
// keeps within the budget.
QString takesAsOriginals(qint64 takes, bool reportFiled);
QString lifeReplaceSoon(const QString& name, qint64 lifePercent);
QString lifeReplaceNow(const QString& name, qint64 lifePercent);
QString badSectors(const QString& name, quint64 count, const QLocale& locale = QLocale());
QString hardErrors(const QString& name, quint64 count, const QLocale& locale = QLocale());

} // namespace tolvane::app::deck::phrase
