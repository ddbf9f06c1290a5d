#pragma once

#include "copy/CopyJob.h"
#include "papers/ManifestWriter.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Finishing an interrupted run the way it started: the fresh plan of a
// returning card is rebuilt so that every file the interrupted run already
// delivered is planned again at exactly the path the papers on the drive
// name, on every destination, and the run finishes in the interrupted run's
// folders. The copy engine then finds those copies already in place.
//
// The papers are plain text on a drive anyone can edit, so they are trusted
// only as far as they agree with the card and the drives: the papers must
// name exactly this plan's files, every copy they name that stands on the
// drive must have the card file's size, every re-targeted path must stay on
// its destination (no link may lead it away), and two destinations on one
// volume never share a folder. Anything else gives back the fresh plan
// unchanged, an ordinary run, and says why in the journal.
//
// A job taken up whole keeps the stopped run's names for everything it
// files: each file the name the papers give it, the papers' folder on every
// drive, and the moment the stopped job began, by whose day its papers are
// numbered.
namespace tolvane {
class RenamerModel;
}

namespace tolvane::ResumeFromPapers {

struct Rebuilt {
    CopyJob job;
    qint64 taken = 0;               // planned files now at the papers' paths
    std::optional<QString> refusal; // why the papers were not followed, when they were refused
};

// lane: the volume of the drive the papers were found on.
Rebuilt rebuild(const CopyJob& job, const ManifestWriter::InterruptedOnDrive& papers, const QString& lane);

// Not empty, not absolute, no "." or ".." component, no NUL.
bool isSafeDeliveredPath(const QString& text);

// Why the papers do not describe this plan's card (another file set, or a
// copy on the drive whose size differs from the card's); none when they do.
// Run control offers RESUME only when this is none.
std::optional<QString> mismatch(const CopyJob& job, const ManifestWriter::InterruptedOnDrive& papers);

// The name each of the card's files keeps when its stopped run is taken up
// (card path -> the name the papers deliver it as), for the files the card
// has now; empty unless the papers name exactly those files.
QHash<QString, QString> keptNames(const ManifestWriter::InterruptedOnDrive& papers, const QStringList& cardFiles);

// Puts the letter, naming day, client and project the papers tell back on
// naming; what they do not tell stays as it is. The answer holds what was
// another before (nothing when the naming already wore them all).
ManifestWriter::Naming takeUpNames(RenamerModel& naming, const ManifestWriter::Naming& names);

// The RESUME line run control journals for a rebuilt job: "the stopped job
// on <drive> finishes the way it started — …", or, with nothing taken, that
// the papers name none of this plan's files.
QString journalLine(const QString& driveName, const Rebuilt& rebuilt, qint64 presentOnDrive);

} // namespace tolvane::ResumeFromPapers
