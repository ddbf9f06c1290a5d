#pragma once
#include "app/run/GoKnob.h"
#include "app/base/RunPorts.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "papers/RunVerdictWords.h"
#include "foundation/DestinationDrive.h"
#include "foundation/HashKind.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class RenamerModel;
class UserDefaults;
struct DestinationRecall;
// Declared here only: the card-kind header clashes with the planner's, which
// the live models bring in.
enum class CardKind;
} // namespace tolvane

namespace tolvane::app::well {
struct JoinedTakes;
}

namespace tolvane::app {
class DeckRoot;
class SeatedDriveReview;
class RootView;
struct DeckViewState;
} // namespace tolvane::app

// Everything the deck's words read, copied out of the live models once per
// rebuild. Plain values only: every word of the deck is a pure function of
// one snapshot, so a table of snapshots is a table of what the deck says.
namespace tolvane::app::deck {

struct Count {
    qint64 done = 0;
    qint64 total = 0;
    bool operator==(const Count&) const = default;
};

// The card on the deck, without its file lists.
struct CardFacts {
    QUuid id;
    std::optional<QString> cardID;
    QString name;
    QStringList identity; // words naming the medium ("64 GB card" …); the first is shown
    QString folderName;
    bool isCameraMedia = true;
    qint64 clipCount = 0;
    // Every still on the card: the card lists only its first stills, and a
    // count of the list would fall short on a card of many photographs.
    qint64 imageCount = 0;
    double clipsGB = 0; // the clips' sizes, 10^9 bytes
    double imageGB = 0;
    double audioGB = 0;
    double otherGB = 0;
    bool operator==(const CardFacts&) const = default;
};

// One file of the finished run that did not verify on one destination.
struct UnverifiedFile {
    QUuid fileID;
    QUuid destinationID;
    FileStatus status = FileStatus::flagged;
    QString reason;
    bool operator==(const UnverifiedFile&) const = default;
};

// What the drives' papers say about the card (card intake's recall).
struct RecallFacts {
    QString cardToken;
    qint64 total = 0;
    qint64 missing = 0;
    qint64 contentMatched = 0;
    qint64 cardCount = 0;
    qint64 hashChecked = 0;
    bool hashMismatch = false;
    bool allDrives = true;
    bool driveRead = false;
    bool operator==(const RecallFacts&) const = default;
};

// An interrupted job of this card found on a seated drive.
struct InterruptedJob {
    qint64 present = 0;
    qint64 total = 0;
    QString drive;
    QString lane; // the drive's folder where the job was found
    qint64 presentBytes = 0;
    bool operator==(const InterruptedJob&) const = default;
};

// The speed shown last on the deck.
struct SpeedNoteFacts {
    QString who; // "CARD" or "DRIVE"
    qint64 mbs = 0;
    std::optional<QString> key;
    std::optional<QUuid> driveID;
    bool operator==(const SpeedNoteFacts&) const = default;
};

// A clip check under way, of this run's card or another one.
struct ScanwiseFacts {
    qint64 count = 0;
    std::optional<Count> progress;
    bool waiting = false;
    bool isDeep = false;
    std::optional<QDateTime> finishAt;
    QString cardName;
    bool operator==(const ScanwiseFacts&) const = default;
};

enum class ProveTone { good, evidence, note };
struct ProveFacts {
    std::optional<QString> progressLine;
    std::optional<std::pair<QString, ProveTone>> verdict;
    bool operator==(const ProveFacts&) const = default;
};

struct CloseOutReadout {
    QString text;
    bool ready = false;
    bool operator==(const CloseOutReadout&) const = default;
};

struct RewrapStory {
    qint64 originals = 0;
    qint64 clips = 0;
    bool operator==(const RewrapStory&) const = default;
};

struct DeckSnapshot {
    QDateTime now;

    // ---- the GO knob -------------------------------------------------------
    GoState goState = GoState::rest;
    double progress = 0;
    QString phaseWord;
    bool rewrapActive = false; // the knob runs the rewrap pass before the copy

    // ---- card and drives -----------------------------------------------------
    std::optional<CardFacts> card;
    std::array<std::optional<DestinationDrive>, 3> copies;
    std::optional<CardKind> cardKind;
    QString cardKindWord; // the run road's word for the card's kind, as the header shows it
    // The naming's own words for the card's kind and role (the renamer's),
    // and on an empty deck the preset picked for the next card.
    QString namingKindWord;
    QString namingRoleWord;
    std::optional<QString> presetKind;
    QString presetWord;
    bool scanning = false;
    // The card's format check found files of a format it does not know.
    bool unknownFormat = false;
    // What the card's profile says it is and what GO will do with it
    // ("SONY XDCAM", "cinema", "SONY XDCAM · 3 CLIPS → UNWRAP + 12 PHOTOS");
    // empty while no card with content is profiled.
    QString cardTypeLabel;
    QString cardEmblem;
    QString cardActionHeadline;
    // The drives still owed their papers, by their names on the deck.
    std::vector<QString> papersOwedTo;
    bool cardWrappableVideo = false;

    // ---- the run session ---------------------------------------------------------
    bool jobPresent = false;
    std::vector<QUuid> jobDestinations;       // in run order
    qint64 jobFileCount = 0;
    std::optional<HashKind> jobDeliveryHash;
    qint64 totalBytes = 0;                    // the planned bytes of the run
    std::map<QUuid, qint64> unverifiedSizes;  // planned size of every file in `unverified`
    bool resultPresent = false;
    bool resultClean = false;                 // every file verified on every drive, source stable
    qint64 resultDestinationCount = 0;        // the drives the finished run went to
    std::vector<UnverifiedFile> unverified;   // the result's files that did not verify
    // The takes the rewrap refused, delivered as their originals, when they
    // alone hold the card (JobResult::refusedTakesHolding).
    qint64 refusedTakes = 0;
    qint64 verifiedCount = 0;                 // files verified on every drive they went to
    // Of a job at rest: its files proven on every drive, with the proofs of
    // a stopped job it took up that still stand.
    qint64 jobProvenCount = 0;
    qint64 copiedCount = 0;                   // files the engine has taken up for copying so far
    std::optional<RunVerdict> verdict;
    bool verdictPending = false;
    bool lastDoubleChecked = false;
    qint64 flaggedCount = 0;                  // files the run flagged
    bool flaggedAny() const { return flaggedCount > 0; }
    std::optional<QDateTime> finishedAt;
    qint64 liveMBs = 0;
    bool onePhysicalDrive = false;
    std::map<QUuid, qint64> laneWritten;
    std::map<QUuid, qint64> laneVerified;
    std::set<QUuid> laneFull;
    std::set<QUuid> laneFlagged;
    std::set<QUuid> laneThroughDriver;        // drives whose copies were read back through their software
    bool checkedThroughDriver() const { return !laneThroughDriver.empty(); }
    // The refused takes that alone hold the card, and the word that keeps
    // the source: a camera card, or a folder's originals.
    RunVerdictWords::Refused refused() const { return {refusedTakes, !card || card->isCameraMedia}; }
    std::optional<Count> scanwiseProgress;    // this run's clip check
    bool startsFresh = true;                  // no result and no unfinished job of this card
    QString failureCause;
    // The run's report (or the receipt standing for it) lies on a drive.
    bool reportFiled = false;
    double runCopyFrac = 0.5;

    // ---- notices -----------------------------------------------------------------
    std::optional<QString> glassNotice;
    Tone glassNoticeTone = Tone::amber();
    std::optional<QString> stateNotice;

    // ---- AUTO ------------------------------------------------------------------------
    bool autoOn = false;
    bool autoChain = false;
    bool autoStartPending = false;
    std::set<QString> copiedCardIDs;

    // ---- recall and the Memora -----------------------------------------------------
    std::optional<CloseOutReadout> closeOutReadout;
    std::optional<QUuid> syncSourceID;
    QString cardHistoryKey;
    std::optional<QString> cardHistoryLine;
    bool cardHistoryAlarm = false;
    std::optional<RewrapStory> cardRewrapStory;
    std::optional<Count> destDeepProgress;
    std::optional<qint64> destSampleCount;
    bool destReviewing = false;
    std::optional<RecallFacts> destRecall;
    std::optional<Count> ledgerMatch; // done = files the card history knows
    std::map<QString, QString> topsSteppedAside;
    QString folderSteppedAside;
    QString folderLandsAs; // the folder the card lands in with that suffix; empty when not known
    std::optional<InterruptedJob> interruptedJob; // found on a drive, seated or not

    // ---- switches ------------------------------------------------------------------------
    bool unwrapOn = false;
    bool unwrapComing = false; // UNWRAP set on an empty deck for the cards to come
    std::optional<std::vector<double>> unwrapTakesGB;
    // The card's takes as UNWRAP joins them; none before they are joined.
    std::shared_ptr<const well::JoinedTakes> unwrapTakes;
    bool renameOn = false;
    QString client;
    QString project;
    bool awaitingReportBanner = false;
    bool scanwiseOn = false;
    bool doubleCheckSource = false;
    bool reportingOn = true;
    qint64 launchCount = 0;
    qint64 cardsCopied = 0;
    bool screenshotMode = false;

    // ---- speeds ---------------------------------------------------------------------------
    std::optional<double> insertReadMBs;
    bool insertReadBenching = false;
    std::optional<SpeedNoteFacts> speedNote;
    std::optional<QDateTime> speedHoldUntil;
    // The remembered band of the speed note's key (the speed history's range).
    std::optional<std::pair<qint64, qint64>> speedNoteBand;

    // ---- other cards' clip checks and prove passes ---------------------------------------
    ScanwiseFacts scanwise;
    ProveFacts prove;

    // The drives of the three slots in slot order, empty slots left out.
    std::vector<DestinationDrive> seatedCopies() const;
    // The interrupted job while its drive is seated.
    std::optional<InterruptedJob> seatedInterruptedJob() const;
    // The seated drive that holds the interrupted job.
    bool holdsInterruptedJob(const std::optional<DestinationDrive>& drive) const;
    // The number of files of the run: the job's once there is one, else the card's.
    qint64 totalFiles() const;
    // True while the knob is at rest or armed.
    bool idle() const { return goState == GoState::rest || goState == GoState::armed; }
    // False when the knob is in error; with a result, exactly when it is clean.
    bool runSafe() const;
};

// The deck's fields the live models do not hold (yet): the deck assembly
// fills what it knows and leaves the rest at its defaults.
struct DeckExtras {
    std::optional<CardKind> cardKind;
    std::optional<CloseOutReadout> closeOutReadout;
    std::optional<QUuid> syncSourceID;
    std::optional<RewrapStory> cardRewrapStory;
    std::optional<RecallFacts> destRecall;
    std::optional<Count> ledgerMatch;
    std::optional<std::vector<double>> unwrapTakesGB;
    std::optional<SpeedNoteFacts> speedNote;
    std::optional<QDateTime> speedHoldUntil;
    std::optional<std::pair<qint64, qint64>> speedNoteBand;
    std::optional<Count> destDeepProgressCount;
    qint64 launchCount = 0;
    qint64 cardsCopied = 0;
    bool screenshotMode = false;
    bool scanwiseOn = false;
    bool doubleCheckSource = false;
    bool reportingOn = true;
    std::optional<QString> glassNotice;
    Tone glassNoticeTone = Tone::amber();
    ScanwiseFacts scanwise;
    ProveFacts prove;
};

// Builds the snapshot from the live models. now is the deck's clock.
DeckSnapshot snapshotOf(const RootView& root, const DeckViewState& view, const RenamerModel& renamer,
                        const QDateTime& now, const DeckExtras& extras = {});

// What card intake's recall of a drive says, as the words read it.
RecallFacts recallFactsOf(const DestinationRecall& recall);
// The Memora check of the seated drives: its recall, sample count and
// review flag replace the snapshot's.
void applyReview(DeckSnapshot& s, const SeatedDriveReview& review);

// The card type's word, "Camera" … "Card", and back; empty and none for no type.
QString cardKindText(const std::optional<CardKind>& kind);
std::optional<CardKind> cardKindFromText(const QString& word);

// The card facts of a scanned source.
CardFacts cardFactsOf(const SourceCard& card);

} // namespace tolvane::app::deck
