#pragma once

#include "copy/CopyEvent.h"
#include "copy/CopyJob.h"
#include "copy/CopyStage.h"
#include "copy/PendingCopies.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "copy/RunGear.h"
#include "copy/RunPreflight.h"
#include "copy/RunTally.h"
#include "copy/RunWords.h"
#include "copy/VerifyStage.h"
#include "foundation/EventChannel.h"

#include <QString>
#include <QUuid>

#include <memory>

namespace tolvane {

class LocalCopyEngine;

// One job run, from the refusal test to the Finished event, on the run's own
// thread. The run is the one place that knows the order of its stages: the
// preflight, the copy of every file, the verification behind the copy and
// after it, and the catch-up of drives that lagged behind. The stages share
// the run's data (context, drives, tally, gear, pending copies) and never
// call one another: what one stage's work hands to the next goes through here.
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
    // The destinations checked, the refusal test, the job's folders and the
    // leftovers of earlier runs; false when the run was refused.
    bool prepare();
    // The gear, the verify queues, the lanes and the readers of the run.
    void setUp();
    // The flushes behind the copy and the verify queues drained, but of
    // drives that lag, and what the queues made taken into the run.
    void drain();
    // The destinations' totals, every pair answered, the Finished event.
    void finish();
    // The file's copies are all written: they go on to the readers behind
    // the copy pass, and those landed long enough ago to the verify queues.
    void handOn(const PlannedFile& file);
    void handOff();
    // What was set aside for drives that lagged: done drive by drive as each
    // answers again (or settled as stopped or not responding).
    void catchUp();
    // The catch-up of one drive: what its queue and batch still held, the
    // copies set aside for it made again, and every copy of it verified.
    void settleDrive(const QUuid& dest);

    RunContext ctx_;
    RunDrives drives_;
    RunTally tally_;
    RunGear gear_;
    PendingCopies pending_;
    RunPreflight preflight_;
    CopyStage copy_;
    VerifyStage verify_;
};

} // namespace tolvane
