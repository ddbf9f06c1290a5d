#pragma once

#include "copy/CopyPass.h"
#include "copy/JobResult.h"

#include <QString>
#include <QUuid>

#include <map>
#include <set>
#include <vector>

namespace tolvane {

class RunContext;
class RunDrives;

// What the run has to show for itself: every pair's result, the copies
// verified on each drive, how far the copy has come, the folders it made and
// published names in, and whether the card held still. The run's own thread
// only: the verify queues keep boxes of their own until the run merges them.
class RunTally {
public:
    explicit RunTally(RunContext& ctx);
    RunTally(const RunTally&) = delete;
    RunTally& operator=(const RunTally&) = delete;

    // The planned bytes, and a count of verified copies for every destination.
    void countPlanned();
    void record(EngineFileResult result);
    // Each destination's verified and planned copies and what its drive showed.
    std::vector<EngineDestinationResult> destinationTotals(RunDrives& drives);
    // Answers every pair still unanswered after a stop, and what a drive
    // given up on still held in a call that never came back.
    void fillInUnanswered(RunDrives& drives);
    // Marks the card unstable when a file with a verified copy changed size
    // or date since it was copied.
    void lookAtSourcesAgain();

    struct SeenSource {
        QUuid fileID;
        QString path;
        SourceAttributes attributes; // as read before the file was copied
    };

    std::vector<EngineFileResult> results;
    std::map<QUuid, qint64> verifiedByDestination;
    bool sourceUnstable = false;
    std::vector<SeenSource> sourcesSeen;
    // The copy's progress, in planned bytes, and what landed on each drive.
    qint64 totalBytes = 1;
    qint64 bytesDone = 0;
    qint64 lastReported = 0;
    std::map<QUuid, qint64> bytesLanded;
    // Flushed before the run finishes.
    std::set<QString> publishedFolders;
    std::set<QString> createdFolders;

private:
    RunContext& ctx_;
};

} // namespace tolvane
