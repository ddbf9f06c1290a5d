#pragma once

#include "app/rewrap/RewrapStaging.h"
#include "copy/CopyJob.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane::app {

// A part of a take that an earlier run already delivered as a movie (found
// again on every drive by the earlier-delivery check).
using BypassedPart = RewrapStage::BypassNote;

// A take an earlier attempt delivered, re-proven on every drive, whose
// movie the job carries itself from one of those copies, in place of its
// parts, rather than being rewrapped: a rewrap never makes the same bytes
// twice. The run reads the movie back on every drive and its papers list
// it as any rewrapped take's, with the chapters it was made of.
struct KeptMovie {
    LogicalClip take;
    QString movie; // a copy on a drive, proven with `hash`
    QString hash;
    // The drives this run carried the movie to, from a drive that held it
    // (the others hold it as the earlier attempt left it).
    std::set<QUuid> landedOn;
    // The earlier attempt is the stopped run this one takes up: the copies
    // it left are this run's too.
    bool byStoppedRun = false;
    bool operator==(const KeptMovie&) const = default;
};

// What a rewrap pass is given once its originals are staged on COPY 1: the
// job GO planned, the takes still to rewrap and where their staged copies
// lie. Filled by the staging; the take tasks, the landings and the rewritten
// job only read it.
struct RewrapPassPlan {
    CopyJob job;                    // the job GO planned
    std::vector<LogicalClip> takes; // a take's index is its position here
    // The planned file of a card file (symbolic links resolved), or none.
    std::function<std::optional<PlannedFile>(const QString& cardPath)> plannedFileFor;
    QUuid copyOneID;                // the job's COPY 1
    QString sessionFolder;          // this run's own folder in "Tolvane Session" on COPY 1
    std::map<QString, QString> stagedCopies; // resolved card path -> its staged copy on COPY 1
    std::map<QString, QUuid> stagedPartIDs;  // resolved card path -> its file of the staging job
    std::set<QUuid> stagedClean;             // staging-job files whose copy verified
    std::map<QUuid, QString> stagedHashes;   // staging-job file -> the xxHash64 it verified with
    std::set<QUuid> bypassedParts;           // planned files an earlier run delivered as movies
    std::vector<BypassedPart> bypassedNotes;
    // Re-proven takes the job carries as movies, in place of their parts.
    std::vector<KeptMovie> keptMovies;
    double knobBase = 0;            // 0.3 when originals were staged, else 0

    std::optional<PlannedFile> plannedFor(const QString& cardPath) const
    {
        return plannedFileFor ? plannedFileFor(cardPath) : std::nullopt;
    }
};

// Where a checked movie's landing verified it: clean when it verified on
// every drive it was landed on.
struct Landing {
    bool clean = false;
    std::set<QUuid> verifiedOn;
    bool operator==(const Landing&) const = default;
};

// What the pass learned, take by take; written only by the pass's result
// loop, one verdict at a time.
struct RewrapPassBook {
    std::map<int, QString> outputs;      // take index -> its checked movie
    std::map<int, QString> checks;       // take index -> how the movie was proven
    std::map<int, QString> outputHashes; // take index -> the movie's xxHash64
    std::vector<int> failed;             // in the order their verdicts came
    std::map<int, bool> landed;          // take index -> its landing verified everywhere
    std::map<int, std::set<QUuid>> landedOn; // take index -> the drives its landing verified it on
};

// A rewrapped take's lineage: each part's planned original (its file name
// when unplanned), the hash its staged copy verified with (empty when it was
// not staged), its planned size, the movie's hash and how it was proven
// ("checked" when no word was given).
RewrapLineage takeLineage(const LogicalClip& take,
                          const std::function<std::optional<PlannedFile>(const QString& cardPath)>& plannedFor,
                          const std::map<QString, QUuid>& stagedPartIDs, const std::map<QUuid, QString>& stagedHashes,
                          const QString& outputHash, const QString& check);

namespace RewrapPaths {
// A card path with its symbolic links resolved, as the staging keys it.
QString resolved(const QString& path);
// The name a take's movie is delivered (and recorded in the card history)
// under: the first part's saved-as name without its extension, plus ".mov".
QString movieName(const PlannedFile& firstPart);
// The stem of that name.
QString movieStem(const PlannedFile& firstPart);
} // namespace RewrapPaths

} // namespace tolvane::app
