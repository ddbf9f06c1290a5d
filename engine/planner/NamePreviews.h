#pragma once

#include "foundation/MediaClip.h"
#include "planner/OffloadPlanner.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tolvane {

class RenamerModel;

// The names the clip list shows before a run: what the planner will call
// each sound file and each clip. They live beside the planner because they
// are the planner's own answers; the results are kept in the naming model's
// preview caches under a key text, so a redraw does not plan again.
namespace NamePreviews {

// The volume of the made-up drive a preview plans onto; nothing is written.
inline QString previewVolume() { return QStringLiteral("/TolvanePreview"); }

// Sound-file names (empty when renaming is off); cached in audioPrevCache.
QHash<QUuid, QString> audioPreviewNames(RenamerModel& model, const std::vector<MediaClip>& sounds,
                                        const std::optional<QString>& root, qint64 shotCount);

// Names a run keeps whatever the naming would give: a stopped run taken up
// again delivers each file under the name its papers give it. key tells one
// such set from another in the preview's cache.
struct KeptNames {
    QString key;
    QHash<QString, QString> byOriginal; // card path -> delivered name
};

// The identity of plannedPreviewNames' answer: the key its cache is kept under.
QString plannedPreviewKey(const RenamerModel& model, const std::vector<MediaClip>& clips,
                          const std::vector<OffloadPlanner::SurveyEntry>& sourceFiles, const QString& root,
                          ImageHandling imageHandling, bool xmlBesideClips, const QString& folderName,
                          const KeptNames* kept = nullptr);

// The planned name of every clip with a source below root, a kept name where
// one is given; cached in plannedPrevCache.
QHash<QUuid, QString> plannedPreviewNames(RenamerModel& model, const std::vector<MediaClip>& clips,
                                          const std::vector<OffloadPlanner::SurveyEntry>& sourceFiles,
                                          const QString& root, ImageHandling imageHandling, bool xmlBesideClips,
                                          const QString& folderName, const KeptNames* kept = nullptr);

} // namespace NamePreviews
} // namespace tolvane
