#pragma once

#include "foundation/Error.h"
#include "foundation/SeatedDrive.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// How a paper reaches a drive and comes back from it. Every write goes to a
// hidden temporary in the paper's own folder, is flushed, moved into place in
// one rename and the folder is flushed after it, so a reader never meets half
// a paper and a power cut leaves either the old state or the new one.
//
// Every write and every folder names the drive it is for: the paper's folder
// is opened through the drive's check (SeatedDrive::openFolder) and the paper
// is made inside that open folder. A drive that is not the one seated (pulled,
// its mount point left behind as a folder on the disk beneath) gets nothing,
// and nothing is made in its place: the write fails with code
// SeatedDrive::awayCode and the paper is the caller's to keep owed.
namespace tolvane::PaperFile {

struct Written {
    QString path;
    bool flushed = true; // false: the bytes are in place but the device did not confirm them

    bool operator==(const Written&) const = default;
};

// The biggest paper any reader takes in. Papers are small text files; a file
// of a paper's name beyond this is not one of ours and is not read whole.
inline constexpr qint64 readCap = 64LL * 1024 * 1024;

// Our own paper rewritten at exactly this path (a live manifest's rewrite).
// The earlier file of that name is replaced in one step.
Result<Written> replace(const SeatedDrive& drive, const QString& path, const QByteArray& bytes);

// A new paper at exactly this path; never replaces anything. Fails with
// code EEXIST when the name is taken.
Result<Written> createNew(const SeatedDrive& drive, const QString& path, const QByteArray& bytes);

// A new paper under the first free name that nameFor gives for n = 1, 2, 3 …
// (nameFor answers an empty text when it has no more names). Each name is
// claimed exclusively, so two writers in one folder never share a name and
// nothing is ever overwritten.
Result<Written> fileUnderFreeName(const SeatedDrive& drive, const QString& folder,
                                  const std::function<QString(int n)>& nameFor, const QByteArray& bytes);

// The names of the free-name rule for a wanted file: n = 1 the wanted name,
// n = 2 … 99 "stem n.ext", then "stem <seconds since 1970>.ext" and, should
// even that be taken, "stem <seconds> 2.ext" … so a clash retries.
QString freeNameCandidate(const QString& wantedName, int n, qint64 epochSeconds);

// fileUnderFreeName with the candidates above.
Result<Written> fileUnderFreeNameOf(const SeatedDrive& drive, const QString& wantedPath, const QByteArray& bytes);

// "<folder>/.<UUID>.paper.tmp": the hidden name a paper is prepared under.
QString paperTempURL(const QString& finalPath);

// Whole file as UTF-8 text; none when it is missing, not a plain file, larger
// than the cap, or not valid UTF-8. Links are not followed.
std::optional<QString> readText(const QString& path, qint64 cap = readCap);

// Size of a plain file (links not followed); none otherwise.
std::optional<qint64> fileSize(const QString& path);

// Modification time of a plain file; none when it cannot be read.
std::optional<QDateTime> modificationTime(const QString& path);

// Creates the folder and its missing parents below the drive's own folder,
// which is never made: a drive pulled from its mount point must not come back
// as folders on the disk beneath it. Fails when the drive's folder is missing
// or is not the seated drive, or the path lies outside it. Flushes each new
// folder's parent.
Result<void> makeFolders(const SeatedDrive& drive, const QString& path);

// Date first, then text in plain order.
bool dateStringTupleLess(const std::pair<QDateTime, QString>& a, const std::pair<QDateTime, QString>& b);

// Plain string order: canonically normalised texts compared by their
// Unicode scalars.
bool plainLess(const QString& a, const QString& b);

// strerror in words, for the "… failed at %s: %s" lines.
QString describe(int errorNumber);

} // namespace tolvane::PaperFile
