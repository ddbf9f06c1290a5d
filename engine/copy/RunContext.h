#pragma once

#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "copy/FolderPresence.h"
#include "copy/NameProver.h"
#include "foundation/EventChannel.h"

#include <memory>

namespace tolvane {

class FileSystem;
class LocalCopyEngine;
struct CopyEngineOptions;

// What every part of one job run works from: the job, the engine's file
// system and options, the stop flags, and the stream the run's events go out
// on. The run builds it first and every part holds it by reference; the
// settings below are fixed before the first file is copied.
class RunContext {
public:
    RunContext(std::shared_ptr<LocalCopyEngine> engine, std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job,
               qint64 generation);
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    // A stop of either kind: nothing new is started.
    bool stopRequested() const;
    // The work in flight is abandoned: a hard stop, or a soft one under
    // Double Check (which wants no copy it did not read the card again for).
    bool mustAbandon() const;
    void send(CopyEvent event);
    const CopyEngineOptions& options() const;

    std::shared_ptr<LocalCopyEngine> engine;
    std::weak_ptr<LocalCopyEngine> weakEngine;
    std::shared_ptr<EventChannel<CopyEvent>> channel;
    CopyJob job;
    qint64 generation;
    FileSystem& fs;
    NameProver names;
    FolderPresence folderPresence; // the run's own thread only

    qint64 progressStep = 33554432;
    qint64 handoffBytes = 4294967296;
    bool pipelinedVerify = true;
    bool concurrentFanout = true;
};

} // namespace tolvane
