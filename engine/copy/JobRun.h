#pragma once

#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "copy/CopyPass.h"
#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "copy/FanoutWriter.h"
#include "copy/FlushPool.h"
#include "copy/FolderPresence.h"
#include "copy/NameProver.h"
#include "copy/PresenceCheck.h"
#include "copy/PublishBatch.h"
#include "copy/Publisher.h"
#include "copy/RunClaims.h"
#include "copy/SmallCopyLanes.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/EventChannel.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class LocalCopyEngine;
class SerialQueue;

// A copy written under its temporary name, waiting for verify and publish.
struct PendingCopy {
    QUuid fileID;
    QString srcURL;
    qint64 sizeBytes = 0;
    EngineDestination dest;
    QString temp;
    QString final;
    quint64 srcHash = 0;
    QString srcDelivery;
    qint64 copyAttempts = 0;
    qint64 landedAtBytes = 0;
    std::optional<QString> earlyReason;
    quint64 order = 0; // when it was written, across all destinations
    std::shared_future<FileFlush::Outcome> flushed; // valid while its flush may still be under way
    // Its entry with the readers that read copies back behind the copy pass
    // (once its flush succeeded); none: read back in the verification.
    std::optional<size_t> readBehind;
};

namespace RunWords {
inline const QString ownSource
    = QStringLiteral("This copy would land on its own source — pick a destination outside the source folder");
inline const QString stuckGate
    = QStringLiteral("The previous run is stuck on an unresponsive drive — unplug that drive, then press GO");
inline const QString noSourcePath = QStringLiteral("The plan carried no source path for this file");
inline const QString alreadyWritten = QStringLiteral("Already written this run — are both lanes the same folder?");
inline const QString rewrapMismatch
    = QStringLiteral("The rewrapped file no longer matches its publish record — re-run UNWRAP for this take");
inline const QString sourceNotFound = QStringLiteral("Source file not found");
inline const QString unstable
    = QStringLiteral("Source card returned different bytes on re-read — the card may be failing");
inline const QString copyFailed = QStringLiteral("Copy failed");
inline const QString stoppedBeforeDoubleCheck = QStringLiteral("Stopped before Double Check re-read the card");
// A source gone or unreadable at the Double Check is not a card that returned
// other bytes; the verdict stays just as cautious.
inline const QString doubleCheckUnreadable
    = QStringLiteral("Double Check couldn't read the card again — keep this card until it is checked");
} // namespace RunWords

// One job run, from the refusal test to the Finished event, on the run's own
// thread. Owns every piece of run state the per-file copy, the verify queues
// and the serial verification share.
class JobRun {
public:
    JobRun(std::shared_ptr<LocalCopyEngine> engine, std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job,
           qint64 generation);
    ~JobRun();

    void execute();

    // Answers every (file, destination) pair with `reason` and finishes the
    // stream; the destinations list of the result stays empty.
    static void refuseAll(EventChannel<CopyEvent>& channel, const CopyJob& job, const QString& reason,
                          bool collectResults);

    static bool isPermanentFailure(const QString& reason);

private:
    enum class DoubleCheck { same, differs, unreadable };

    bool stopRequested() const;
    bool mustAbandon() const;
    void send(CopyEvent event);
    void record(EngineFileResult result);
    void markFull(const QUuid& destinationID);

    bool refusedForOwnSource();
    // Records the destination's drive, or finds it gone before anything is written.
    void checkDestinationAtStart(const EngineDestination& d);
    void createJobFolders();
    // Claims the folders this run writes into and clears the temporaries
    // that runs now over left there.
    void clearLeftovers();
    void setUpVerifyQueues();
    // A file up to its copies: what is known of it before any is written.
    struct FileStart {
        const PlannedFile* file = nullptr;
        QString source;
        std::optional<SourceAttributes> attributes;
        std::vector<CopyTarget> targets;
        PresenceOutcome presence;
        std::optional<QString> recordedOutput; // a rewrap's recorded output hash
    };
    // A small file read from the card, its copies handed to the lanes.
    struct CardRead {
        CopyPassOutcome firstPass; // its written copies and reasons come from `copies`
        std::vector<std::pair<QUuid, SmallCopyLanes::TicketPtr>> copies;
    };
    // A small file being read and written behind the copy thread.
    struct InFlight {
        FileStart start;
        std::shared_future<CardRead> read;
    };
    // A copy not made because its drive lagged behind the others: made again
    // from the card once the drive answers, after the other drives are done.
    struct SetAsideCopy {
        const PlannedFile* file = nullptr;
        CopyTarget target;
        std::optional<SourceAttributes> attributes;
        std::optional<quint64> referenceHash; // what the card gave for the file so far
    };
    using VerifyList = std::vector<std::pair<PendingCopy, bool>>; // bool: handed back by a verify queue
    void copyFile(const PlannedFile& file);
    // The drive lags behind the others (DriveWatch::lagging); journals it once.
    bool lagging(const QUuid& dest);
    void setAside(const PlannedFile& file, const CopyTarget& target, const std::optional<SourceAttributes>& attributes,
                  std::optional<quint64> referenceHash);
    // Waits for the verify queues; with `passOverLagging`, not for a queue
    // whose drives all lag (true when every queue is drained).
    bool drainQueues(bool passOverLagging);
    // Takes what the verify queues made into the run state.
    void mergePipelined();
    // Settles the publish batches, but (with `passOverLagging`) those of
    // drives that lag.
    void settleBatches(bool passOverLagging);
    PublishBatch& batchFor(const QUuid& dest);
    // The copies waiting for verification, and those the queues handed back
    // (of one drive only, when given).
    VerifyList takeVerifyList(const std::optional<QUuid>& only = std::nullopt);
    // The serial verification of `list`. With `mayDefer`, an entry on a
    // drive that lags is set aside for the catch-up instead of waited for.
    void verifyRound(VerifyList list, bool mayDefer);
    // What was set aside for drives that lagged: done drive by drive as each
    // answers again (or settled as stopped or not responding).
    void catchUp();
    // The catch-up of one drive: what its queue and batch still held, the
    // copies set aside for it made again, and every copy of it verified.
    void settleDrive(const QUuid& dest);
    // Waits while the drive lags; false when the run gave up on it.
    bool waitUntilAnswering(const QUuid& dest);
    // Announces the file, screens its destinations and finds the copies
    // already present. None when nothing is left to copy or report.
    std::optional<FileStart> startFile(const PlannedFile& file);
    // Copies the file (the first pass may be made already), reports what
    // could not be written and hands the copies on for verification.
    void finishFile(FileStart& start, std::optional<CopyPassOutcome> firstPass);
    // A set-aside copy made again, from the card.
    void copyAgain(const SetAsideCopy& copy);
    // Has a card reader read and hash a small file and hand its copies to
    // the lanes.
    void sendToLanes(FileStart start);
    // Hands the files gathered for the card readers to one of them.
    void sendUnread();
    // A small file read whole and hashed; its bytes when its copies are to
    // be made (none: `firstPass` says why not).
    std::optional<SmallCopyLanes::Bytes> readCard(CardRead& read, const QString& source, qint64 size,
                                                  const std::vector<CopyTarget>& targets);
    // Settles the oldest small file in flight, waiting for its copies (never
    // for a drive given up on); with `onlyIfDone`, only when they are all written.
    bool settleOldest(bool onlyIfDone);
    void settleAllInFlight();
    void addPending(PendingCopy pending);
    void takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts);
    void handOff();
    // Hands the file's copies just written to the readers behind the copy
    // pass, when the run has them.
    void readBehind(const PlannedFile& file);
    // What a reader that read the copy back runs to compare and publish it.
    VerifyReadAhead::PublishStep publishStep(const PendingCopy& pending) const;
    void verifyPipelined(PendingCopy pending, AlignedBuffer* ownBuffer);
    // `ahead`: the copy's read-back, already made from the drive after its
    // flush; `published`: what publishing it made of it, on the reader's thread.
    void verifyEntry(PendingCopy& pending, bool handedBack,
                     std::optional<Publisher::ReadBack> ahead = std::nullopt,
                     std::optional<PublishOutcome> published = std::nullopt);
    // Hands a pair whose copy now carries its final name to the publish
    // batch, which reports it through `deliver` once the name is on the drive.
    void holdPublished(const PendingCopy& pending, EngineFileResult result, bool alreadyPresent,
                       std::function<void(EngineFileResult)> deliver);
    void flushFolders();
    // Marks the card unstable when a file with a verified copy changed size
    // or date since it was copied.
    void lookAtSourcesAgain();
    void prefetchAfter(size_t index);
    // Waits for the copy's flush; the failure words when it did not succeed.
    std::optional<QString> awaitFlush(const std::shared_future<FileFlush::Outcome>& flushed, const QUuid& dest);
    // With `mayLeave`, the pass leaves a drive that lags behind the others.
    CopyPassContext passContext(std::function<void(double)> progress, bool mayLeave = true);
    // The drive was given up on (not responding, or a stop while it did not
    // answer): nothing more is asked of it in this run. Journals a drop once.
    bool leftBehind(const QUuid& dest);
    // What a pair on a drive left behind is flagged with.
    QString leftBehindWords(const QUuid& dest) const;
    // A folder on a drive left behind: it is not flushed.
    bool onLeftBehindDrive(const QString& folder) const;
    void markThroughDriver(const QUuid& dest);

    std::shared_ptr<LocalCopyEngine> engine_;
    std::weak_ptr<LocalCopyEngine> weakEngine_;
    std::shared_ptr<EventChannel<CopyEvent>> channel_;
    CopyJob job_;
    qint64 generation_;
    FileSystem& fs_;
    NameProver names_;
    FolderPresence folderPresence_; // the run's own thread only

    // Run state of the run's own thread.
    std::vector<EngineFileResult> results_;
    std::map<QUuid, qint64> verifiedByDestination_;
    std::map<QUuid, DriveIdentity> driveIdentities_;
    std::set<QUuid> fullDestinations_;
    std::set<QUuid> disconnectedDestinations_;
    std::set<QString> writtenPaths_;
    bool sourceUnstable_ = false;
    struct SeenSource {
        QUuid fileID;
        QString path;
        SourceAttributes attributes; // as read before the file was copied
    };
    std::vector<SeenSource> sourcesSeen_;
    // Each source as the refusal test found it, by index in the job; taken
    // by the file's start.
    std::vector<std::optional<SourceAttributes>> statAtStart_;
    std::set<QUuid> fullFlushUnsupported_;
    std::mutex flushLock_;                      // guards lateFullFlushUnsupported_
    std::set<QUuid> lateFullFlushUnsupported_;  // learnt from flushes made behind the copy
    std::shared_ptr<FlushPool> flushPool_; // shared with the small-copy lanes
    std::unique_ptr<SmallCopyLanes> smallLanes_;
    std::vector<std::unique_ptr<SerialQueue>> cardReaders_; // read small files for the lanes
    size_t nextReader_ = 0;
    // Small files gathered for the next card reader: read and handed to the
    // lanes as a group, each with its own outcome.
    struct Unread {
        std::shared_ptr<std::promise<CardRead>> promise;
        QString source;
        qint64 size = 0;
        std::vector<CopyTarget> targets;
        std::optional<SourceAttributes> attributes;
    };
    std::vector<Unread> unread_;
    qint64 unreadBytes_ = 0;
    std::deque<InFlight> inFlight_;
    qint64 inFlightBytes_ = 0;
    // Published pairs waiting for their folder flush and name proof; used by
    // the verify queues and the run's thread. One batch per physical disk, as
    // the verify queues: a drive that stops answering holds only its own
    // pairs, and destinations on one disk still share its flushes.
    struct DiskBatch {
        std::unique_ptr<PublishBatch> batch;
        std::vector<QUuid> drives; // the destinations on that disk
    };
    std::vector<DiskBatch> publishBatches_;
    std::map<QUuid, PublishBatch*> batchOf_;
    std::map<QUuid, QString> diskKeys_; // each destination's physical disk
    std::set<QUuid> spinning_;          // destinations on a disk that spins
    // Set aside for drives that lagged behind (the run's own thread).
    std::map<QUuid, std::vector<SetAsideCopy>> setAsideCopies_;
    std::map<QUuid, VerifyList> setAsideVerifies_;
    std::set<QUuid> laggedNoted_;
    std::set<QUuid> passedOver_; // drives whose queue, batch or flushes were not waited for before verifying
    bool catchingUp_ = false;
    std::shared_ptr<DriveWatch> watch_; // shared with writer and flush threads that may outlive the run
    std::mutex droppedLock_;            // guards droppedNoted_
    std::set<QUuid> droppedNoted_;
    std::mutex driverLock_;             // guards readThroughDriver_
    std::set<QUuid> readThroughDriver_; // destinations read back through their driver program
    std::set<QString> publishedFolders_;
    std::set<QString> createdFolders_;
    std::unique_ptr<RunClaims> claims_; // held until the run ends
    qint64 totalBytes_ = 1;
    qint64 bytesDone_ = 0;
    qint64 lastReported_ = 0;
    std::map<QUuid, qint64> bytesLanded_;
    qint64 progressStep_ = 33554432;
    qint64 handoffBytes_ = 4294967296;
    bool pipelinedVerify_ = true;
    bool concurrentFanout_ = true;
    std::unique_ptr<AlignedBuffer> directBuffer_;
    std::vector<std::unique_ptr<AlignedBuffer>> fanoutBlocks_;
    std::vector<AlignedBuffer*> fanoutPool_;
    std::unique_ptr<FanoutWriter> fanout_; // one writer, its threads and blocks, for every pass of the run
    // Small copies read back (and published) while later files are copied:
    // a card of stills otherwise leaves every read-back to a verification
    // pass after the copy, with the drives idle in between.
    std::unique_ptr<VerifyReadAhead> readBehind_;

    // Copies waiting for verification, in the order they were written, with
    // one FIFO per destination so the hand-off only looks at the oldest ones.
    std::list<PendingCopy> pending_;
    std::map<QUuid, std::deque<std::list<PendingCopy>::iterator>> pendingByDestination_;
    quint64 nextOrder_ = 0;
    size_t prefetchedThrough_ = 0; // files before this index were fetched ahead

    std::vector<std::unique_ptr<AlignedBuffer>> verifyBufferStore_;
    std::map<QUuid, AlignedBuffer*> verifyBuffers_;
    std::vector<std::shared_ptr<SerialQueue>> verifyQueueStore_;
    std::map<QUuid, std::shared_ptr<SerialQueue>> verifyQueues_;

    // Boxes shared with the verify queues.
    std::mutex verifyLock_;
    std::vector<EngineFileResult> pipelinedResults_;
    std::map<QUuid, qint64> pipelinedVerified_;
    std::vector<PendingCopy> deferredVerifies_;
    std::vector<PendingCopy> laggedPipelined_; // copies a queue did not read: their drive lagged
    std::set<QString> pipelinedPublishedFolders_;

    // Serial verification.
    qint64 verifyBytesDone_ = 0;
    qint64 verifyLastReported_ = 0;
    qint64 verifyBytesSettled_ = 0;
    qint64 verifyTotalBytes_ = 1;
    std::map<QUuid, DoubleCheck> doubleCheckVerdicts_;
};

} // namespace tolvane
