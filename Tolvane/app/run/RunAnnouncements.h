#pragma once
#include "copy/RunVerdict.h"
#include "papers/RunVerdictWords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// The words the deck sends away from the deck when a run ends: the
// notification's title and sentence, and the verdict text's recipients.
namespace tolvane::app::RunAnnouncements {

struct Announcement {
    QString title;
    QString body;
    bool operator==(const Announcement&) const = default;
};

// A run's line as its filed papers give it.
struct PapersLine {
    QString reportNo;
    qint64 files = 0;
    qint64 verified = 0;
    RunVerdict verdict = RunVerdict::didNotVerify;
    qint64 drives = 0;
    bool sourceIsCard = true;
    qint64 refusedTakes = 0;  // the takes the rewrap refused, when they alone hold the card
    QString job;              // the job's name; empty when none
    QDateTime finishedAt;     // invalid when unknown
    QString sourceWord;       // "CARD", "FOLDER" …
    QString cardLabel;
    qint64 bytes = 0;
    QStringList driveNames;
    QStringList pdfs;         // the printed reports filed
};

// "KEEP CARD — …", "DRIVE FULL", "CHECK FLAGGED FILES", and for a run held
// only by refused takes "KEEP THE CARD — A TAKE NOT REWRAPPED": the deck's
// word of the verdict; none for the clear verdicts.
std::optional<QString> keepHeadline(RunVerdict verdict, RunVerdictWords::Refused refused = {});
// "2 drives", "1 drive", "0 drives".
QString driveWord(qint64 drives);

Announcement fromPapers(const PapersLine& line);

// From the run session, at the end of a run: safe is whether every file
// verified on every drive.
struct SessionFacts {
    bool safe = false;
    qint64 verified = 0;
    std::optional<RunVerdict> verdict;
    qint64 drives = 0;
    bool keepTheCard = true; // a camera card or no card: "KEEP THE CARD"
    qint64 refusedTakes = 0; // the takes the rewrap refused, when they alone hold the card
    qint64 flagged = 0;
    QString failureCause;
};
Announcement fromSession(const SessionFacts& facts);

// The verdict text: one line per item. now stands in for an unknown finish.
QString messageBody(const PapersLine& line, const QDateTime& now);

// The phone numbers of the recipients field: split at commas, semicolons and
// line breaks, blanks trimmed, empty entries dropped.
QStringList recipients(const QString& field);

} // namespace tolvane::app::RunAnnouncements
