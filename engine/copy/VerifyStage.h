#pragma once

#include "copy/DeviceIO.h"
#include "copy/FileFlush.h"
#include "copy/PendingCopies.h"
#include "copy/PublishBatch.h"
#include "copy/Publisher.h"
#include "copy/VerifyReadAhead.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class RunContext;
class RunDrives;
class RunGear;
class RunTally;
class SerialQueue;

// Everything that reads a copy back from its drive and gives it its final
// name: a queue per disk that verifies copies behind the copy, the readers
// that read small copies back as soon as their flush succeeded, the serial
// verification of whatever is left, the publish batches that prove each name
// on its drive before a copy counts as verified, and the closing folder flush.
// A copy is read back only after a flush that covered it succeeded.
class VerifyStage {
public:
    VerifyStage(RunContext& ctx, RunGear& gear, RunDrives& drives, RunTally& tally, PendingCopies& pending);
    VerifyStage(const VerifyStage&) = delete;
    VerifyStage& operator=(const VerifyStage&) = delete;

    // A verify queue and its buffer for each physical disk.
    void setUpQueues();
    // Readers behind the copy pass, when some copies are small and some
    // drive does not spin.
    void setUpReadBehind();
    // A publish batch for each physical disk.
    void setUpBatches();

    // The destination has a queue that verifies its copies behind the copy.
    bool hasQueue(const QUuid& dest) const;
    // Verifies the copy on its destination's queue.
    void verifyOnQueue(PendingCopy pending);
    // Hands the file's copies just written to the readers behind the copy
    // pass, when the run has them.
    void readBehind(const PlannedFile& file);
    // No more copies for the readers behind the copy pass.
    void closeReadBehind();

    // Waits for the verify queues; with `passOverLagging`, not for a queue
    // whose drives all lag (true when every queue is drained).
    bool drainQueues(bool passOverLagging);
    // Takes what the verify queues made into the run state.
    void mergePipelined();
    // Settles the publish batches, but (with `passOverLagging`) those of
    // drives that lag.
    void settleBatches(bool passOverLagging);
    // Settles the batch of the drive, unless it was given up on while its
    // batch is still under way there.
    void settleBatchOf(const QUuid& dest);
    // The copies waiting for verification, and those the queues handed back
    // (of one drive only, when given).
    VerifyList takeVerifyList(const std::optional<QUuid>& only = std::nullopt);
    // The serial verification of every copy still waiting after the copy;
    // an entry on a drive that lags is set aside for the catch-up.
    void verifyAll();
    // The serial verification of `list`. With `mayDefer`, an entry on a
    // drive that lags is set aside for the catch-up instead of waited for.
    void verifyRound(VerifyList list, bool mayDefer);
    // The drives of copies a queue left for the catch-up because they lagged.
    void addParkedDrives(std::set<QUuid>& owing);
    // Flushes every folder that received a published name or was made.
    void flushFolders();

    // The queues and the readers stop (their tasks use the stage's buffers
    // and boxes), then the batches deliver what they still hold.
    void stopQueues();
    void dropBatches();

private:
    enum class DoubleCheck { same, differs, unreadable };
    // What the verification of one copy came to so far.
    struct Checked {
        qint64 attempts = 0;
        std::optional<QString> reason;
        NameProof name = NameProof::unchecked;
        QString landed;
        bool alreadyPresent = false;
        bool success = false;
        bool underFinalName = false; // the last publish left the copy under its final name
    };

    PublishBatch& batchFor(const QUuid& dest);
    // What a reader that read the copy back runs to compare and publish it.
    VerifyReadAhead::PublishStep publishStep(const PendingCopy& pending) const;
    void verifyPipelined(PendingCopy pending, AlignedBuffer* ownBuffer);
    // `ahead`: the copy's read-back, already made from the drive after its
    // flush; `published`: what publishing it made of it, on the reader's thread.
    void verifyEntry(PendingCopy& pending, bool handedBack, std::optional<Publisher::ReadBack> ahead = std::nullopt,
                     std::optional<PublishOutcome> published = std::nullopt);
    // The steps of verifyEntry: the first verification (nothing is asked of
    // a drive left behind), the copy written and verified again while the
    // file's attempts allow, the Double Check, and the report.
    void verifyFirst(PendingCopy& p, bool handedBack, std::optional<Publisher::ReadBack> ahead,
                     std::optional<PublishOutcome> published, Publisher& publisher, Checked& checked);
    void writeAgain(PendingCopy& p, Publisher& publisher, Checked& checked);
    void doubleCheck(const PendingCopy& p, Checked& checked);
    void reportEntry(const PendingCopy& p, Checked checked);
    // Takes what a publish made of the copy.
    void takePublish(const PendingCopy& p, const PublishOutcome& out, Checked& checked);
    // Hands a pair whose copy now carries its final name to the publish
    // batch, which reports it through `deliver` once the name is on the drive.
    void holdPublished(const PendingCopy& pending, EngineFileResult result, bool alreadyPresent,
                       std::function<void(EngineFileResult)> deliver);
    // Waits for the copy's flush; the failure words when it did not succeed.
    std::optional<QString> awaitFlush(const std::shared_future<FileFlush::Outcome>& flushed, const QUuid& dest);

    RunContext& ctx_;
    RunGear& gear_;
    RunDrives& drives_;
    RunTally& tally_;
    PendingCopies& pending_;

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
    // Small copies read back (and published) while later files are copied:
    // a card of stills otherwise leaves every read-back to a verification
    // pass after the copy, with the drives idle in between.
    std::unique_ptr<VerifyReadAhead> readBehind_;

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
