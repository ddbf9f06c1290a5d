#pragma once

#include "recognition/CaptureStamp.h"
#include "recognition/MediaInfo.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// What the clip check and the media probe tell the papers. The report holds
// them by value; the clip-check and tree results travel inside the stored
// report facts, so their JSON form below is fixed.
namespace tolvane {

struct ScreeningFinding {
    QString name; // delivered name of the clip
    QString note;
    bool isFault = false;
    std::optional<QString> sourceURL;
    std::optional<QString> key; // original U+001F savedAs U+001F landedName

    bool operator==(const ScreeningFinding&) const = default;
};

struct ScreeningReport {
    qint64 checked = 0;
    qint64 skipped = 0;
    std::optional<qint64> notChecked;
    std::vector<ScreeningFinding> findings;
    std::optional<qint64> timed;
    std::optional<qint64> decoded;
    qint64 decodeTargets = 0;
    qint64 lastClipsDecoded = 0;
    // Where a check stopped before its end: of `decodeTargets` clips, this
    // many were decoded. A stopped quick check counts its last clips of each
    // folder here too; one that ran to its end leaves both at rest.
    std::optional<qint64> stoppedAt;
    std::optional<std::vector<QString>> opened;
    // Of `checked`: the clips (video and sound) and the stills whose open
    // check ran; sidecars are counted in neither. Absent in reports made
    // before the two were told apart, where every checked file counts as a
    // clip.
    std::optional<qint64> clips;
    std::optional<qint64> stills;

    bool operator==(const ScreeningReport&) const = default;

    // A check that stopped before its end (`stoppedAt`) never says "no
    // issues": it says where it stopped.
    QString summaryLine() const;
    std::optional<QString> decodeLine() const;
    std::vector<QString> flaggedClips() const;
};

struct TreeVerifyReport {
    struct PathIssue {
        QString intended;
        QString stored; // empty: not found in the delivered tree
        bool operator==(const PathIssue&) const = default;
    };
    qint64 pathsChecked = 0;
    std::vector<PathIssue> pathIssues;
    std::vector<QString> extras;
    bool extrasScanSkipped = false;
    std::vector<QString> emptySourceFolders;

    bool operator==(const TreeVerifyReport&) const = default;
};

// One copy of a run as the tree check knows it: what the run delivered and
// verified there, and what the check found when it last looked. Kept with
// papers still owed, so the papers filed later describe the drive as it is
// when they are filed, not as it was while it was away.
struct CopyTree {
    QUuid destination;
    QString name;                        // the drive's name, for the journal
    std::optional<QString> volume;       // the volume's root, when known
    QString papersRoot;                  // empty when the copy has none
    bool scoped = false;                 // the run named the copy's papers root itself
    std::vector<QString> plannedFolders; // folders the run planned on the copy, absolute
    std::vector<QString> delivered;      // verified deliveries, below the papers root
    // Names of files an earlier run delivered there for the same card and
    // this run proved again: the card's own delivery, never a stray.
    std::vector<QString> earlier;
    // The check's last look at the copy; none while its drive was away.
    std::optional<TreeVerifyReport> found;

    bool operator==(const CopyTree&) const = default;
};

namespace ClipCheckJson {
nlohmann::json encode(const ScreeningReport& report);
nlohmann::json encode(const TreeVerifyReport& report);
// None when the object breaks its form (a required member missing, a wrong type).
std::optional<ScreeningReport> decodeScreening(const nlohmann::json& value);
std::optional<TreeVerifyReport> decodeTree(const nlohmann::json& value);
nlohmann::json encode(const CopyTree& copy);
std::optional<CopyTree> decodeCopyTree(const nlohmann::json& value);
} // namespace ClipCheckJson

} // namespace tolvane
