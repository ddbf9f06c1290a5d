#pragma once

#include "copy/CopyJob.h"
#include "copy/SourceCensus.h"
#include "foundation/FileRole.h"
#include "foundation/MediaClip.h"
#include "planner/NameKeySet.h"
#include "foundation/PlanModes.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvane {

class RenamerModel;

// Decides, for every file of a source, where it lands on every drive: a
// mirror of the card or a layout sorted by media type, with folder conflicts
// on the drives resolved. Stateless: every register and map lives for one
// call. Nothing here writes to a drive; the planner only reads the source and
// the drives and writes journal lines.
namespace OffloadPlanner {

// ---- source survey ------------------------------------------------------------

// One surveyed file.
struct SurveyEntry {
    QString url;                   // the file as the walk met it (links not resolved)
    QString rel;                   // its path below the root
    FileRole role = FileRole::other;
    qint64 size = 0;               // bytes; 0 when the size is missing
    std::optional<QDateTime> date; // creation date, else modification date

    bool operator==(const SurveyEntry&) const = default;
};

struct Survey {
    std::vector<SurveyEntry> entries; // Finder order of rel
    SourceCensus census;
};

inline QString imagesOffReason() { return QStringLiteral("stills not included — IMAGES is off"); }
// A hidden file an organized run leaves behind that is not OS clutter: the
// papers name it, since the card may be formatted after the run.
inline QString hiddenFileReason() { return QStringLiteral("hidden file — not part of an organized copy"); }

// Walks root (hidden files included, links never followed) and sorts every
// regular file into the entries or the census's exclusions; items that cannot
// be read land in the census's unreadable list. Never fails.
Survey survey(const QString& root, bool includeImages, bool mirrorMode);
std::vector<SurveyEntry> surveyFiles(const QString& root, bool includeImages, bool mirrorMode);

// The ten names an operating system leaves on a volume.
const QStringList& osClutterNames();
// The name begins with "._" or is one of osClutterNames (exact).
bool isOSClutter(const QString& name);
// Without mirrorMode any hidden component makes a system file; with it only
// OS clutter components do.
bool isSystemFile(const QString& rel, bool mirrorMode);
// Why a walked file stays out of the plan: OS clutter and engine temporaries
// as system files, other hidden files (organized runs only) by their own
// reason, which the papers list; none when it enters the plan.
std::optional<QString> exclusionReason(const QString& rel, QStringView fileName, bool mirrorMode);
// Capture order: whole seconds first (no date after every date), then the
// Finder order of rel.
bool byDateThenName(const SurveyEntry& a, const SurveyEntry& b);

// ---- mirror plan ----------------------------------------------------------------

// The folders of root that no planned file will bring along, deepest only.
QStringList clonePlan(const QString& root, const std::vector<SurveyEntry>& entries, bool mirrorMode);
// The deepest folders below which no file lies, in code-point order.
QStringList emptyFolders(const QStringList& folders, const QStringList& fileRels);

// ---- plan path rules -----------------------------------------------------------

// NFC, lower case: the form every name comparison of a plan uses.
QString normalized(const QString& text);
// The path without its extension, normalised.
QString lowerBase(const QString& rel);

// Names taken within one plan, and the next number to try for each.
struct NameRegister {
    NameKeySet taken;
    // By the number the set gives the name that took a key (0 while none
    // was tried): a card whose folders repeat their names asks for one at
    // nearly every file, and a table by the names' normalised text made a
    // key and looked it up at random each time.
    std::vector<qint64> nextNumber;
};
// name, or name + "_2", "_3" … when taken; the answer is taken.
QString uniqueName(const QString& name, NameRegister& names);
// The same for a path; the number goes before the extension.
QString uniquePath(const QString& rel, NameRegister& paths);

struct SuffixSplit {
    QString stem;
    QString suffix;
    bool operator==(const SuffixSplit&) const = default;
};
// A proxy in a SUB folder (…/Sub/C0001S03.MXF): its main clip's path without
// extension (…/CLIP/C0001) and its ending (S03).
std::optional<SuffixSplit> subProxyKey(const QString& rel);
// Clip metadata with an M ending (Clip/C0001M01.XML -> Clip/C0001, M01).
std::optional<SuffixSplit> metadataSuffixSplit(const QString& rel);
// The ARRI reel folder (A001R1AB) holding a clip of that reel.
std::optional<QString> arriReelFolder(const QString& rel);
// The first component replaced through the map.
QString renameTopFolder(const QString& rel, const std::map<QString, QString>& topFolderMap);
// Camera-original formats whose folder tree is copied whole (lower case).
const QSet<QString>& treeVideoExtensions();
// Raw and camera-original formats that a rewrap must never touch: a take
// with a part of one of these kinds is copied as it is (lower case).
const QSet<QString>& neverRewrapExtensions();
// Every component made usable as one folder or file name: "." and ".." never
// reach a drive, empty components and leading "/" are dropped.
QString safeRelativePath(const QString& rel);

// ---- audio plan ----------------------------------------------------------------

struct AudioPlan {
    std::map<QString, QString> trackDest; // track rel -> take folder + track name
    std::map<QString, QString> dirFolder; // a take's own folder -> its take folder ("…/")
    std::map<QString, QString> looseDest; // loose sound rel -> audio folder + new name

    bool operator==(const AudioPlan&) const = default;
};

AudioPlan audioPlan(const std::vector<SurveyEntry>& entries, const RenamerModel& renamer,
                    const QString& audioFolder, const QHash<QString, QString>& videoNames, qint64 shotCount);
// The naming preview's sound-file names (empty when renaming is off).
QHash<QUuid, QString> plannedAudioNames(const std::vector<MediaClip>& clips, const std::optional<QString>& root,
                                        const RenamerModel& renamer, qint64 shotCount);

// ---- organize plan -------------------------------------------------------------

// "i:" + lowerBase when a still shares the video's lowerBase, else "v:" + rel.
QString shotGroupKey(const SurveyEntry& video, const QSet<QString>& imageBases);

// Plans every entry onto every destination with a volume. Never fails.
CopyJob organize(const std::vector<SurveyEntry>& entries, const RenamerModel* folderModel, bool useSourceName,
                 const std::vector<EngineDestination>& destinations, const RenamerModel& renamer,
                 OffloadMode mode, ImageHandling imageHandling, bool cardFolders, bool xmlBesideClips,
                 const QString& sourceName, const QString& cardFolderSuffix, const QStringList& cloneFolders,
                 const std::optional<std::map<QString, QString>>& topFolderMap);

// ---- destination scan ----------------------------------------------------------

struct ExpectedFile {
    qint64 size = 0;
    std::optional<QString> source;
    bool operator==(const ExpectedFile&) const = default;
};
// Normalised path below the tested folder -> what the plan puts there.
using ExpectedFiles = QHash<QString, ExpectedFile>;

inline constexpr qint64 folderListingCap = 20000;

// Some planned output already holds a different file.
bool meetsOtherFiles(const CopyJob& job);
// The item at url has the planned size and (when both are known) a
// modification time within 2 s of the source's.
bool matchesSource(const QString& url, qint64 size, const std::optional<QString>& source);
// The folder holds nothing but the expected files (papers and temporaries
// left aside). A folder holding more than cap items beyond the expected ones
// is never presumed clean.
bool folderHoldsOnly(const QString& folder, const ExpectedFiles& expected, qint64 cap = folderListingCap);
// The folder the plan delivers into on one destination: the papers root
// (volume + card folder), and below it the mirror folder when every output
// lies in one.
std::optional<QString> deliveryFolder(const CopyJob& job, const QUuid& destinationID);
// A file a plan does not copy that belongs beside a file it does: the movie
// an earlier run made of the take whose first part that file is. Its name in
// that file's folder, and its size there.
struct BesideFile {
    QString name;
    qint64 size = 0;
    bool operator==(const BesideFile&) const = default;
};
// The files that belong beside one planned file; none for most.
using BesideFiles = std::function<std::vector<BesideFile>(const PlannedFile&)>;
// Every destination's delivery folder holds nothing but this plan's files
// and the files beside them.
bool foldersHoldOnlyPlan(const CopyJob& job, const BesideFiles& beside = {});

// ---- plan entry ----------------------------------------------------------------

inline constexpr qint64 attemptLimit = 24;

// The numbered folder of a card moved aside: " · n", on every road.
QString folderSuffix(qint64 attempt);

CopyJob planRoot(const QString& root, const std::vector<EngineDestination>& destinations,
                 const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling, bool includeImages,
                 bool cardFolders);

CopyJob planFiles(const QStringList& files, const std::vector<EngineDestination>& destinations,
                  const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling, bool includeImages,
                  bool keepAsDropped, const QString& sourceName, const RenamerModel* folderModel, bool cardFolders,
                  const QStringList& emptyFolderRels, const std::map<QString, QString>& sourceRels,
                  const QStringList& unreadableDrops);

struct SuffixedJob {
    CopyJob job;
    QString suffix; // empty when the first plan was taken
};
// Plans with the empty suffix, then the numbered ones, until a plan meets no
// other card's files (strict: and its delivery folders hold only its files
// and the files beside them).
SuffixedJob retryFolderSuffix(bool strict, const std::function<CopyJob(const QString& suffix)>& plan,
                              const BesideFiles& beside = {});
// A renamed card's letter: `naming`'s own when the project's folders on the
// plan's drives do not hold it yet, or hold this card's own earlier copies
// (a card come back, a stopped run resumed) and nothing of another card's;
// else the first letter after it they do not hold. Two cards of one project
// under one letter would be delivered under the same names. `plan` plans
// with `naming` as it stands; `naming` is left at the letter returned, and
// `planned` holds the plan made with it. `beside`: the movies an earlier
// run made of the card's takes, which count among its own copies.
QString freeCardLetter(RenamerModel& naming, const std::function<CopyJob()>& plan, CopyJob& planned,
                       const BesideFiles& beside = {});
// The same letter for a card not seen yet, worked out before it is seated:
// `plan` plans the files it is given with `naming` as it stands, and one clip
// stands in for the card, showing where a card's files would land. A card
// not seen has no copies of its own on the drives. `naming` is left at the
// letter returned.
QString freeLetterAhead(RenamerModel& naming, const std::function<CopyJob(const std::vector<SurveyEntry>&)>& plan);
// The first words of the folders beside those a plan names after its card
// label `label` ("A" of "A · Stills"), upper-cased: the labels the project
// already holds on the plan's drives.
QSet<QString> labelsHeld(const CopyJob& job, const QString& label);
// This card's own copies lie at its planned outputs: the first few that
// hold a file of the planned size and date hold its footage, as their prints
// tell (a file of another card may share its name, size and date), or a movie
// an earlier run made of one of its takes (`beside`) lies beside its first
// part with the size that run recorded.
bool meetsOwnFiles(const CopyJob& job, const BesideFiles& beside = {});
// The folder a card's files land in when it took `suffix` because its name
// was taken: the folder that holds the card's own tree as it was on the card
// and whose name ends with the suffix, as the plan names it. None when no
// file lands under its path from the card (a renamed or organised plan).
std::optional<QString> steppedAsideFolder(const CopyJob& job, const QString& suffix);

// ---- top-level clash step -------------------------------------------------------

struct TopStepPlan {
    CopyJob job;
    std::map<QString, QString> renames; // old top-level name -> the name it lands under
};

TopStepPlan planTopSteps(const QStringList& topNames, const std::vector<SurveyEntry>& entries,
                         const RenamerModel* folderModel, const std::vector<EngineDestination>& destinations,
                         const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling,
                         bool cardFolders, const QString& sourceName, const QStringList& cloneFolders);
bool topStepClashes(const CopyJob& job, const QString& topName, const QString& landingName, bool isFile,
                    const std::vector<PlannedFile>& itemFiles);
// "clip 2.mov" for a file with an extension, "A001 2" otherwise.
QString topStepName(const QString& name, qint64 number, bool isFile);
bool topStepNameTaken(const QString& candidate, const QStringList& topNames, const QString& topName,
                      const std::map<QString, QString>& topFolderMap);
std::map<QString, std::vector<PlannedFile>> filesByTopStep(const std::vector<PlannedFile>& files);
std::map<QString, QString> changedTopSteps(const std::map<QString, QString>& topFolderMap);

} // namespace OffloadPlanner
} // namespace tolvane
