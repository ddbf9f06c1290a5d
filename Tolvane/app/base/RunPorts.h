#pragma once
#include "foundation/SeatedDrive.h"
#include "app/base/Ports.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "devices/DriveCheck.h"
#include "history/CardIndex.h"
#include "history/FileLedger.h"
#include "history/MemoraRegister.h"
#include "report/ReportData.h"
#include "report/ReportPaper.h"
#include "proofs/ScanwiseActivity.h"
#include "report/SessionReport.h"
#include "rewrap/LogicalClip.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

// What the run road reaches outside the deck's own state. Each is a port so
// the headless tests drive the road with virtual time, a hand-drained main
// queue and the real engine on temporary folders, and the program hands in
// its Qt event loop, thread pool and the machine's own stores.
namespace tolvane::app {

// The deck's thread. post() may be called from any thread; the work runs
// later on the deck's thread, in posting order.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(std::function<void()> work) = 0;
};

// Work away from the deck's thread. The work must not touch deck state; it
// hands its results back through MainQueue::post.
class Background {
public:
    virtual ~Background() = default;
    virtual void start(std::function<void()> work) = 0;
};

// An sRGB colour of the deck's words.
struct Tone {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Tone&) const = default;
    static constexpr Tone amber() { return {255, 138, 46}; }
    static constexpr Tone alarm() { return {225, 0, 15}; }
};

// The deck's glass notice line.
class GlassNotices {
public:
    virtual ~GlassNotices() = default;
    virtual void post(const QString& line, Tone tone, double seconds) = 0;
};

// Facts of the volume holding a path, as the run road needs them.
class VolumeFacts {
public:
    virtual ~VolumeFacts() = default;
    // 0 when unknown.
    virtual qint64 freeBytes(const QString& path) const = 0;
    virtual std::optional<qint64> blockSize(const QString& path) const = 0;
    // "msdos" for a FAT volume, else the file system's own name; "" unknown.
    virtual QString filesystemName(const QString& path) const = 0;
    // The physical device behind the volume; none when it cannot be told.
    virtual std::optional<QString> deviceKey(const QString& path) const = 0;
    virtual std::optional<QString> volumeUUID(const QString& path) const = 0;
    // The mount holding the path now (its mount point, source and UUID).
    virtual std::optional<DriveCheck::SeatedVolume> seatedVolume(const QString& path) const
    {
        return DriveCheck::seatedVolume(path);
    }
    // The volume whose file system has this UUID, wherever it is mounted now.
    virtual std::optional<DriveCheck::SeatedVolume> mountedWithUUID(const QString& uuid) const
    {
        return DriveCheck::mountedWithUUID(uuid);
    }
    // The file system holding the folder at path now; none when it is no folder.
    virtual std::optional<DriveIdentity> folderIdentity(const QString& path) const
    {
        return DriveIdentity::ofFolder(path);
    }
    // The room left now on the drive seated at path, as its lane shows it:
    // 0 when the drive is full. None when the volume gives no reading, or
    // when the folder there is no longer the drive seated as `seatedAs`
    // (what a pulled drive's mount point leaves holds the room of the disk
    // beneath). Touches the file system.
    std::optional<qint64> seatedRoom(const QString& path, const std::optional<DriveIdentity>& seatedAs) const
    {
        if (seatedAs && folderIdentity(path) != seatedAs)
            return std::nullopt;
        if (const qint64 free = freeBytes(path); free > 0)
            return free;
        // freeBytes says 0 of a full volume and of a silent one alike.
        if (DriveCheck::FreeSpace::statfsAvailable(path) == std::optional<qint64>(0))
            return 0;
        return std::nullopt;
    }
};

// The card history as the run road writes it. Every call may block on the
// database: the deck calls them from Background work only.
class RunHistory {
public:
    virtual ~RunHistory() = default;
    virtual void markRunOpen(const QString& jobID, const std::optional<QString>& mediaKey, const QString& label,
                             const std::vector<QString>& destinations, qint64 files) = 0;
    virtual void closeRun(const QString& jobID, const std::optional<QString>& mediaKey) = 0;
    virtual void recordVisit(const std::optional<QString>& mediaKey, const QString& label, const QString& kind,
                             const QString& jobID, const QDateTime& date, qint64 files, qint64 bytes, bool complete,
                             const QString& client, const QString& project, const std::vector<QString>& destinations,
                             const std::vector<CardIndex::DriveSeen>& drives, const QString& machine) = 0;
    virtual void recordRunningCheckpoint(const QString& jobID, const QString& cardID,
                                         const std::vector<FileLedger::CheckpointEntry>& rows) = 0;
    virtual void clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardID) = 0;
    virtual bool recordSession(const QString& cardID, const QString& jobID, const FileLedger::RunSummary& summary,
                               const std::vector<FileLedger::FileRow>& rows) = 0;
    // Quick prints of verified files onto the stored session's rows.
    virtual void attachQuickPrints(const QString& jobID, const QString& cardID,
                                   const std::vector<FileLedger::FileRow>& rows) = 0;
    virtual void attachStoppedRunPrints(const QString& cardID, const std::vector<FileLedger::FileRow>& rows) = 0;
    // The media facts of a finished run's files: all or none; how many
    // were stored.
    virtual qint64 storeMediaRows(const QString& jobID, const std::vector<FileLedger::MediaRow>& rows,
                                  const QDateTime& recordedAt) = 0;
    // The session with the run's register (deliveries, devices, capture
    // times, settings text). A store without registers keeps the session.
    virtual bool recordRunSession(const QString& cardID, const FileLedger::RunSummary& summary,
                                  const std::vector<FileLedger::FileRow>& rows, const MemoraRegister& reg)
    {
        return recordSession(cardID, reg.jobID, summary, rows);
    }
    // The size and xxHash64 of the newest verified file of the card at that
    // relative path, as the history stored it, and the verdict of the run
    // that stored it; none when it holds none. The rewrap's earlier-delivery
    // check asks it for a take's movie.
    virtual std::optional<FileLedger::LastDelivery> deliveredFile(const QString& cardID, const QString& relPath)
    {
        (void)cardID;
        (void)relPath;
        return std::nullopt;
    }
    // A run's clip check, beside the run's session; nothing without a job
    // identifier or a session of it.
    virtual void recordClipCheck(const ScreeningReport& report, const QString& jobID)
    {
        (void)report;
        (void)jobID;
    }
};

// ---- services of later subsystems -----------------------------------------
// Each has a do-nothing stand-in (LaterServices.h) until its own subsystem
// replaces it.

// The background readers of the seated drives that GO quiets first.
class DriveReaders {
public:
    virtual ~DriveReaders() = default;
    virtual void cancelLearnWalk() = 0;
    virtual void cancelPatrol() = 0;
    virtual void abandonProve() = 0;
};

struct TakeInputs;
struct TakeVerdict;

// The rewrap engine as the run road reaches it: its tool test, which takes
// it rewraps, one take's rewrap, and its process-wide stop.
class RewrapStaging {
public:
    virtual ~RewrapStaging() = default;
    // The FFmpeg programs the rewrap needs are there.
    virtual bool toolPresent() const = 0;
    // Whether a take must be rewrapped before its copy.
    virtual bool wants(const LogicalClip& take) const = 0;
    // One take of a pass made into its checked movie, on the take's own
    // thread; progress hears the engine's phase word and the take's
    // fraction. Never throws.
    virtual TakeVerdict rewrapTake(const TakeInputs& in,
                                   const std::function<void(const QString& phase, double fraction)>& progress) const = 0;
    // Ends every running rewrap program and refuses new ones.
    virtual void stopAll() = 0;
    // A new pass may run programs again.
    virtual void resetStop() = 0;
    virtual bool isStopped() const = 0;
};

// Which Verification Report the drives get.
enum class ReportMode { pdf, html, both };
// The stored word: "pdf", "html" or "both"; any other word, or none, gives
// the PDF, so a damaged setting never leaves a run without its report.
ReportMode reportModeFrom(const std::optional<QString>& stored);

// What the after-run task hands the clip check and the printed papers.
struct AfterRunFacts {
    ReportMode reportMode = ReportMode::pdf;
    QString reportNo;
    QString seal;
    RunVerdict verdict = RunVerdict::didNotVerify;
    CopyJob job;
    JobResult result;
    // The folders that receive the papers, in job order, each with the drive
    // seated under it: a paper goes to that drive or nowhere.
    std::vector<SeatedDrive> vols;
    QString jobID;
    bool qcOwed = false;
    bool reportingOn = true;
    bool signOff = true; // the sign-off line at the report's foot
    // The facts the papers print, made at the finish away from the deck's
    // thread; none until then.
    std::optional<ReportData> report;
    // The owed-paper record that stands for this run's papers and check
    // until they are done.
    QUuid owedPaperID;
    // Thumbnails on the papers: their longest side in pixels, 0 for none.
    int thumbnailSize = 160;
    // Digital Proof Sheets: 1 small, 2 large, 0 none.
    int tearSheetSize = 0;
    // Only the Clip Report is filed (no Verification Report, thumbnails or
    // tear sheets).
    bool safeCopy = false;
    // The clip check's results, when the check ended before the papers;
    // drives without a PDF carrying them get the Clip Report alone.
    std::optional<ScreeningReport> screening;
    bool decodedEveryFrame = false;
    // The run's drives that are away as these papers are filed, by name:
    // the papers say their own are owed.
    std::vector<QString> owedTo;
    // A drive (by its folder) named here gets only these of the papers
    // asked, the ones it is still owed; a drive not named gets every one.
    std::map<QString, ReportPapers> owedOn;
};

// The thumbnail size the papers ask for: "reportPiconMode" ("off", "small",
// "large"), else the older "reportPicons" switch (false gives none); 280 for
// "large", 0 for "off", 160 otherwise.
int thumbnailSizeFrom(const std::optional<QString>& mode, const std::optional<bool>& older);
// The tear sheet size: 1 for "small", 2 for "large", 0 for anything else.
int tearSheetSizeFrom(const std::optional<QString>& mode);

// One clip check: the delivered files, every frame decoded (Scanwise) or
// the quick QC, the two reports it makes as it goes (both may arrive on any
// thread, a later count may be smaller) and the stop that ends it early.
struct ClipCheckOrder {
    std::vector<ReportFile> files;
    bool deep = false;
    std::function<void(qint64 done, qint64 total)> progress;
    std::function<void(const QString& clipKey, const std::vector<ScreeningFinding>& findings)> onClip;
    std::stop_token stop;
};

// The clip check of delivered copies, which a run's finish, the filing of
// owed papers and the quit guard use. The check reads the drives, so it runs
// away from the deck's thread; the reads it makes are shown and cancelled
// through its activity, which lives on the deck's thread.
class ClipCheck {
public:
    virtual ~ClipCheck() = default;
    // Whether a check runs here at all; without one no check is recorded
    // as owed.
    virtual bool checks() const = 0;
    // Whether the check can open the file at all (by its kind).
    virtual bool canCheck(const QString& path, FileRole role) const = 0;
    // Checks the files and answers when done or stopped; blocks.
    virtual ScreeningReport run(const ClipCheckOrder& order) = 0;
    // The open check alone (no timing, no decode): does each file open and
    // add up. Blocks.
    virtual ScreeningReport openOnly(const std::vector<ReportFile>& files) = 0;
    // The reads under way: their tasks, the read on show and its progress.
    virtual ScanwiseActivity& activity() = 0;
    // Ends every decoder child at once (the process is quitting).
    virtual void stopAll() = 0;
};

// What the printed papers of one run left on its drives.
struct PapersWritten {
    std::vector<QString> pdfs;   // the Verification Report PDFs, in drive order
    std::optional<QString> first; // the first paper written (PDF or HTML)
    std::set<QString> filedOn;   // the drive folders that got every paper asked of them
    // Each drive folder of the call, with the papers asked of it that did
    // not land there: what it is still owed.
    std::map<QString, ReportPapers> stillOwed;
};

// The Verification Report (PDF, HTML page and plain-text record, as the
// report mode asks) on every drive. Called away from the deck's thread.
class PrintedReport {
public:
    virtual ~PrintedReport() = default;
    // Completes the facts the papers show (the media files' technical
    // facts, measured on the copies) before anything is written; facts the
    // data already carry are kept.
    virtual void completeFacts(ReportData& data) { (void)data; }
    virtual PapersWritten write(const ReportData& data, const AfterRunFacts& facts) = 0;
};

// The sync of finished runs to the crew's other machines.
class RunSync {
public:
    virtual ~RunSync() = default;
    virtual void runRecorded(const QString& jobID) = 0;
};

// How an eject ended: nothing refused it, or the system's own words, and
// whether they say that something still holds the volume open (the one
// refusal a retry or closing other applications can mend).
struct EjectOutcome {
    QString refusal;
    bool inUse = false;
    bool ejected() const { return refusal.isEmpty(); }
    static EjectOutcome done() { return {}; }
    static EjectOutcome busy(QString words) { return {std::move(words), true}; }
    static EjectOutcome refused(QString words) { return {std::move(words), false}; }
};

// Unmounts and ejects the volume holding a card or a drive. done may be
// called on any thread.
class CardEject {
public:
    virtual ~CardEject() = default;
    virtual void eject(const QString& path, std::function<void(EjectOutcome outcome)> done) = 0;
};


// The Session Report that gathers the papers of every card of an AUTO chain.
class SessionReportWriter {
public:
    virtual ~SessionReportWriter() = default;
    // The first report filed, or none when none could be written. Called
    // away from the deck's thread.
    virtual std::optional<QString> file(const std::vector<SessionRun>& runs) = 0;
};

// Texts the verdict to the crew's phones.
class TextSender {
public:
    virtual ~TextSender() = default;
    virtual void send(const QStringList& recipients, const QString& body) = 0;
    // Why this computer cannot text at all, in the user's words, for the
    // place where texting is switched on; none when it can.
    virtual std::optional<QString> unavailable() const { return std::nullopt; }
};

} // namespace tolvane::app
