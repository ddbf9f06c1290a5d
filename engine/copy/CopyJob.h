#pragma once

#include "copy/FileSystem.h"
#include "copy/OutputPaths.h"
#include "copy/SourceCensus.h"
#include "foundation/DestinationRole.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

// One file of a plan: where it is read and where it lands on each drive.
struct PlannedFile {
    QUuid id;
    QString original;                 // path relative to the source root
    QString savedAs;                  // the name it is saved under
    qint64 sizeBytes = 0;             // size at planning time
    std::optional<QString> sourceURL; // absolute path on the source
    OutputPaths outputs;              // destination id -> final absolute path
    FileRole role = FileRole::other;
    QString groupKey;                 // family key; empty for none

    bool operator==(const PlannedFile&) const = default;
};

// One drive of a run, in lane order.
//
// The drive that was seated is part of the destination: a drive pulled
// between seating and the run leaves its mount point behind as a plain
// folder on the disk beneath, and only the identity taken at seating tells
// the two apart. The engine writes nothing to a destination whose drive is
// not that one, and nothing to one whose identity is empty; a destination
// that never reaches an engine (a preview, a report) may say so with an
// empty DriveIdentity{}.
struct EngineDestination {
    QUuid id;
    DestinationRole role;             // the deck lane
    QString name;
    std::optional<QString> volumeURL; // the volume's root; none when unknown
    DriveIdentity seated;             // the drive at volumeURL when it was seated

    EngineDestination(QUuid id, DestinationRole role, QString name, std::optional<QString> volumeURL,
                      DriveIdentity seated)
        : id(id), role(role), name(std::move(name)), volumeURL(std::move(volumeURL)), seated(seated)
    {
    }

    bool operator==(const EngineDestination&) const = default;
};

// The spanned originals behind one rewrapped output.
struct RewrapLineage {
    std::vector<QString> originals;
    std::vector<QString> originalHashes;
    QString outputHash; // empty when none was recorded
    std::vector<qint64> originalSizes;
    QString check;

    bool operator==(const RewrapLineage&) const = default;
};

// Who put a rewrapped movie at its final place on a drive before the job
// that delivers it ran.
enum class LandedBefore {
    byThisRunsRewrap, // made there, landed or carried across by this run's rewrap
    byStoppedRun      // left there by the stopped run this run takes up
};

// A family that was split between the plan and the exclusions.
struct FamilySplit {
    QString key;
    std::vector<QString> delivered; // planned members' original paths, ascending
    std::vector<QString> missing;   // excluded members' rel paths, ascending

    bool operator==(const FamilySplit&) const = default;
};

struct CopyJob {
    std::vector<PlannedFile> files;
    std::vector<EngineDestination> destinations;
    bool doubleCheck = false;
    HashKind deliveryHash = HashKind::xxh64;
    bool mhlManifest = false;
    bool ascManifest = false; // an ASC MHL generation in each delivery folder
    QString cardFolderSuffix;
    std::map<QUuid, std::vector<QString>> folders; // destination id -> folders to create
    std::optional<SourceCensus> census;
    std::map<QUuid, RewrapLineage> rewraps;        // planned-file id -> lineage
    // Outputs that already are their file's own source: a rewrapped movie
    // published straight into a drive's delivery folder. Such an output is
    // never written; it is proven where it lies against its lineage's output
    // hash. Planned-file id -> destination ids.
    std::map<QUuid, std::set<QUuid>> provenInPlace;
    // Outputs put at their final place before the job ran by this run's
    // rewrap (the movie published on COPY 1, landed on the other drives, or
    // carried across from a copy on another drive) or by the stopped run
    // this one takes up. The job finds them there and reads them back, and
    // they are this run's copies, not an earlier run's (CopyOrigin).
    // Planned-file id -> destination id -> who landed it.
    std::map<QUuid, std::map<QUuid, LandedBefore>> landedBefore;
    std::map<QUuid, QString> papersRoot;
    std::map<QString, QString> topSteps;
    // The "Started" stamp its live manifests carry: empty for the moment of
    // this GO; a job taken up from a stopped run's papers keeps the moment
    // that run's job began, and its papers are numbered by that day.
    QString startedStamp;

    CopyJob() = default;
    CopyJob(std::vector<PlannedFile> files, std::vector<EngineDestination> destinations, bool doubleCheck);

    // The same job over another file list; everything but the files carried over.
    CopyJob replacingFiles(std::vector<PlannedFile> newFiles) const;

    bool censusReconciles() const;
    std::vector<FamilySplit> familySplits() const;
};

// The engine's temporary naming: a copy keeps "<final>.tolv" until it is verified.
namespace TempLaw {
inline const QString word = QStringLiteral("tolv");
inline QString suffix() { return QStringLiteral(".tolv"); }
inline bool isTemp(const QString& name) { return name.endsWith(suffix()); }
inline bool isTemp(QStringView name) { return name.endsWith(suffix()); }
inline QString tempPath(const QString& finalPath) { return finalPath + suffix(); }
} // namespace TempLaw

} // namespace tolvane
