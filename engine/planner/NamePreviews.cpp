/*
 * Works out preview names for sounds and clips by running the planner and reading the names out of
 * its answer. Both name functions build a key text from their inputs, answer from the model's
 * cache when that key is held there, and otherwise plan and replace the cached result. The clip
 * route also has to match each clip's absolute source path to the planner's paths below the root.
 */
#include "planner/NamePreviews.h"

#include "foundation/PathText.h"
#include "foundation/UuidText.h"
#include "naming/RenamerModel.h"
#include "naming/ShotNumbers.h"

namespace tolvane::NamePreviews {

namespace {

// Keeps neighbouring parts of a key apart: counts 1 and 12 give "1·12" and 11 and 2 give "11·2",
// where both would otherwise read "112".
const QString dot = QStringLiteral("·");

QString idText(const std::vector<MediaClip>& clips, bool first)
{
    // front() and back() are undefined on an empty vector, so an empty list adds an empty part to
    // the key.
    if (clips.empty())
        return {};
    return uuidText(first ? clips.front().id : clips.back().id);
}

} // namespace

QHash<QUuid, QString> audioPreviewNames(RenamerModel& model, const std::vector<MediaClip>& sounds,
                                        const std::optional<QString>& root, qint64 shotCount)
{
    const QString key = QStringLiteral("a") + dot + QString::number(sounds.size()) + dot + QString::number(shotCount)
        + dot + idText(sounds, true) + dot + idText(sounds, false) + dot + ShotNumbers::namingFingerprint(model);
    if (model.audioPrevCache && model.audioPrevCache->key == key)
        return model.audioPrevCache->map;
    QHash<QUuid, QString> names = OffloadPlanner::plannedAudioNames(sounds, root, model, shotCount);
    // One result is held per cache, so asking with another key drops the previous one.
    model.audioPrevCache = RenamerModel::NameCache{key, names};
    return names;
}

QString plannedPreviewKey(const RenamerModel& model, const std::vector<MediaClip>& clips,
                          const std::vector<OffloadPlanner::SurveyEntry>& sourceFiles, const QString& root,
                          ImageHandling imageHandling, bool xmlBesideClips, const QString& folderName,
                          const KeptNames* kept)
{
    // A kept set puts its own key after the "p", so the same clips previewed with and without kept
    // names do not share an answer.
    return QStringLiteral("p") + (kept ? dot + kept->key : QString()) + dot + QString::number(clips.size()) + dot
        + idText(clips, true) + dot
        + idText(clips, false) + dot + QString::number(sourceFiles.size()) + dot + root + dot
        + (imageHandling == ImageHandling::separate ? QStringLiteral("SEPARATE") : QStringLiteral("TOGETHER"))
        + dot + (xmlBesideClips ? QStringLiteral("true") : QStringLiteral("false")) + dot + folderName + dot
        + ShotNumbers::namingFingerprint(model);
}

QHash<QUuid, QString> plannedPreviewNames(RenamerModel& model, const std::vector<MediaClip>& clips,
                                          const std::vector<OffloadPlanner::SurveyEntry>& sourceFiles,
                                          const QString& root, ImageHandling imageHandling, bool xmlBesideClips,
                                          const QString& folderName, const KeptNames* kept)
{
    const QString key =
        plannedPreviewKey(model, clips, sourceFiles, root, imageHandling, xmlBesideClips, folderName, kept);
    if (model.plannedPrevCache && model.plannedPrevCache->key == key)
        return model.plannedPrevCache->map;

    // Only planned, never run: no drive was seated for it.
    const EngineDestination preview(QUuid::createUuid(), DestinationRole{1}, QStringLiteral("PREVIEW"),
                                    previewVolume(), DriveIdentity{});
    // The planner skips a destination without a volume, hence the made-up one. With a single
    // destination, one saved name per card file is enough for the map below.
    const CopyJob job = OffloadPlanner::organize(sourceFiles, nullptr, false, {preview}, model, OffloadMode::organize,
                                                 imageHandling, true, xmlBesideClips, folderName, QString(), {},
                                                 std::nullopt);
    QHash<QString, QString> savedAs;
    for (const PlannedFile& file : job.files) {
        // The first planned file for an original gives its name; insert alone would let a later
        // one replace it.
        if (!savedAs.contains(file.original))
            savedAs.insert(file.original, file.savedAs);
    }
    // Runs after the planned names are in, because insert overwrites: a kept name wins over the
    // planned one.
    if (kept)
        for (auto it = kept->byOriginal.constBegin(); it != kept->byOriginal.constEnd(); ++it)
            savedAs.insert(it.key(), it.value());
    // Links are resolved on both sides, so a root reached through a link still matches its clips.
    // The closing "/" keeps root "/x/A001" from claiming "/x/A0010/C1.MOV".
    const QString prefix = PathText::resolvingSymlinks(root) + u'/';
    QHash<QUuid, QString> names;
    for (const MediaClip& clip : clips) {
        if (!clip.sourceURL)
            continue;
        const QString path = PathText::resolvingSymlinks(*clip.sourceURL);
        if (!path.startsWith(prefix))
            continue;
        // With root "/x/A001", "/x/A001/CLIP/C1.MOV" is looked up as "CLIP/C1.MOV". A clip the
        // plan left out gets no entry in the answer.
        if (const auto found = savedAs.constFind(path.mid(prefix.size())); found != savedAs.constEnd())
            names.insert(clip.id, *found);
    }
    model.plannedPrevCache = RenamerModel::NameCache{key, names};
    return names;
}

} // namespace tolvane::NamePreviews
