/*
 * Keeps verified and flagged marks for clips and for paths in step with a run. An update either
 * marks again the paths of the files that changed, or rebuilds the card's index and all the sets
 * from the whole plan; both ways use the same two marking steps. One step works by tidied path,
 * the other by the card's own spelling, and the clip rule decides which of them marks clips. The
 * rows for flagged files without a clip rely on the index and the sets left by the last update.
 */
#include "app/well/RunMarks.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace tolvane::app::well {

namespace {

// Puts the value in or takes it out; true when that changed the set.
template <class T>
bool place(QSet<T>& set, const T& value, bool in)
{
    // Reporting only real changes is what lets a caller skip a refresh when the same state is
    // marked again.
    if (in == set.contains(value))
        return false;
    if (in)
        set.insert(value);
    else
        set.remove(value);
    return true;
}

// Stands in for a path the plan doesn't have, so the marking loops run zero times and the path's
// marks are taken out.
const std::vector<QUuid> noFiles;

} // namespace

RunMarks::CardKey RunMarks::keyOf(const std::optional<SourceCard>& card)
{
    if (!card)
        return {};
    // Only the identity and the three counts are compared, so a card whose clips were swapped one
    // for one under the same id looks unchanged here; the caller's cardChanged covers that case.
    return {true, card->id, card->clips.size(), card->audioClips.size(), card->imageClips.size()};
}

void RunMarks::index(const std::optional<SourceCard>& card)
{
    firstClipAt_.clear();
    clipsAt_.clear();
    if (card) {
        const qsizetype clips = qsizetype(card->clips.size() + card->audioClips.size() + card->imageClips.size());
        if (rule_ == ClipRule::firstClipAtPath)
            firstClipAt_.reserve(clips);
        else
            clipsAt_.reserve(clips);
        // The order settles which clip wins a shared path under the first-clip rule: clips come
        // first, then sounds, then stills.
        const auto lists = rule_ == ClipRule::firstClipAtPath
                               ? std::array{&card->clips, &card->audioClips, &card->imageClips}
                               : std::array{&card->clips, &card->imageClips, &card->audioClips};
        for (const auto* list : lists)
            for (const MediaClip& clip : *list) {
                if (!clip.sourceURL)
                    continue;
                if (rule_ == ClipRule::firstClipAtPath) {
                    const QString clean = QDir::cleanPath(*clip.sourceURL);
                    // The first clip listed keeps the path; a plain insert would leave the last
                    // one there.
                    if (!firstClipAt_.contains(clean))
                        firstClipAt_.insert(clean, clip.id);
                } else {
                    clipsAt_[*clip.sourceURL].push_back(clip.id);
                }
            }
    }
    cardKey_ = keyOf(card);
    indexed_ = true;
}

// Works out both marks of one path from all the files planned there. A file in both sets counts as
// flagged only, yet two files can give both marks: with A flagged and B verified, the path lands
// in both sets.
bool RunMarks::markPath(const RunSession& run, const QString& clean)
{
    const auto& verified = run.verifiedFileIDs.get();
    const auto& flagged = run.flaggedFileIDs.get();
    bool isVerified = false, isFlagged = false;
    const auto& byClean = run.pathIndex().byClean;
    const auto files = byClean.constFind(clean);
    for (const QUuid& id : files == byClean.cend() ? noFiles : *files) {
        if (flagged.contains(id))
            isFlagged = true;
        else if (verified.contains(id))
            isVerified = true;
    }
    bool moved = place(verifiedPaths_, clean, isVerified);
    // The call stands before the || so that it runs even when something has already moved; the
    // other way round it would be skipped and the set left stale.
    moved = place(flaggedPaths_, clean, isFlagged) || moved;
    if (rule_ == ClipRule::firstClipAtPath) {
        if (const auto clip = firstClipAt_.constFind(clean); clip != firstClipAt_.cend()) {
            moved = place(verifiedClips_, *clip, isVerified) || moved;
            moved = place(flaggedClips_, *clip, isFlagged) || moved;
        }
    }
    return moved;
}

// Marks every clip spelled this way. The two states are gathered independently, so a single file
// in both sets makes its clips verified and flagged at once.
bool RunMarks::markRaw(const RunSession& run, const QString& raw)
{
    const auto clips = clipsAt_.constFind(raw);
    if (clips == clipsAt_.cend())
        return false;
    const auto& verified = run.verifiedFileIDs.get();
    const auto& flagged = run.flaggedFileIDs.get();
    bool isVerified = false, isFlagged = false;
    const auto& byRaw = run.pathIndex().byRaw;
    const auto files = byRaw.constFind(raw);
    for (const QUuid& id : files == byRaw.cend() ? noFiles : *files) {
        isVerified = isVerified || verified.contains(id);
        isFlagged = isFlagged || flagged.contains(id);
    }
    bool moved = false;
    for (const QUuid& clip : *clips) {
        moved = place(verifiedClips_, clip, isVerified) || moved;
        moved = place(flaggedClips_, clip, isFlagged) || moved;
    }
    return moved;
}

bool RunMarks::update(const RunSession& run, const std::optional<SourceCard>& card, bool cardChanged)
{
    std::vector<QUuid> changed;
    const bool follows = run.markChangesSince(cursor_, changed);
    // The short way needs a session that can list the changes since the cursor and an index built
    // for this same card; failing either, everything is read again.
    if (follows && indexed_ && !cardChanged && keyOf(card) == cardKey_) {
        bool moved = false;
        const auto& pathsOf = run.pathIndex().pathsOf;
        for (const QUuid& id : changed) {
            const auto paths = pathsOf.constFind(id);
            if (paths == pathsOf.cend())
                continue;
            moved = markPath(run, paths->first) || moved;
            if (rule_ == ClipRule::everyClipAtPath)
                moved = markRaw(run, paths->second) || moved;
        }
        return moved;
    }
    // Read whole: a new plan, card or set of marks.
    index(card);
    // Emptied because the loops below visit only paths of the present plan and card, so marks from
    // an earlier one would linger. The old sets are kept for the comparison at the end: a rebuild
    // that arrives at equal marks returns false.
    const QSet<QUuid> oldVerified = std::exchange(verifiedClips_, {});
    const QSet<QUuid> oldFlagged = std::exchange(flaggedClips_, {});
    const QSet<QString> oldVerifiedPaths = std::exchange(verifiedPaths_, {});
    const QSet<QString> oldFlaggedPaths = std::exchange(flaggedPaths_, {});
    // A plan just launched has nothing marked yet: every file of it would be
    // looked at for nothing, at the moment the run starts.
    const bool anyMarked = !run.verifiedFileIDs.get().empty() || !run.flaggedFileIDs.get().empty();
    const auto& byClean = run.pathIndex().byClean;
    for (auto it = byClean.cbegin(); anyMarked && it != byClean.cend(); ++it)
        markPath(run, it.key());
    // Goes through the card's paths, not the plan's, as a path without a clip has nothing to mark
    // here.
    if (anyMarked && rule_ == ClipRule::everyClipAtPath)
        for (auto it = clipsAt_.cbegin(); it != clipsAt_.cend(); ++it)
            markRaw(run, it.key());
    return oldVerified != verifiedClips_ || oldFlagged != flaggedClips_ || oldVerifiedPaths != verifiedPaths_
           || oldFlaggedPaths != flaggedPaths_;
}

bool RunMarks::hasClip(const QString& clean, const QString& raw) const
{
    // Only the index of the rule in force is filled, so the other one can't answer.
    return rule_ == ClipRule::firstClipAtPath ? firstClipAt_.contains(clean) : clipsAt_.contains(raw);
}

std::vector<MediaClip> RunMarks::flaggedLoose(const RunSession& run) const
{
    std::vector<MediaClip> rows;
    if (flaggedPaths_.isEmpty() || !indexed_)
        return rows;
    const auto& index = run.pathIndex();
    const auto& byID = run.fileByID.get();
    const auto& flagged = run.flaggedFileIDs.get();
    for (const QUuid& id : flagged) {
        const auto paths = index.pathsOf.constFind(id);
        if (paths == index.pathsOf.cend() || hasClip(paths->first, paths->second))
            continue;
        const auto planned = byID.find(id);
        if (planned == byID.end())
            continue;
        MediaClip row;
        row.id = id;
        row.name = QFileInfo(planned->second.original).fileName();
        // Decimal gigabytes: 2,500,000,000 bytes become 2.5.
        row.sizeGB = double(planned->second.sizeBytes) / 1e9;
        row.sourceURL = planned->second.sourceURL;
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [](const MediaClip& a, const MediaClip& b) { return a.sourceURL < b.sourceURL; });
    return rows;
}

RefusedMarks refusedMarks(const RunSession& run, const std::optional<SourceCard>& card)
{
    RefusedMarks marks;
    const auto& result = run.result.get();
    const auto& refused = run.refusedFileIDs.get();
    if (!card || !result || refused.empty())
        return marks;
    marks.takes = result->refusedTakesHolding();
    const auto& files = run.fileByID.get();
    QSet<QString> parts;
    // Both sides are tidied before they are compared, so /card/./a.mov and /card/a.mov meet. A
    // refused file without a source path marks no clip.
    for (const QUuid& id : refused)
        if (const auto it = files.find(id); it != files.end() && it->second.sourceURL)
            parts.insert(QDir::cleanPath(*it->second.sourceURL));
    for (const auto* list : {&card->clips, &card->imageClips, &card->audioClips})
        for (const MediaClip& clip : *list)
            if (clip.sourceURL && parts.contains(QDir::cleanPath(*clip.sourceURL)))
                marks.clips.insert(clip.id);
    return marks;
}

} // namespace tolvane::app::well
