#pragma once

#include "copy/CopyJob.h"
#include "copy/CopyPass.h"
#include "copy/PresenceCheck.h"
#include "copy/RunDrives.h"
#include "copy/SmallCopyLanes.h"

#include <QString>
#include <QUuid>

#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tolvane {

class PendingCopies;
class RunContext;
class RunGear;
class RunTally;
class SerialQueue;

// Every file of the card onto every drive: the file screened against its
// destinations and what they already hold, its copies written (small ones by
// card readers and the small-copy lanes behind this thread, the others by the
// copy pass), written again while attempts allow, and what could not be
// written reported. Each file's copies go to the pending copies, and the run
// is told through `copiesWritten` when a file's copies are all written.
class CopyStage {
public:
    CopyStage(RunContext& ctx, RunGear& gear, RunDrives& drives, RunTally& tally, PendingCopies& pending,
              std::function<void(const PlannedFile&)> copiesWritten);
    ~CopyStage();
    CopyStage(const CopyStage&) = delete;
    CopyStage& operator=(const CopyStage&) = delete;

    // Each source as the refusal test found it, by index in the job; taken
    // by the file's start.
    void useSourcesAsFound(std::vector<std::optional<SourceAttributes>> found);
    // Small-copy lanes and the card readers that feed them.
    void setUpLanes();
    // The file loop: every file in the order of the card, until a stop.
    void copyCard();
    // A set-aside copy made again, from the card.
    void copyAgain(const SetAsideCopy& copy);
    // The card readers and the lanes stop.
    void stopLanes();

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
    // What the attempts at a file's copies came to.
    struct Attempts {
        std::vector<CopyTarget> targets; // not written
        std::map<QUuid, QString> reasons;
        std::vector<CopyTarget> lost;  // on drives left behind: never written again this run
        std::vector<CopyTarget> aside; // on drives that lagged behind the others: made again later
        std::optional<quint64> referenceHash;
        int attempt = 0;
        bool sourceMissing = false;
        bool unstableHere = false;
    };

    void copyFile(const PlannedFile& file);
    // Announces the file, screens its destinations and finds the copies
    // already present. None when nothing is left to copy or report.
    std::optional<FileStart> startFile(const PlannedFile& file);
    // Copies the file (the first pass may be made already), reports what
    // could not be written and hands the copies on for verification.
    void finishFile(FileStart& start, std::optional<CopyPassOutcome> firstPass);
    // The steps of finishFile: the copy attempts, the copies set aside for a
    // drive that lagged, the results of the targets not written, and the
    // copies already present.
    Attempts attemptCopies(FileStart& start, std::optional<CopyPassOutcome> firstPass);
    void keepAside(const PlannedFile& file, const std::optional<SourceAttributes>& attributes, Attempts& tried);
    void reportUnwritten(const PlannedFile& file, Attempts& tried);
    void reportPresent(const PlannedFile& file, PresenceOutcome& presence, bool unstableHere);
    void takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts);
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
    void prefetchAfter(size_t index);

    RunContext& ctx_;
    RunGear& gear_;
    RunDrives& drives_;
    RunTally& tally_;
    PendingCopies& pending_;
    std::function<void(const PlannedFile&)> copiesWritten_;

    std::set<QString> writtenPaths_;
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
