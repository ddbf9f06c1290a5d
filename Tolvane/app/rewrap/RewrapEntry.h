#pragma once

#include "copy/CopyJob.h"
#include "foundation/SourceCard.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <variant>
#include <vector>

// The entrance of the rewrap detour, headless: which drive is COPY 1, which
// of the waiting takes the planned job can carry, and what the earlier-delivery
// check will look for. Plain values and functions; the main view holds the
// results for the rest of the pass.
namespace tolvane::app::RewrapEntry {

// The pre-check's takes: the seated card's clip files grouped into takes by
// the span detector, keeping those `wants` says to rewrap (the engine's
// needsUnwrap), in detector order; empty without a card.
std::vector<LogicalClip> pendingTakes(const std::optional<SourceCard>& card,
                                      const std::function<bool(const LogicalClip&)>& wants);

// The first destination of the job on lane 1 (the deck's COPY 1); none when
// the job has no such lane.
std::optional<EngineDestination> copyOne(const CopyJob& job);

// The job's planned files by their source path with links resolved. Two
// planned files of one resolved path: the first in job order is the one found.
class PlannedLookup {
public:
    explicit PlannedLookup(const CopyJob& job);
    // The planned file of a card file (links resolved first); none when the
    // plan does not hold it. Points into the lookup's own copy of the plan.
    const PlannedFile* fileFor(const QString& path) const;
    const std::map<QString, PlannedFile>& byPath() const { return byPath_; }

private:
    std::map<QString, PlannedFile> byPath_;
};

// The seated card's root folder, links resolved; none without a card or root.
std::optional<QString> cardRootPath(const std::optional<SourceCard>& card);
// The card's identity word: its cardID, else "".
QString cardWord(const std::optional<SourceCard>& card);

// The waiting takes, in order, that have parts and whose every part is
// planned: a part the plan left out keeps the whole take out of the rewrap.
std::vector<LogicalClip> matchTakes(const std::vector<LogicalClip>& pending, const PlannedLookup& plan);

// One matched take as the earlier-delivery check looks for it.
struct Candidate {
    int idx = 0;                  // position among the matched takes
    QString movName;              // the movie's file name
    QStringList finals;           // the movie's final path on each destination, in job order
    std::vector<QUuid> partIDs;   // planned ids of the parts, in part order
    QStringList partRels;         // each part's planned original, else its file name
    std::vector<qint64> partSizes; // each part's planned size, else 0
    bool operator==(const Candidate&) const = default;
};

// One candidate per matched take whose first part has a planned output on
// every destination of the job; a take without one is still rewrapped, it
// only cannot be found delivered earlier.
std::vector<Candidate> candidates(const std::vector<LogicalClip>& matched, const CopyJob& job,
                                  const PlannedLookup& plan);

// The deck's words when the detour cannot start and the job goes as it is.
inline const QString couldntStartWords = QStringLiteral("UNWRAP COULDN'T START — COPYING AS-IS");
inline const QString noTakesWords = QStringLiteral("UNWRAP FOUND NO TAKES — COPYING AS-IS");
inline const QString toolMissingWords = QStringLiteral("THE REWRAP TOOL IS MISSING — REINSTALL TOLVANE");
// The knob's word while the check runs.
inline const QString checkingPhase = QStringLiteral("CHECKING EARLIER DELIVERY");

// Launch the job unchanged, after posting `words` (amber, 4 s).
struct CopyAsIs {
    QString words;
    bool operator==(const CopyAsIs&) const = default;
};

// Everything the rest of the pass needs from the launch.
struct Launch {
    EngineDestination copyOne;
    PlannedLookup plan;
    std::optional<QString> cardRootPath;
    QString cardWord;
    std::vector<LogicalClip> takes; // the matched takes
    std::vector<Candidate> candidates;
};

// The launch's decision. toolPresent: the rewrap tool was found now (the
// engine could be made). Touches no drive.
std::variant<CopyAsIs, Launch> begin(const std::vector<LogicalClip>& pending, const CopyJob& job,
                                     const std::optional<SourceCard>& card, bool toolPresent);

} // namespace tolvane::app::RewrapEntry
