#pragma once
#include "app/base/Ports.h"
#include "app/base/Observed.h"
#include "app/base/RunPorts.h"
#include "clipcheck/ScreeningFacts.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "devices/DriveCheck.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {
class OwedPaperFiling;
}

namespace tolvane::app {

// A finished run's results, shared rather than copied: a big card's are tens
// of thousands of files, and the deck reads the very results the finish's
// workers hold instead of a copy of its own. Reads like an optional.
class SharedJobResult {
public:
    SharedJobResult() = default;
    SharedJobResult(std::nullopt_t) {}
    SharedJobResult(JobResult result) : result_(std::make_shared<const JobResult>(std::move(result))) {}
    explicit SharedJobResult(std::shared_ptr<const JobResult> result) : result_(std::move(result)) {}

    bool has_value() const { return result_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const JobResult& operator*() const { return *result_; }
    const JobResult* operator->() const { return result_.get(); }
    bool operator==(const SharedJobResult& other) const
    {
        if (result_ == other.result_)
            return true;
        return result_ && other.result_ && *result_ == *other.result_;
    }

private:
    std::shared_ptr<const JobResult> result_;
};

// The process-wide generation and in-flight count of live-manifest rewrites.
// A new run's manifests and every finish raise the generation, so a rewrite
// started for earlier manifests stops before its next file.
class ManifestRewriteGate {
public:
    static ManifestRewriteGate& shared();
    qint64 raise();
    qint64 generation() const;
    qint64 inFlight() const;
    // One more rewrite in flight and the generation it works for; none while
    // another rewrite is still in flight.
    std::optional<qint64> enter();
    void leave();
    // Held for a whole rewrite, so two rewrites never write at once.
    std::mutex& writeLock() { return writeLock_; }

private:
    mutable std::mutex lock_;
    qint64 generation_ = 0;
    qint64 inFlight_ = 0;
    std::mutex writeLock_;
};

// The model of the run on the deck: the job and its lookups, how far each
// file got on each drive, the live manifests' states, the live speed and,
// once the job ended, its result, verdict and papers. One per deck, cleared
// and refilled run after run; deck thread only.
class RunSession {
public:
    // owedFiling: the filing of owed papers, told which record a live run
    // holds so that it never files the papers of a run still writing them;
    // none on a deck that files no owed papers.
    RunSession(Clock& clock, Background& background, OwedPaperFiling* owedFiling = nullptr);

    // ---- the job -----------------------------------------------------------
    const std::optional<CopyJob>& job() const { return job_.get(); }
    // Also sets totalBytes and fileByID.
    void setJob(std::optional<CopyJob> job);

    // The plan's files by their source path, tidied and as spelled, for the
    // readers of the marks.
    struct PathIndex {
        QHash<QUuid, std::pair<QString, QString>> pathsOf; // tidied, as spelled
        QHash<QString, std::vector<QUuid>> byClean;
        QHash<QString, std::vector<QUuid>> byRaw;
    };
    // A job with its lookups already made: reading a big card's plan takes
    // longer than a frame, so a launch has them made by the worker that holds
    // the job, and the deck only takes them over.
    struct PreparedJob {
        CopyJob job;
        qint64 totalBytes = 0;
        std::map<QUuid, PlannedFile> fileByID;
        PathIndex paths;
        std::shared_ptr<const CopyJob> shared; // the job again, for the finish's workers
    };
    static PreparedJob prepare(const CopyJob& job);
    void setJob(PreparedJob prepared);
    // The job as the finish's workers hold it, unchanged while they read it:
    // the launch's own copy, or one made now.
    std::shared_ptr<const CopyJob> sharedJob() const;
    Observed<qint64> totalBytes;
    Observed<std::map<QUuid, PlannedFile>> fileByID;
    Observed<std::optional<QUuid>> jobCardID;

    // ---- the end -------------------------------------------------------------
    Observed<SharedJobResult> result;
    Observed<std::optional<RunVerdict>> verdict;
    Observed<QUuid> finishToken{QUuid::createUuid()};
    Observed<std::vector<QString>> receiptURLs;
    Observed<std::vector<QString>> mhlURLs;
    Observed<std::optional<QString>> reportURL;
    Observed<bool> lastDoubleChecked;
    // The papers of the finished run are on the drives (or failed there).
    Observed<bool> papersFiled;
    Observed<std::optional<QDateTime>> startedAt;
    Observed<std::optional<QDateTime>> finishedAt;
    // The clip check of the finished run: its report once it has ended, and
    // (clips done, clips to do) while it runs.
    Observed<std::optional<ScreeningReport>> screening;
    Observed<std::optional<std::pair<qint64, qint64>>> scanwiseProgress;
    // Where a person finds that check's findings: on the run's papers when
    // they carry it, else in the journal and the Memora.
    Observed<ScreeningFacts::FindingsIn> screeningFindingsIn{ScreeningFacts::FindingsIn::papers};

    // ---- live manifests ----------------------------------------------------
    Observed<std::vector<QString>> manifestURLs;
    Observed<std::vector<ManifestWriter::Plan>> manifestPlan;
    Observed<QHash<QString, QString>> manifestStates;
    Observed<QHash<QString, QDateTime>> verifiedAt;
    Observed<QDateTime> manifestRewriteAt;

    // ---- per file and per lane ----------------------------------------------
    Observed<std::set<QUuid>> verifiedFileIDs;
    Observed<std::vector<EngineFileResult>> liveResults;
    Observed<std::map<QUuid, QString>> verifiedHashByFile;
    Observed<std::vector<QUuid>> checkpointPending;
    Observed<QDateTime> checkpointAt;
    Observed<std::map<QUuid, qint64>> verifiedDrives;
    Observed<std::set<QUuid>> flaggedFileIDs;
    // The planned parts of the takes the rewrap refused: delivered as the
    // originals, verified, yet they are why the card is held.
    Observed<std::set<QUuid>> refusedFileIDs;
    Observed<std::map<QUuid, qint64>> laneVerified;
    Observed<std::map<QUuid, qint64>> laneWritten;
    Observed<std::set<QUuid>> laneFull;
    // The run's standing notice (a destination that went full): the deck
    // says it while no glass notice is up, for as long as this run stands.
    Observed<std::optional<QString>> standingNotice;
    Observed<std::set<QUuid>> laneFlagged;
    Observed<std::set<QUuid>> copiedFileIDs;
    Observed<bool> onePhysicalDrive;

    // ---- live speed ----------------------------------------------------------
    Observed<qint64> liveMBs;
    Observed<std::optional<qint64>> speedLo;
    Observed<std::optional<qint64>> speedHi;
    struct SpeedSample {
        double fraction = 0;
        QDateTime at;
    };
    // The last progress the live speed was worked out from.
    const std::optional<SpeedSample>& lastSpeedSample() const { return lastSpeedSample_; }

    // ---- the run's own facts ------------------------------------------------
    // Each is read here and changes only through a verb below, whichever
    // station or intake tells it.
    // Why the run was stopped, as the card road tells it; none: by the user.
    const std::optional<QString>& stopCause() const { return stopCause_; }
    // STOP may let the engine finish what has landed (a local engine) rather
    // than erase it; a soft stop has been asked of the run going now.
    bool stopKeepsLanded() const { return stopKeepsLanded_; }
    bool stopRequested() const { return stopRequested_; }
    // When the copy's half of the knob's sweep was passed (the read-back began).
    const std::optional<QDateTime>& copyPhaseEndedAt() const { return copyPhaseEndedAt_; }
    // The copy's share of the knob's sweep, the read-back taking the rest.
    const double& copyFrac() const { return copyFrac_; }
    // The count of runs launched: an answer for an earlier run is let go.
    qint64 generation() const { return generation_; }
    // The knob reached done; the banner waits for the papers.
    const bool& awaitingReportBanner() const { return awaitingReportBanner_; }
    // While set, a run's progress p shows on the knob as floor + p x (1 - floor).
    const std::optional<double>& rewrapProgressFloor() const { return rewrapProgressFloor_; }
    // The card's format check had not finished when the copy did.
    bool sentryUnfinished() const { return sentryUnfinished_; }
    // The owed-paper record of the run going now or finishing: claimed at
    // launch and let go of once the finish has saved, rewritten or removed
    // it. Null when no run holds one.
    QUuid liveOwedID() const { return liveOwedID_; }
    // The volume each destination of the run going now was on at launch, by
    // destination id, as its seat read it before anything was copied; a
    // drive pulled before the finish is owed its papers on that volume, never
    // on whatever mount holds its path by then.
    const std::map<QUuid, DriveCheck::SeatedVolume>& launchVolumes() const { return launchVolumes_; }
    // The suffix the card's folder took on the drives because its name was
    // taken, and the folder it lands in with it, as the plan names it (empty
    // when the plan does not tell); set together and cleared together.
    const QString& folderSteppedAside() const { return folderSteppedAside_; }
    const QString& folderLandsAs() const { return folderLandsAs_; }
    // What the deck keeps of the finished run once its card has gone: the
    // card's name, and whether the run copied the card as it stands.
    const QString& doneCardName() const { return doneCardName_; }
    const bool& doneRunWasCopyClone() const { return doneRunWasCopyClone_; }

    // ---- the verbs that change them ------------------------------------------
    // A launch shares the knob's sweep: the copy takes copyFrac of it, the
    // read-back the rest.
    void shareSweep(double copyFrac);
    // A launched job's stream becomes the run's: no stop is asked or caused
    // yet and the format check is not late; keepsLanded: STOP lets the
    // engine finish what has landed.
    void launched(bool keepsLanded);
    // One more run launched; its count (generation) is returned.
    qint64 countLaunch();
    // The volumes the launched job's drives were seated on, by destination id.
    void launchedOn(std::map<QUuid, DriveCheck::SeatedVolume> volumes);
    // The copy's half of the sweep was passed now.
    void copyPhaseEnded(const QDateTime& at);
    // The run's copy finished before the card's format check did.
    void formatCheckLate();
    // The knob shows the run's progress above this floor (none: from zero).
    void rewrapFloor(std::optional<double> floor);
    // The card's folder took this suffix on the drives (the plan tells the
    // folder it lands in), or takes none.
    void steppedAside(const CopyJob& job, const QString& suffix);
    void notSteppedAside();
    // The card road stops the run, and says why.
    void stopCausedBy(const QString& cause);
    // STOP asks the run to finish what has landed and end.
    void softStopAsked();
    // The run's stream has ended: a stop has nothing left to keep.
    void streamEnded();
    // The knob reached done and the banner waits for the papers, or it
    // waits no more.
    void bannerAwaited(bool awaited);
    // The finish settled a run: the deck keeps its card's name (cardName;
    // none keeps the name it has) and whether it copied the card as it stands.
    void doneRun(const std::optional<QString>& cardName, bool copyClone);
    // The card left the deck after its run: its name stays as the run's.
    void cardLeft(const QString& name);
    // The settled run was counted: the next settle counts a card again.
    void cloneSettled();
    // A card seated again: no finished run's card stands on the deck.
    void forgetDoneCard();

    // ---- the owed-paper record -------------------------------------------------
    // The run going now takes a record of its own (liveOwedID), claimed from
    // the owed-paper filing until the finish has saved, rewritten or removed it.
    void claimOwedPapers();
    // Lets go of a record claimed here; the live one is the run's no more. By
    // value: the id asked to be let go of is often the live one this clears
    // first.
    void releaseOwedPapers(QUuid id);

    // ---- starting over -------------------------------------------------------
    // What a fresh start clears, written once for every road that starts over.
    enum class Scope {
        // A job launches: every count, set, pending checkpoint, speed and
        // paper of the run before goes, so a stopped run is never recorded
        // with another card's results; the job is set next.
        launch,
        // The deck shows no run: the job, its results, marks, clip check and
        // the folder it stepped aside to go; the finished run's card name stays.
        run,
        // As run, and the finished run's card name goes too: the card is off.
        card,
    };
    void startOver(Scope scope);
    void clearSpeed();
    // The files verified on every drive and not flagged. Kept up to date as
    // results land, so a refresh never reads every file for it.
    qint64 verifiedCount() const;
    // The files of the job whose every copy its manifests' states tell as
    // proven: this run's proofs and those of the stopped job it took up that
    // still stand. Counted again only after a change of either.
    qint64 provenOfJob() const;

    // Where a reader of the files' marks (verified, flagged) stands.
    struct MarkCursor {
        unsigned long long epoch = ~0ULL;
        unsigned long long filesVersion = ~0ULL;
        size_t at = 0;
    };
    // The files whose verified or flagged state changed since the cursor
    // last moved, appended to `changed` (a file may come more than once).
    // False when they cannot be told (a new plan, or the sets were replaced
    // rather than grown by results): the reader reads every file once, and
    // the cursor stands at the present.
    bool markChangesSince(MarkCursor& cursor, std::vector<QUuid>& changed) const;
    // The plan's files by path: made once per plan (a big card's plan takes
    // a while to read), however many read it.
    const PathIndex& pathIndex() const;
    // A short cause for headlines: the one reason of the files that did not
    // verify (up to " — "), "See report" for several, "" for none.
    QString failureCause(bool runFailed) const;

    // ---- recording during the run -----------------------------------------
    void noteProgress(double fraction);
    // Work on a file (copying) on every drive's line in the live manifests,
    // and on one drive's line (landed, its proof still to come): a line
    // already proven keeps its proof until a result of its own replaces it.
    void stampFileState(const QUuid& fileID, const QString& state);
    void stampWork(const QString& key, const QString& state);
    // One file's line on one drive in the live manifests.
    void stampManifestState(const QString& key, const QString& state);
    void rewriteManifestsIfDue();
    void recordResult(const EngineFileResult& result);
    void applyFileResult(const EngineFileResult& result);
    // A file a pull cut off: its result came after the card road stopped the
    // run ("Stopped", or another leftover of the stop). Flagged on the deck,
    // as a drive left behind flags what it never got, so the list and the
    // header count every file the pull kept from verifying; it is no result
    // of its own for the run's records.
    void markCutOff(const EngineFileResult& result);

    // The worker of a rewrite: writes each plan unless the gate's generation
    // moved on, then leaves the gate. Touches no session field.
    static void rewriteManifests(const std::vector<ManifestWriter::Plan>& plans, qint64 generation,
                                 const QHash<QString, QString>& states);

    static QDateTime distantPast();

private:
    // The log of marked files holds only while the sets are what the results
    // made them; any other change starts it again and counts every file once.
    void followMarks() const;
    // The file flagged, its verified count taken back if it was verified.
    void flagFile(const QUuid& fileID);
    void reserveResultsFor(const CopyJob& job);

    Clock& clock_;
    std::optional<SpeedSample> lastSpeedSample_;
    std::optional<QString> stopCause_;
    bool stopKeepsLanded_ = false;
    bool stopRequested_ = false;
    std::optional<QDateTime> copyPhaseEndedAt_;
    double copyFrac_ = 0.5;
    qint64 generation_ = 0;
    bool awaitingReportBanner_ = false;
    std::optional<double> rewrapProgressFloor_;
    bool sentryUnfinished_ = false;
    QUuid liveOwedID_;
    std::map<QUuid, DriveCheck::SeatedVolume> launchVolumes_;
    QString folderSteppedAside_;
    QString folderLandsAs_;
    QString doneCardName_;
    bool doneRunWasCopyClone_ = false;
    OwedPaperFiling* owedFiling_ = nullptr;
    // The owed-paper records claimed from the filing and not yet let go of;
    // the run's own is liveOwedID_.
    std::set<QUuid> claimedOwed_;
    mutable unsigned long long markEpoch_ = 0;
    mutable unsigned long long markVerifiedVersion_ = ~0ULL;
    mutable unsigned long long markFlaggedVersion_ = ~0ULL;
    mutable std::vector<QUuid> markLog_;
    mutable qint64 verifiedCount_ = 0;
    mutable std::pair<unsigned long long, unsigned long long> provenVersions_{~0ULL, ~0ULL};
    mutable qint64 provenCount_ = 0;
    mutable PathIndex pathIndex_;
    // The live manifests' plans as the rewrites read them: copied once per
    // plan, not once per rewrite.
    std::shared_ptr<const std::vector<ManifestWriter::Plan>> rewritePlans_;
    // The rewrites keep their own table of the files' states, brought up to
    // date from the stamps made since the last rewrite. Were the deck's own
    // table handed to a rewrite, the deck's next stamp would copy all of it
    // (a line per file and drive) while the rewrite still held it.
    struct RewriteStates {
        std::mutex lock; // over `whole` and `stamped`, held for one push or a swap
        std::optional<QHash<QString, QString>> whole; // the table to start from
        std::vector<std::pair<QString, QString>> stamped;
        QHash<QString, QString> states; // the rewrite's own, one rewrite at a time
    };
    void followStates();
    std::shared_ptr<RewriteStates> rewriteStates_;
    // manifestStates' version when the stamps last followed it; any other
    // change (a new run's empty table) starts the rewrites' table again.
    unsigned long long statesFollowed_ = ~0ULL;
    unsigned long long rewritePlansVersion_ = ~0ULL;
    mutable unsigned long long pathIndexVersion_ = ~0ULL;
    Background& background_;
    Observed<std::optional<CopyJob>> job_;
    mutable std::shared_ptr<const CopyJob> sharedJob_;
    mutable unsigned long long sharedJobVersion_ = ~0ULL;
};

} // namespace tolvane::app
