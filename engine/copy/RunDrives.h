#pragma once

#include "copy/CopyJob.h"
#include "copy/CopyPass.h"
#include "copy/DriveWatch.h"
#include "copy/PendingCopies.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class RunContext;

// A copy not made because its drive lagged behind the others: made again
// from the card once the drive answers, after the other drives are done.
struct SetAsideCopy {
    const PlannedFile* file = nullptr;
    CopyTarget target;
    std::optional<SourceAttributes> attributes;
    std::optional<quint64> referenceHash; // what the card gave for the file so far
};

// What the run knows of each destination drive: the drive seated there, a
// drive gone, full, lagging behind the others or given up on, read back
// through its driver program, and what the run still owes a drive that
// lagged. The public fields are the run's own thread's; what the writer,
// flush and verify threads share sits behind its lock.
class RunDrives {
public:
    explicit RunDrives(RunContext& ctx);
    RunDrives(const RunDrives&) = delete;
    RunDrives& operator=(const RunDrives&) = delete;

    // The drive lags behind the others (DriveWatch::lagging); journals it once.
    bool lagging(const QUuid& dest);
    // The drive was given up on (not responding, or a stop while it did not
    // answer): nothing more is asked of it in this run. Journals a drop once.
    bool leftBehind(const QUuid& dest);
    // What a pair on a drive left behind is flagged with.
    QString leftBehindWords(const QUuid& dest) const;
    // A folder on a drive left behind: it is not flushed.
    bool onLeftBehindDrive(const QString& folder) const;
    // Waits while the drive lags; false when the run gave up on it.
    bool waitUntilAnswering(const QUuid& dest);
    void setAside(const PlannedFile& file, const CopyTarget& target, const std::optional<SourceAttributes>& attributes,
                  std::optional<quint64> referenceHash);
    void markFull(const QUuid& destinationID);

    // Any thread.
    void markThroughDriver(const QUuid& dest);
    std::set<QUuid> throughDriver() const;
    // A flush behind the copy managed only the weaker flush on this drive.
    void noteLateFullFlushUnsupported(const QUuid& dest);
    // Takes what the flushes behind the copy learnt into `fullFlushUnsupported`.
    void gatherLateFullFlushUnsupported();

    std::shared_ptr<DriveWatch> watch; // shared with writer and flush threads that may outlive the run
    std::map<QUuid, DriveIdentity> driveIdentities;
    std::set<QUuid> fullDestinations;
    std::set<QUuid> disconnectedDestinations;
    std::set<QUuid> fullFlushUnsupported;
    // Set aside for drives that lagged behind.
    std::map<QUuid, std::vector<SetAsideCopy>> setAsideCopies;
    std::map<QUuid, VerifyList> setAsideVerifies;
    std::set<QUuid> passedOver; // drives whose queue, batch or flushes were not waited for before verifying
    bool catchingUp = false;

private:
    // "DRIVE · <name> made no progress for <quiet> s — <what>".
    void journalNoProgress(const QUuid& dest, std::chrono::milliseconds quiet, const QString& what) const;

    RunContext& ctx_;
    std::set<QUuid> laggedNoted_;
    std::mutex droppedLock_; // guards droppedNoted_
    std::set<QUuid> droppedNoted_;
    mutable std::mutex driverLock_;            // guards readThroughDriver_
    std::set<QUuid> readThroughDriver_;        // destinations read back through their driver program
    std::mutex flushLock_;                     // guards lateFullFlushUnsupported_
    std::set<QUuid> lateFullFlushUnsupported_; // learnt from flushes made behind the copy
};

} // namespace tolvane
