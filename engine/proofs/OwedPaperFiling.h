#pragma once

#include "proofs/PendingPaper.h"
#include "foundation/SeatedDrive.h"
#include "proofs/ScanwiseActivity.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class CardWatcher;
class VolumeFactsReader;

// What a writer filed: how many PDFs, the drives (by their destination
// root) on which every paper asked for was filed, and what each drive of
// the call is still owed of what was asked of it.
struct PaperOutcome {
    qint64 pdfs = 0;
    std::set<QString> filedOn;
    std::map<QString, ReportPapers> stillOwed;
};

// Files the papers and clip checks that finished runs left owed, when all of
// their drives are back, one record at a time, oldest first. A drive is back
// only when it is mounted where it was and is the same volume (its UUID, or
// its device when it has none). A record whose run is still alive is never
// touched here. A drive that did not receive its papers keeps them owed:
// the record is rewritten with only those drives, and deleted only when
// every drive has its papers. Papers filed here describe the drives as they
// are when filed: the delivered tree of each drive that is back is read
// again first, the clip check reads the copies on the drives being filed
// (a check made while one of them was away is made again), and a drive
// that missed its run's hash lists gets them. A drive mounted again at
// another folder is found there by its UUID, and is taken as back only
// when the volume at its new folder is that drive.
class OwedPaperFiling {
public:
    struct Ports {
        // The run's papers on these drives (reports switch, safe copy, an
        // optional check report to print inside), each drive named in
        // owedOn given only the papers it is still owed.
        std::function<PaperOutcome(const ReportData&, const std::vector<SeatedDrive>& vols, bool enabled,
                                   bool safeCopy, const std::optional<ScreeningReport>& check,
                                   const std::map<QString, ReportPapers>& owedOn)>
            writeReports;
        // The open check (never every frame) of the media files.
        std::function<ScreeningReport(const std::vector<ReportFile>& files)> runCheck;
        // The check's findings into the card history.
        std::function<void(const ScreeningReport&, const QString& jobID)> recordFindings;
        // The stand-alone Clip Report on these drives; by default the Clip
        // Report paper of this module in the look in force.
        std::function<PaperOutcome(const ReportData&, const ScreeningReport&, bool decode,
                                   const std::vector<SeatedDrive>& vols)>
            fileClipReports;
        // Whether the drive is mounted again as the same volume; the
        // default reads this machine's mount table.
        std::function<bool(const OwedVolume&)> isBack;
        // The volume mounted now whose file system has this UUID, wherever
        // it is; the default reads this machine's mount table.
        std::function<std::optional<DriveCheck::SeatedVolume>(const QString& uuid)> mountedWith;
        // Keeps the machine from idle sleep while a check runs.
        std::function<void(bool hold)> holdSleep;
        // The drive of an owed folder as it is back now, which every paper
        // and hash list for it is written through; none when it is not back.
        // By default the file system at its mount point, read on either side
        // of isBack, so that what was read while the drive left is never
        // taken for it.
        std::function<std::optional<SeatedDrive>(const OwedVolume&)> driveBack;
    };

    OwedPaperFiling(PendingStore store, Ports ports, ScanwiseActivity& activity = ScanwiseActivity::shared());

    // Records whose ids are here belong to a live run (its finish or its
    // Scanwise read): the owed-paper path leaves them alone. The deck claims
    // and releases while the filing may be at work on a thread of its own.
    void claim(const QUuid& id);
    void release(const QUuid& id);
    bool claimed(const QUuid& id) const;

    // Told of each record whose papers are now filed on every drive it owed
    // them to, on the thread that filed them. Set before the first filing.
    void onFiled(std::function<void(const QUuid& record)> filed) { filed_ = std::move(filed); }

    // A record whose papers are still owed, and the drives it owes them to.
    struct StillOwed {
        QUuid record;
        std::vector<QString> drives;
    };
    // Every record in the store whose papers are still owed to a drive,
    // oldest first, none of a live run's own. Reads the store from disk: never
    // on the deck's thread.
    std::vector<StillOwed> stillOwed() const;
    // The drives a record owes its papers to, by the names its run gave
    // them (the copy's name the record keeps, else the drive's folder), each
    // once; none when the record owes no papers.
    static std::vector<QString> owedDriveNames(const PendingPaper& record);

    // The live manifests finished runs left on drives that are still owed
    // their receipts or the manifests' removal: no stopped run is read from
    // them. Reads the store from disk: never on the deck's thread.
    std::set<QString> finishedManifests() const;

    // Files now, then at every mount the watcher reports.
    void startWatching(CardWatcher& watcher);
    // One attempt, followed by the next for as long as records are ready.
    // A record kept after a failed write waits for the next mount.
    void fileNextOwed();

    // A destination as the run's finish records it: its path and the volume
    // that holds it now.
    static OwedVolume owedVolume(const QString& path);

    // The volume test against a mount table: mounted where it was, with the
    // UUID recorded. A drive recorded without a UUID is never taken as back.
    static bool isBackOn(const OwedVolume& volume, const VolumeFactsReader& reader);
    // The same test against the volume that holds the path now.
    static bool isBackAs(const OwedVolume& volume, const std::optional<DriveCheck::SeatedVolume>& now);

    // The record's drive at `index`, mounted again at another folder (`now`,
    // as read there): its folder, its copy's tree and the hash lists it is
    // owed move below the new mount point, and `now` becomes its identity.
    static void moveDrive(PendingPaper& record, size_t index, const DriveCheck::SeatedVolume& now);

    // The media files as the copies on these drives hold them: each file
    // another drive landed is read from the first of `vols` the run
    // delivered it to, and left out when it is no longer there.
    static std::vector<ReportFile> onDrives(std::vector<ReportFile> files, const std::vector<CopyTree>& trees,
                                            const std::vector<OwedVolume>& vols);

    // Records of an earlier version without "papersOwed" owe their papers
    // when made before this instant.
    static QDateTime papersOwedCutoff();

    // Carries an interrupted Scanwise read's findings into the open check's
    // report (equal identity and note are not doubled).
    static void mergeDone(ScreeningReport& report, const std::map<QString, std::vector<ScreeningFinding>>& done);

private:
    // True when a record was taken up.
    bool attempt(QSet<QUuid>& triedThisChain);
    // The record with every drive found, or none while one is missing.
    std::optional<PendingPaper> located(const PendingPaper& record) const;
    void fileOwed(PendingPaper record);

    PendingStore store_;
    Ports ports_;
    ScanwiseActivity& activity_;
    std::function<void(const QUuid&)> filed_;
    QSet<QUuid> inFlight_;
    mutable std::mutex liveLock_;
    QSet<QUuid> liveRuns_;
    bool watching_ = false;
    bool chaining_ = false;
};

} // namespace tolvane
