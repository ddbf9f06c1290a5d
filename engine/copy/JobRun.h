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
#include "copy/PendingCopies.h"
#include "copy/PresenceCheck.h"
#include "copy/PublishBatch.h"
#include "copy/Publisher.h"
#include "copy/RunClaims.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "copy/RunGear.h"
#include "copy/RunPreflight.h"
#include "copy/RunTally.h"
#include "copy/RunWords.h"
#include "copy/SmallCopyLanes.h"
#include "copy/VerifyStage.h"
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
    void copyFile(const PlannedFile& file);
    // What was set aside for drives that lagged: done drive by drive as each
    // answers again (or settled as stopped or not responding).
    void catchUp();
    // The catch-up of one drive: what its queue and batch still held, the
    // copies set aside for it made again, and every copy of it verified.
    void settleDrive(const QUuid& dest);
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
    void takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts);
    void handOff();
    void prefetchAfter(size_t index);

    RunContext ctx_;
    RunDrives drives_;
    RunTally tally_;
    RunGear gear_;
    PendingCopies pending_;
    RunPreflight preflight_;
    VerifyStage verify_;
    std::set<QString> writtenPaths_;
    // Each source as the refusal test found it, by index in the job; taken
    // by the file's start.
    std::vector<std::optional<SourceAttributes>> statAtStart_;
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
    size_t prefetchedThrough_ = 0; // files before this index were fetched ahead
};

} // namespace tolvane
