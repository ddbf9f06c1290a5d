#pragma once

#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapPassPlan.h"
#include "app/rewrap/RewrapStaging.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/SourceCensus.h"
#include "foundation/SourceCard.h"
#include "planner/OffloadPlanner.h"
#include "rewrap/LogicalClip.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class FileLedger;
}

namespace tolvane::app {
class Journal;
class RunHistory;
}

// Resume and stop of a rewrap pass, headless. Before anything is staged, a
// take whose movie an earlier run delivered to every drive, with the size and
// xxHash64 the card history recorded, is bypassed and its parts are left out
// of the job. After a STOP, the movies that already lie on drives are
// recorded as a stopped run, so that the next pass finds them.
namespace tolvane::app::RewrapResume {

// The relative path a rewrapped output (a file with a lineage) is stored
// under in the card history: its saved-as name, the movie's file name. The
// run records its movies under it and the earlier-delivery check of a later
// rewrap asks for this same path.
QString rewrappedRelPath(const QString& savedAs);

// What a seated source is known by in the card history: the card's
// identity word, its root (links resolved) and its clip files, in clip
// order. Read off the seated card; touches no file.
struct SourceFiles {
    QString cardWord;
    std::optional<QString> root;
    QStringList clips;
    bool operator==(const SourceFiles&) const = default;
};
SourceFiles sourceFilesOf(const std::optional<SourceCard>& card);

// The word the card history keeps a source's rewrapped movies under. A
// card's is its identity word. A folder has none (no volume names it: it
// may lie on any disk, beside other folders, and be copied elsewhere), so
// it is known by the footage its movies are made of: its clips as they lie
// there, each one's path below the source's root (its full path when it
// lies outside), its size and its modification time to the nanosecond,
// folded into "FOLDER-" and their xxHash64, each field kept apart from the
// next whatever a name holds (tabs and line feeds included), so no two
// folders share a word by how their names run together. The same files bring back the
// same word wherever the folder now lies; a clip changed, added or gone
// gives another, and nothing an earlier attempt made of other footage is
// taken for this folder's. Empty when there are no clips or one cannot be
// read. Reads the source: call it away from the deck's thread.
QString sourceWord(const SourceFiles& source);

// The card history's word on one delivered file.
struct Delivered {
    qint64 size = 0;
    QString hash; // xxHash64, 16 lower-case hex digits
    // Recorded by a stopped run, which the run that finds it takes up.
    bool stoppedRun = false;
    bool operator==(const Delivered&) const = default;
};
// The newest verified file of that card at that relative path with an
// xxh64 hash; none when the history holds none (or either word is empty).
using DeliveredLookup = std::function<std::optional<Delivered>(const QString& cardWord, const QString& relPath)>;
// The lookup over a card-history store, or over the run road's port to it.
DeliveredLookup ledgerLookup(FileLedger& ledger);
DeliveredLookup historyLookup(RunHistory& history);

// The relative path the card history keeps a delivered movie under: the
// rows of a run store a rewrapped output by its saved-as name
// (rewrappedRelPath), and the movie of a take is saved as its
// movie name, so the check asks for exactly that path.
QString historyPath(const RewrapEntry::Candidate& c);

// How the movie the card history records for a candidate lies on the
// drives, final path by final path (indices into its finals, which follow
// the job's destinations): where it is, with the recorded size and hash
// (read whole from the drive), and where nothing is at all. Any other file
// at a final path, or one that cannot be read, is a doubt: the movie is not
// proven anywhere then. None when the history records no movie (or no
// hash) or when keepGoing stops the reading.
struct OnDrives {
    Delivered recorded;
    std::vector<int> proven;
    std::vector<int> missing;
};
std::optional<OnDrives> onDrives(const RewrapEntry::Candidate& c, const QString& cardWord, const DeliveredLookup& lookup,
                                 const std::function<bool()>& keepGoing = {});

// The movie is on every final path with the recorded size and hash (each
// read whole from the drive). keepGoing false stops the reading: not proven.
bool isReproven(const RewrapEntry::Candidate& c, const QString& cardWord, const DeliveredLookup& lookup,
                const std::function<bool()>& keepGoing = {});

// Copies the proven movie at the candidate's final `from` to its finals
// `to`, each read back and proven against the recorded hash; true when
// every copy verified. A movie the first attempt left on some drives only
// reaches the others this way: its bytes are never made again.
using LandCopies = std::function<bool(const RewrapEntry::Candidate& c, int from, const std::vector<int>& to,
                                      const Delivered& recorded)>;

// The movies an earlier run of this card delivered for these takes, as a
// plan's folder test counts them among its own: beside each take's first
// part, under the name its movie is delivered under, with the size the card
// history recorded. `cardWord` is the source's word (sourceWord, a
// folder's too). None without one; a movie the history does not know is no
// file of this card's.
OffloadPlanner::BesideFiles deliveredMovies(const std::vector<LogicalClip>& takes, const QString& cardWord,
                                            const DeliveredLookup& lookup);
// The same for every take of a seated source's clips, under the source's
// word. Reads the source: call it away from the deck's thread.
OffloadPlanner::BesideFiles deliveredMoviesOf(const SourceFiles& source, const DeliveredLookup& lookup);

struct EarlierDelivery {
    std::set<int> bypassedTakes;
    std::set<QUuid> bypassedParts;
    std::vector<RewrapStage::BypassNote> notes; // one per part of a bypassed take, in order
    std::vector<LogicalClip> remaining;           // the takes still to rewrap, in order
    bool cancelled = false;                       // the detour ends: rewrapActive false, knob reset
    // The bypassed takes' movies, which the job carries in place of their
    // parts: read back on every drive, they are on the run's papers with
    // the chapters they were made of. When every file of the job belongs
    // to bypassed takes, no parts are noted as left out besides.
    std::vector<KeptMovie> kept;
};

// The check over the candidates, `cardWord` the source's word (sourceWord;
// none without one), journalling
// "REWRAP RESUME · <movie> already delivered — re-proven on <n> drive(s),
// bypassed" for each take it bypasses: a take whose movie is proven on
// every drive, or proven on some and landed from there on the drives where
// nothing was (with `land`). The job carries those takes' movies
// themselves (`kept`), none of them rewrapped, so a job whose every file
// would be bypassed is never emptied. cancelled is asked before each
// candidate and while a movie is read.
EarlierDelivery checkEarlierDelivery(const std::vector<RewrapEntry::Candidate>& candidates, const QString& cardWord,
                                     const std::vector<LogicalClip>& takes, const CopyJob& job,
                                     const DeliveredLookup& lookup, Journal& journal,
                                     const std::function<bool()>& cancelled = {}, const LandCopies& land = {});

// The census line of a bypassed part: "already delivered as <mov> —
// re-proven on every drive (resume)".
SourceCensus::Excluded resumeExclusion(const RewrapStage::BypassNote& note);

// What a stopped pass leaves on the drives, as the pass kept it.
struct StopInputs {
    const std::vector<LogicalClip>& takes;
    const RewrapEntry::PlannedLookup& plan;
    const CopyJob& job;             // the job GO planned
    QUuid copyOneID;
    std::map<int, QString> outputs;      // take index -> checked movie
    std::map<int, QString> outputHashes; // take index -> the movie's xxHash64
    std::map<int, QString> checks;       // take index -> how the movie was proven
    std::map<int, bool> landed;          // take index -> landed cleanly on the other drives
    std::map<int, std::set<QUuid>> landedOn; // take index -> the drives its landing verified it on
    std::map<QString, QUuid> stagedPartIDs; // resolved card path -> staged file id
    std::map<QUuid, QString> stagedHashes;  // staged file id -> the original's xxHash64
};

// The stopped run to record: one movie file per checked take that lies on
// drives (every drive when it landed cleanly; else the drives its landing
// verified it on, and COPY 1 for a container take, whose movie was
// published there), with one verified result per drive. Each movie keeps
// its lineage, so the card history stores it under the same path a finished
// run does and the next pass can find it.
struct StopRecord {
    CopyJob job;
    std::vector<EngineFileResult> results;
};
StopRecord stopRecord(const StopInputs& in);

// "REWRAP STOPPED while staging/rewrapping — <n> rewrap(s) already on the
// drives, recorded"; record the run only when n > 0.
QString stopLine(const StopRecord& record);
// The deck's word for the same stop: "UNWRAP STOPPED — NOTHING WAS COPIED",
// or "UNWRAP STOPPED · <n> MOVIE(S) ON THE DRIVES" for what it recorded.
QString stoppedNotice(const StopRecord& record);

// The final paths of every verified copy of a job (a landed name taken
// into account): what a session clean-up must keep whatever happens.
QStringList verifiedCopies(const CopyJob& job, const std::vector<EngineFileResult>& results);

} // namespace tolvane::app::RewrapResume
