#pragma once

#include "copy/CopyJob.h"
#include "copy/FileFlush.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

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
    quint64 order = 0;                              // when it was written, across all destinations
    std::shared_future<FileFlush::Outcome> flushed; // valid while its flush may still be under way
    // Its entry with the readers that read copies back behind the copy pass
    // (once its flush succeeded); none: read back in the verification.
    std::optional<size_t> readBehind;
};

// Copies to verify one after the other; true: handed back by a verify queue
// (its early reason says why it was not verified there).
using VerifyList = std::vector<std::pair<PendingCopy, bool>>;

// Copies waiting for verification, in the order they were written, with one
// FIFO per destination so the hand-off only looks at the oldest ones. The
// run's own thread only.
class PendingCopies {
public:
    void add(PendingCopy pending);
    // The copies of the file just written, oldest first, taken out: a file's
    // own copies are the newest of each destination while it is being copied.
    std::vector<PendingCopy> takeNewestOf(const QUuid& fileID);
    // Each copy of the file just written (the newest of each destination).
    void forEachNewestOf(const QUuid& fileID, const std::function<void(PendingCopy&)>& visit);
    // Hands `hand` each copy with `handoffBytes` landed on its destination
    // since, of destinations that `served` has a place for, oldest first. A
    // copy read behind the copy pass is let go of without being handed.
    void handOffLanded(const std::map<QUuid, qint64>& bytesLanded, qint64 handoffBytes,
                       const std::function<bool(const QUuid&)>& served, const std::function<void(PendingCopy)>& hand);
    // Every copy still waiting (of one drive only, when given), taken out.
    VerifyList take(const std::optional<QUuid>& only);

private:
    std::list<PendingCopy> pending_;
    std::map<QUuid, std::deque<std::list<PendingCopy>::iterator>> byDestination_;
    quint64 nextOrder_ = 0;
};

} // namespace tolvane
