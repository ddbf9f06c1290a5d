#pragma once

#include "app/rewrap/RewrapPassPlan.h"

#include "copy/CopyJob.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <set>

namespace tolvane::app {

// The copy job GO planned, rewritten after a rewrap pass to deliver each
// checked take's movie in place of its parts.
//
// A checked take's parts leave the job and its movie comes in under the
// first part's planned identifier, with its lineage (originals, their hashes
// and sizes, the movie's hash, how it was proven) in the job's rewraps; the
// other parts are listed in the census as "reassembled into <movie>". A take
// an earlier run already delivered, re-proven on the drives, is carried the
// same way by the movie it left, read back on every drive, its other parts
// listed as "already delivered as <movie> — re-proven on every drive
// (resume)". Failed takes keep their parts and are named in the census's
// rewrapFailed.
//
// The copies this run's rewrap put on the drives before the job runs (the
// movie made in COPY 1's folder, each landing, each copy carried across on
// a resume), and those the stopped run it takes up left there, are marked
// in the job's landedBefore: the job finds them there, and its papers tell
// them as this run's, not as an earlier run's.
//
// A movie that already lies at its final place on a drive (a container
// take's movie, published straight into COPY 1's delivery folder) would be
// both the source and a destination of the job: that output is marked in
// the job's provenInPlace, so the copy engine proves it where it lies
// against the movie's recorded hash and never copies the movie onto itself,
// while the other drives receive a copy.
struct RewrittenJob {
    CopyJob job;
    // "REWRAP · <c>/<total> takes checked — the run delivers them to every
    // drive", with " · <f> deliver their ORIGINAL instead, the card is held"
    // when takes failed.
    QString journalLine;
    // The planned parts of the takes that failed: they stay in the job and
    // are delivered as the originals.
    std::set<QUuid> refusedParts;
};

RewrittenJob rewriteJob(const RewrapPassPlan& plan, const RewrapPassBook& book);

namespace RewrapWords {
QString reassembledInto(const QString& movieName);
QString alreadyDeliveredAs(const QString& movieName);
// The movie a census exclusion says an earlier run delivered, if it says so.
std::optional<QString> deliveredMovie(const QString& reason);
// The file names of the movies an earlier run delivered and this job
// re-proved in place of their parts: they belong in the delivered folders.
QSet<QString> reprovenMovies(const CopyJob& job);
QString summaryLine(qint64 checked, qint64 total, qint64 failed);
} // namespace RewrapWords

} // namespace tolvane::app
