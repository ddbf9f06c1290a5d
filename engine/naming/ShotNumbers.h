#pragma once

#include "foundation/MediaClip.h"
#include "naming/RenamerModel.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// Shot numbers, the clip list's order and the keys of the name previews.
// The counter token numbers shots, not files: a clip and a still of one base
// name in one folder share a number, and numbers follow the capture order.
// Results are kept in the model's caches under a key text, so a redraw does
// not redo the work.
namespace tolvane::ShotNumbers {

// Which shot a file belongs to, and what orders the shots.
struct ShotTuple {
    QString key;
    QString rel;
    std::optional<QDateTime> date;
    bool operator==(const ShotTuple&) const = default;
};

// Whole seconds first (no date after every date), then the Finder order of
// the relative paths.
bool shotOrder(const ShotTuple& a, const ShotTuple& b);

// Each key gets the number of its first tuple in shot order, from 0.
std::map<QString, qint64> shotNumbers(const std::vector<ShotTuple>& tuples);

// The same numbers, one per tuple (its key's number) in the tuples' order.
// A plan asks for the number of every file it names: reading it by position
// spares a lookup of each key in a tree of 100,000 texts.
std::vector<qint64> shotNumbersByTuple(const std::vector<ShotTuple>& tuples);

// A file whose shot is already known by a number from 0 (a plan numbers a
// card's base names once and reads everything else by position).
// The path and time are read where the caller keeps them, which must
// outlive the call: a copy per shot touched each path's count of users
// twice, at the copy and at its end, and on a big card each touch was a
// trip to memory.
struct GroupedShot {
    qsizetype group = 0;
    const QString* rel = nullptr;
    const std::optional<QDateTime>* date = nullptr;
};
// shotNumbersByTuple for shots whose keys are group numbers below
// groupCount: no key text is made or hashed per file.
std::vector<qint64> shotNumbersByGroup(const std::vector<GroupedShot>& shots, qsizetype groupCount);

// "i:" + the folder of the clip's source, "/", its name without extension;
// NFC, lower case.
QString pairingKey(const MediaClip& clip);

// Below root when the source lies there, else the clip's name.
QString relativeClipPath(const MediaClip& clip, const std::optional<QString>& root);
// The relative-path map first, then as above.
QString relativeClipPath(const MediaClip& clip, const std::optional<QString>& root,
                         const std::map<QString, QString>& sourceRels);

// Clip and still ids -> shot number; cached in the model's shotIdxCache.
QHash<QUuid, qint64> shotIndexes(RenamerModel& model, const std::vector<MediaClip>& clips,
                                 const std::vector<MediaClip>& stills, const std::optional<QString>& root,
                                 const std::map<QString, QString>& sourceRels);

// A text that changes whenever a setting that names files changes.
QString namingFingerprint(const RenamerModel& model);

// The clips in the model's chosen order; cached in its sortCache.
std::vector<MediaClip> sortedClips(RenamerModel& model, const std::vector<MediaClip>& clips);

// The same key again flips the direction; another key sorts ascending.
void sortBy(RenamerModel& model, RenamerModel::SortKey key);

} // namespace tolvane::ShotNumbers
