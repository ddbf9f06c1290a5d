#include "app/run/RunPump.h"

#include "app/run/RunRecords.h"
#include "app/words/RunPhrases.h"
#include "records/RunVerdicts.h"

#include <QSet>

namespace tolvane::app {

namespace {

constexpr int pollMs = 20;
// A big run's events come by the thousand each second: the deck takes them
// a slice at a time and answers keys and paints between slices.
constexpr int pumpSliceEvents = 200;
constexpr qint64 progressPaceMs = 100;
constexpr qint64 checkpointPaceMs = 2000;
constexpr qint64 formatCheckWaitMs = 20000;
constexpr qint64 hardStopGraceMs = 15000;

template <class... F>
struct Cases : F... {
    using F::operator()...;
};
template <class... F>
Cases(F...) -> Cases<F...>;

} // namespace

struct RunPump::RunTask {
    qint64 runID = 0;
    std::shared_ptr<CopyEngine> engine;
    EventStream<CopyEvent> stream;
    Scheduler::Token poll;
    std::optional<CopyEvent> pendingProgress;
    QDateTime lastProgressHandled;
    bool cancelled = false;
    bool ended = false;
    // A hard stop was asked: the engine erases its unfinished copy and ends
    // the stream; until then only results that stand on their own count.
    std::optional<QDateTime> hardStopAt;
    // The finished event waiting for the format check.
    std::optional<JobResult> heldFinished;
    QDateTime heldSince;
    Scheduler::Token formatWait;
    // The rest of a slice-cut pump is asked for on the deck's queue.
    bool slicePosted = false;
};

RunPump::RunPump(Ports ports, Deck deck)
    : s_(ports),
      d_(deck),
      alive_(std::make_shared<RunPump*>(this))
{
}

RunPump::~RunPump()
{
    alive_.reset();
    close();
}

void RunPump::launch(qint64 runID, std::shared_ptr<CopyEngine> engine, CopyJob job)
{
    auto task = std::make_shared<RunTask>();
    task->runID = runID;
    task->engine = engine;
    task->lastProgressHandled = s_.clock.now();
    task->stream = engine->run(std::move(job));
    std::weak_ptr<RunTask> weakTask = task;
    task->poll = s_.scheduler.every(pollMs, [this, weakTask] {
        if (const auto t = weakTask.lock())
            pump(t);
    });
    task_ = task;
}

void RunPump::letGo()
{
    if (task_) {
        task_->cancelled = true;
        task_->stream.cancel();
        task_.reset();
    }
}

void RunPump::close()
{
    if (task_) {
        task_->stream.cancel();
        task_.reset();
    }
}

void RunPump::hardStop()
{
    if (task_ && !task_->hardStopAt)
        task_->hardStopAt = s_.clock.now();
}

void RunPump::pump(const std::shared_ptr<RunTask>& task)
{
    // A task that is no longer the deck's current one ends without a word:
    // its end belongs to a run that is over, never to the run now going.
    if (task != task_ || task->ended)
        return;
    if (task->heldFinished)
        return;
    // The engine ends a hard-stopped run within seconds; a stream that stays
    // open past that is let go, so the deck is never stuck on it.
    if (task->hardStopAt && task->hardStopAt->msecsTo(s_.clock.now()) >= hardStopGraceMs && !task->cancelled) {
        task->cancelled = true;
        task->stream.cancel();
    }
    for (int taken = 0; !task->cancelled; ++taken) {
        if (taken == pumpSliceEvents) {
            // The rest waits behind what is queued for the deck now, not
            // for the next poll: the run never falls behind its engine.
            if (!task->slicePosted) {
                task->slicePosted = true;
                std::weak_ptr<RunPump*> weak = alive_;
                std::weak_ptr<RunTask> weakTask = task;
                s_.main.post([weak, weakTask] {
                    const auto loop = weak.lock();
                    const auto t = weakTask.lock();
                    if (!loop || !t)
                        return;
                    t->slicePosted = false;
                    (*loop)->pump(t);
                });
            }
            return;
        }
        std::optional<CopyEvent> event = task->stream.tryNext();
        if (!event)
            break;
        deliver(task, std::move(*event));
        if (task != task_ || task->heldFinished)
            return;
    }
    if (task->cancelled || task->stream.isDone())
        endOfStream(task);
}

void RunPump::deliver(const std::shared_ptr<RunTask>& task, CopyEvent event)
{
    if (d_.run.stopRequested() || task->hardStopAt) {
        // Only a result that stands on its own after a stop is taken. The
        // rest are the stop's leftovers; after a pull they are the files it
        // cut off, which the deck still shows as not delivered.
        task->pendingProgress.reset();
        if (const auto* r = std::get_if<CopyEvents::FileResult>(&event)) {
            if (StoppedRun::keepsResult(r->result))
                handleCopyEvent(event);
            else if (d_.run.stopCause())
                d_.run.markCutOff(r->result);
        }
        return;
    }
    if (std::holds_alternative<CopyEvents::Progress>(event)) {
        task->pendingProgress = std::move(event);
        const QDateTime now = s_.clock.now();
        if (task->lastProgressHandled.msecsTo(now) >= progressPaceMs) {
            task->lastProgressHandled = now;
            const CopyEvent paced = std::move(*task->pendingProgress);
            task->pendingProgress.reset();
            handleCopyEvent(paced);
        }
        return;
    }
    if (task->pendingProgress) {
        const CopyEvent held = std::move(*task->pendingProgress);
        task->pendingProgress.reset();
        handleCopyEvent(held);
    }
    if (const auto* finished = std::get_if<CopyEvents::Finished>(&event); finished && d_.seats.unknownSentryPending) {
        // The verdict waits a while for the format check of the card.
        task->heldFinished = finished->result;
        task->heldSince = s_.clock.now();
        std::weak_ptr<RunTask> weakTask = task;
        task->formatWait = s_.scheduler.every(200, [this, weakTask] {
            const auto t = weakTask.lock();
            if (!t || t != task_ || !t->heldFinished)
                return;
            const bool timedOut = t->heldSince.msecsTo(s_.clock.now()) >= formatCheckWaitMs;
            if (d_.seats.unknownSentryPending && !timedOut)
                return;
            if (d_.seats.unknownSentryPending) {
                s_.journal.line(QStringLiteral("VERDICT · the format check hadn't finished — SAFE TO FORMAT withheld"));
                d_.run.formatCheckLate();
            }
            JobResult result = std::move(*t->heldFinished);
            t->heldFinished.reset();
            t->formatWait.reset();
            d_.handoffs.finished(std::move(result));
            pump(t);
        });
        return;
    }
    if (auto* finished = std::get_if<CopyEvents::Finished>(&event)) {
        d_.handoffs.finished(std::move(finished->result));
        return;
    }
    handleCopyEvent(event);
}

void RunPump::endOfStream(const std::shared_ptr<RunTask>& task)
{
    task->ended = true;
    if (task->pendingProgress) {
        const CopyEvent held = std::move(*task->pendingProgress);
        task->pendingProgress.reset();
        handleCopyEvent(held);
    }
    d_.run.streamEnded();
    task->poll.reset();
    if (task != task_)
        return;
    task_.reset();
    if (d_.go.state() != GoState::running)
        return;
    const qint64 planned = d_.run.job() ? qint64(d_.run.job()->files.size()) : 0;
    s_.journal.line(QStringLiteral("COPY STOPPED %1 — %2/%3 files were verified")
                        .arg(d_.run.stopCause().value_or(QStringLiteral("by user")))
                        .arg(d_.run.verifiedFileIDs.get().size())
                        .arg(planned));
    if (d_.run.job())
        d_.road.runStoppedWith.tell(*d_.run.job(), d_.run.liveResults.get(), QString());
    d_.road.runEnded.tell();
    // A stopped run files no papers: its claim on a record ends here.
    d_.run.releaseOwedPapers(d_.run.liveOwedID());
    // The live manifests stay on the drives to tell what the stopped run
    // left there; they are written once more with every file's last state,
    // so a later resume finds each verified copy named as verified, and they
    // say the run stopped: nothing rewrites them any more.
    // Once they are, the drives are read again for what the stopped run
    // left: RESUME is offered on this deck without seating anything again.
    std::weak_ptr<RunPump*> weak = alive_;
    MainQueue* main = &s_.main;
    auto tellStopped = [weak] {
        if (const auto loop = weak.lock(); loop && (*loop)->d_.go.state() != GoState::running)
            (*loop)->d_.road.runStopped.tell();
    };
    if (!d_.run.manifestURLs.get().empty() && !d_.run.manifestPlan.get().empty()) {
        ManifestRewriteGate::shared().raise();
        const std::vector<ManifestWriter::Plan> plans = d_.run.manifestPlan.get();
        const QHash<QString, QString> states = d_.run.manifestStates.get();
        s_.background.start([plans, states, main, tellStopped] {
            {
                std::lock_guard whole(ManifestRewriteGate::shared().writeLock());
                ManifestWriter::writeStopped(plans, states);
            }
            main->post(tellStopped);
        });
    } else {
        main->post(tellStopped);
    }
    d_.go.reset();
}

void RunPump::learnOnePhysicalDrive()
{
    // Telling the device behind a volume reads the drive, and a hung drive
    // must never hold the deck: a worker asks, and the answer counts only
    // for the run that asked.
    std::vector<QString> volumes;
    for (const DestinationDrive& drive : d_.seats.seatedCopies()) {
        if (drive.volumeURL)
            volumes.push_back(*drive.volumeURL);
    }
    std::weak_ptr<RunPump*> weak = alive_;
    MainQueue* main = &s_.main;
    VolumeFacts* facts = &s_.volumes;
    const qint64 asked = d_.run.generation();
    s_.background.start([weak, main, facts, volumes, asked] {
        QSet<QString> keys;
        bool known = true;
        for (const QString& volume : volumes) {
            const auto key = facts->deviceKey(volume);
            if (!key) {
                known = false;
                break;
            }
            keys.insert(*key);
        }
        const bool one = known && !volumes.empty() && keys.size() == 1;
        main->post([weak, asked, one] {
            if (const auto loop = weak.lock(); loop && (*loop)->d_.run.generation() == asked)
                (*loop)->d_.run.onePhysicalDrive.set(one);
        });
    });
}

void RunPump::handleCopyEvent(const CopyEvent& event)
{
    std::visit(Cases{
                   [&](const CopyEvents::Phase& p) {
                       switch (p.phase) {
                       case CopyPhase::analyzing:
                           d_.go.setState(GoState::running);
                           d_.go.setPhaseWord(QStringLiteral("READING"));
                           break;
                       case CopyPhase::copying:
                           d_.go.setState(GoState::running);
                           d_.go.setPhaseWord(QStringLiteral("COPYING ") + RunPhrases::mediaWord(d_.seats.card));
                           break;
                       case CopyPhase::verifying:
                           d_.go.setState(GoState::running);
                           d_.go.setPhaseWord(QStringLiteral("VERIFYING ") + RunPhrases::mediaWord(d_.seats.card));
                           break;
                       case CopyPhase::done:
                           learnOnePhysicalDrive();
                           d_.go.setPhaseWord(QStringLiteral("FINISHING"));
                           break;
                       }
                   },
                   [&](const CopyEvents::Progress& p) {
                       const double c = d_.run.copyFrac();
                       const double mapped = p.fraction < 0.5 ? 2 * p.fraction * c : c + (p.fraction - 0.5) * 2 * (1 - c);
                       // After a rewrap pass the knob goes on from where the pass left it.
                       const std::optional<double>& floor = d_.run.rewrapProgressFloor();
                       d_.go.tick(floor ? *floor + mapped * (1 - *floor) : mapped);
                       d_.run.noteProgress(p.fraction);
                       if (p.fraction >= 0.5 && !d_.run.copyPhaseEndedAt())
                           d_.run.copyPhaseEnded(s_.clock.now());
                       d_.runLogger.progress(p.fraction);
                   },
                   [&](const CopyEvents::ActiveFile& a) {
                       d_.run.stampFileState(a.id, QStringLiteral("copying"));
                       d_.run.rewriteManifestsIfDue();
                       d_.run.copiedFileIDs.mutate([&](std::set<QUuid>& ids) { ids.insert(a.id); });
                   },
                   [&](const CopyEvents::Landed& l) {
                       d_.run.laneWritten.mutate([&](std::map<QUuid, qint64>& n) { ++n[l.destinationID]; });
                       d_.run.stampWork(EngineFileResult::key(l.fileID, l.destinationID),
                                        QStringLiteral("copied — verify pending"));
                       d_.run.rewriteManifestsIfDue();
                   },
                   [&](const CopyEvents::FileResult& f) {
                       const EngineFileResult& r = f.result;
                       d_.run.recordResult(r);
                       d_.run.applyFileResult(r);
                       if (r.status == FileStatus::verified)
                           flushCheckpoint();
                       QString state;
                       switch (r.status) {
                       case FileStatus::verified: state = QStringLiteral("✓ verified"); break;
                       case FileStatus::skipped:
                           state = QStringLiteral("⚠ not copied — ")
                                   + (r.reason.isEmpty() ? QStringLiteral("skipped") : r.reason);
                           break;
                       case FileStatus::flagged:
                       case FileStatus::didntFit:
                           state = QStringLiteral("⚠ ") + (r.reason.isEmpty() ? QStringLiteral("flagged") : r.reason);
                           break;
                       }
                       d_.run.stampManifestState(r.key(), state);
                       d_.run.rewriteManifestsIfDue();
                   },
                   [&](const CopyEvents::DestinationFull& d) {
                       d_.run.laneFull.mutate([&](std::set<QUuid>& ids) { ids.insert(d.destinationID); });
                       // The lane is named by its own copy slot, whatever
                       // slots stand empty before it.
                       qint64 lane = 1;
                       qint64 others = 0;
                       if (const auto& job = d_.run.job()) {
                           others = qint64(job->destinations.size()) - 1;
                           for (const EngineDestination& e : job->destinations) {
                               if (e.id == d.destinationID)
                                   lane = e.role.number;
                           }
                       }
                       const QString phrase = RunPhrases::driveFull(lane, others);
                       s_.notices.post(phrase, Tone::amber(), RunPhrases::noticeSeconds);
                       d_.run.standingNotice.set(phrase);
                   },
                   [&](const CopyEvents::Finished& f) { d_.handoffs.finished(f.result); },
               },
               event);
}

void RunPump::flushCheckpoint()
{
    if (!d_.run.job() || !d_.seats.card || !d_.seats.card->cardID || d_.seats.card->cardID->isEmpty()
        || d_.run.checkpointPending.get().empty())
        return;
    const QDateTime now = s_.clock.now();
    if (d_.run.checkpointPending.get().size() <= 24 && d_.run.checkpointAt.get().msecsTo(now) < checkpointPaceMs)
        return;
    const std::vector<QUuid> ids = d_.run.checkpointPending.get();
    d_.run.checkpointPending.set({});
    d_.run.checkpointAt.set(now);
    const QString folder = RunRecords::cardFolderWithinVolume(d_.seats.card->rootURL);
    std::vector<FileLedger::CheckpointEntry> rows;
    for (const QUuid& id : ids) {
        const auto file = d_.run.fileByID.get().find(id);
        if (file == d_.run.fileByID.get().end() || d_.run.job()->rewraps.count(id))
            continue;
        const auto hash = d_.run.verifiedHashByFile.get().find(id);
        rows.push_back({folder + file->second.original, file->second.sizeBytes,
                        hash != d_.run.verifiedHashByFile.get().end() ? hash->second : QString()});
    }
    RunHistory* history = &s_.history;
    const QString jobID = d_.runLogger.jobID();
    const QString cardID = *d_.seats.card->cardID;
    s_.background.start([history, jobID, cardID, rows] { history->recordRunningCheckpoint(jobID, cardID, rows); });
}

} // namespace tolvane::app
