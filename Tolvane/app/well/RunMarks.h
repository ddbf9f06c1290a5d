#pragma once
#include "app/run/RunSession.h"
#include "foundation/SourceCard.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QUuid>

#include <tuple>
#include <vector>

// The run's marks on the source well (which clips and dropped files are
// verified or flagged), kept up to date from the files whose state changed
// since the last look: a refresh during a big run reads only the files that
// landed, never every file of the card. The whole plan is read once per new
// plan, new card or replaced set of marks.
namespace tolvane::app::well {

class RunMarks {
public:
    // How the marks meet the card's clips.
    enum class ClipRule {
        // A clip is the file at its source path, spelled as the card spells it;
        // every clip at that path is marked, verified and flagged apart.
        everyClipAtPath,
        // The clip at a file's tidied path (the first one listed); a flagged
        // file marks it flagged, a verified one verified.
        firstClipAtPath,
    };
    explicit RunMarks(ClipRule rule) : rule_(rule) {}

    // Brings the marks up to date with the run and the card; `cardChanged`
    // says the card on the deck is another than at the last call (another
    // card by its identity or its count of clips is seen without it). True
    // when any mark moved.
    bool update(const RunSession& run, const std::optional<SourceCard>& card, bool cardChanged);

    const QSet<QUuid>& verifiedClips() const { return verifiedClips_; }
    const QSet<QUuid>& flaggedClips() const { return flaggedClips_; }
    // Files by their tidied path: the rows of a drop. A path is flagged when
    // any of its files is, verified when any of its files is verified and
    // not flagged.
    const QSet<QString>& verifiedPaths() const { return verifiedPaths_; }
    const QSet<QString>& flaggedPaths() const { return flaggedPaths_; }
    // The flagged files no clip of the card stands for (a text file, a
    // sidecar beside its clip), each as a row of its own in the file's name,
    // so the list shows every file the run flagged. In the order of their paths.
    std::vector<MediaClip> flaggedLoose(const RunSession& run) const;

private:
    bool hasClip(const QString& clean, const QString& raw) const;
    void index(const std::optional<SourceCard>& card);
    bool markPath(const RunSession& run, const QString& clean);
    bool markRaw(const RunSession& run, const QString& raw);

    using CardKey = std::tuple<bool, QUuid, size_t, size_t, size_t>;
    static CardKey keyOf(const std::optional<SourceCard>& card);

    ClipRule rule_;
    RunSession::MarkCursor cursor_;
    CardKey cardKey_;
    bool indexed_ = false;
    // The card's clips by path (the first at each tidied path; every one at
    // each path as spelled). The plan's files by path are the session's own
    // index (RunSession::pathIndex), shared by every reader of the marks.
    QHash<QString, QUuid> firstClipAt_;
    QHash<QString, std::vector<QUuid>> clipsAt_;

    QSet<QUuid> verifiedClips_;
    QSet<QUuid> flaggedClips_;
    QSet<QString> verifiedPaths_;
    QSet<QString> flaggedPaths_;
};

// The clips of the takes the rewrap refused (delivered as their originals
// and verified, yet why the card is held), and the takes that alone hold
// the card (JobResult::refusedTakesHolding; 0 when anything else does).
// Every writer of the well's marks hands these, so a refresh by one never
// drops the other's.
struct RefusedMarks {
    QSet<QUuid> clips;
    qint64 takes = 0;
};
RefusedMarks refusedMarks(const RunSession& run, const std::optional<SourceCard>& card);

} // namespace tolvane::app::well
