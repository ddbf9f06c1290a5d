#pragma once

#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapSession.h"
#include "copy/CopyEngine.h"
#include "copy/CopyJob.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace tolvane::app {
class Journal;
class VolumeFacts;
}

// Staging on COPY 1, headless: the room test, the pass's session folder, the
// staging copy of the originals of spanned takes (a take of several parts)
// and what it proved. Container takes (one part) are never staged: their
// rewrap reads the card.
namespace tolvane::app::RewrapStage {

// A part of a take that an earlier run delivered and re-proved, left out of
// the job: its relative path, its size and the movie it went into.
struct BypassNote {
    QString rel;
    qint64 size = 0;
    QString mov;
    bool operator==(const BypassNote&) const = default;
};

// The byte figures of a pass, from the planned files (a part the plan does
// not hold counts 0).
struct Bytes {
    qint64 spanned = 0;  // every part of every spanned take
    qint64 takes = 0;    // every part of every take
    qint64 copyOneJob = 0; // every job file with an output on COPY 1
    qint64 bypassed = 0; // every bypass note
    bool operator==(const Bytes&) const = default;
};
Bytes bytes(const std::vector<LogicalClip>& takes, const RewrapEntry::PlannedLookup& plan, const CopyJob& job,
            const QUuid& copyOneID, const std::vector<BypassNote>& bypassed);

// 512,000,000 bytes below 4,096,000,000 staged, else an eighth of it.
qint64 margin(qint64 spanned);
// The staged originals, what the job still writes to COPY 1, and the margin.
qint64 roomNeeded(const Bytes& b);
// "COPY 1 NEEDS x.x GB MORE FOR UNWRAP" when free is short of needed.
std::optional<QString> roomRefusal(qint64 needed, qint64 free);

// The knob's words and where staging leaves it.
inline const QString stagingPhase = QStringLiteral("STAGING ORIGINALS");
inline const QString rewrappingPhase = QStringLiteral("REWRAPPING");
inline constexpr double stagedKnobBase = 0.3;

// Seconds the pass is expected to take: staging at 150 MB/s, rewrapping
// staged originals at 200 MB/s and container takes at the card's read speed
// (at least 80 MB/s; 120 MB/s when unknown).
double estimateSeconds(const Bytes& b, std::optional<double> insertReadMBs);

// How many takes are rewrapped at once on a machine with `cores` processors.
int groupWidth(int cores);

// The staging copy of a pass.
struct Plan {
    CopyJob job;                            // COPY 1 alone, no double check
    std::map<QString, QString> stagedCopies; // resolved card path -> staged copy
    std::map<QString, QUuid> stagedPartIDs;  // resolved card path -> staged file id
    int spannedTakes = 0;
    int containerTakes = 0;
    double knobBase() const { return job.files.empty() ? 0.0 : stagedKnobBase; }
    QString phaseWord() const { return spannedTakes > 0 ? stagingPhase : rewrappingPhase; }
};

// The sidecar files of a take that travel with its parts; none given: the
// rewrap engine's own (MoviePublish::sidecars).
using SidecarsOf = std::function<QStringList(const LogicalClip& take)>;

// Each spanned take's parts and sidecars, in take order, each card file once
// (links resolved), planned into session/originals/<rel>: rel is the planned
// original, else the path below the card's root, else the file's name.
Plan plan(const std::vector<LogicalClip>& takes, const RewrapEntry::PlannedLookup& lookup,
          const std::optional<QString>& cardRootPath, const EngineDestination& copyOne,
          const RewrapSession& session, const SidecarsOf& sidecarsOf);

// "REWRAP · <n> container take(s) direct from the card[ · staging <m>
// spanned take(s) (<x.x> GB) to COPY 1]".
QString journalLine(const Plan& p, qint64 spannedBytes);

// The deck's side of the start: the room refused, or everything the pass
// goes on with.
struct Refused {
    QString words; // posted amber for 4 s; nothing launched or written
};
struct Started {
    std::unique_ptr<RewrapSession> session;
    Plan staging;
    Bytes figures;
    double etaSeconds = 0; // the knob counts down from it when above 1 s
};

struct StartInputs {
    const std::vector<LogicalClip>& takes;
    const std::vector<BypassNote>& bypassed;
    const CopyJob& job;
    const RewrapEntry::Launch& launch;
    std::optional<double> insertReadMBs;
    SidecarsOf sidecarsOf;
};
// The room test, then the sweep of this machine's ended sessions on COPY 1,
// a new session folder and the staging plan, with the journal lines. When
// no session folder can be made on COPY 1 the job goes as it is
// (RewrapEntry::couldntStartWords), as when the detour cannot begin.
std::variant<Refused, RewrapEntry::CopyAsIs, Started> start(const StartInputs& in, const VolumeFacts& volumes, Journal& journal);

// What the staging copy proved: the staged files that verified, and the
// xxHash64 of each.
struct Outcome {
    std::set<QUuid> clean;
    std::map<QUuid, QString> hashes;
    bool finished = false; // the run ended with its Finished event
};

// Runs the staging job to its end on the engine, handing each progress
// fraction (already scaled to 0…knobBase) to tick at most once per 0.1 s
// (the first always passes). An empty job runs nothing. A stop ends the
// stream; what verified until then still counts.
Outcome run(CopyEngine& engine, const Plan& p, const std::function<void(double knob)>& tick,
            const std::function<std::chrono::steady_clock::time_point()>& now = {});

} // namespace tolvane::app::RewrapStage
