#include "app/run/RootView.h"

#include "foundation/SettingsKeys.h"
#include "recognition/CardProfile.h"

#include "history/Ledger.h"
#include "sync/MemoraDeviceProbe.h"

#include "app/run/AfterRunCheck.h"
#include "app/run/DeckRules.h"
#include "app/run/FinishPapers.h"
#include "app/run/RunPump.h"
#include "app/words/RunPhrases.h"
#include "clipcheck/ScreeningFacts.h"
#include "clipcheck/TreeVerify.h"
#include "copy/LocalCopyEngine.h"
#include "foundation/FileRole.h"
#include "foundation/HashKind.h"
#include "foundation/UserDefaults.h"
#include "naming/RenamerModel.h"
#include "history/MacIdentity.h"
#include "papers/MHLRun.h"
#include "papers/Receipt.h"
#include "papers/ReportHeader.h"
#include "papers/RunVerdictWords.h"
#include "records/RunVerdicts.h"
#include "recognition/CaptureTime.h"
#include "proofs/PendingPaper.h"
#include "report/ReportSeal.h"


#include <algorithm>

namespace tolvane::app {

namespace {

QString driveKindWord(DriveKind kind)
{
    switch (kind) {
    case DriveKind::ssd: return QStringLiteral("SSD");
    case DriveKind::hdd: return QStringLiteral("HDD");
    case DriveKind::sd: return QStringLiteral("SD CARD");
    case DriveKind::network: return QStringLiteral("NETWORK");
    case DriveKind::generic: return QStringLiteral("DRIVE");
    }
    return QStringLiteral("DRIVE");
}

} // namespace

RootView::RootView(RunServices services, RenamerModel& renamer, std::shared_ptr<CopyEngine> localEngine,
                   RunLogger::Ports loggerPorts)
    : run(services.clock, services.background),
      s_(services),
      renamer_(renamer),
      localEngine_(std::move(localEngine)),
      runLogger_(std::move(loggerPorts)),
      alive_(std::make_shared<RootView*>(this))
{
    // The knob's remaining-time estimate runs on the deck's clock.
    go.setClock(&s_.clock);
    // A press waiting for a seat still reading its drive goes on once a
    // lane's seat has read it.
    seats.observeLaneReads([this] { seatRead(); });
    chain_ = std::make_unique<AutoChain>(
        AutoChainDeck{go, run, card, copiedCardIDs, awaitingReportBanner, autoChain, autoStartPending, autoLastCard,
                      runInChain, awaitingSessionEntry, sessionPending, ejectRetrying, sessionLog},
        AutoChainServices{s_.settings, s_.journal, s_.scheduler, s_.main, s_.background, s_.volumes, s_.eject,
                          s_.sessionReport, renamer_},
        AutoChainHands{
            .pressGo = [this] { goPressed(); },
            .seatedCopies = [this] { return seatedCopies(); },
            .notice = [this](const QString& line) { notice(line); },
            .clearDeck = [this](bool settle, bool forNextCard) { clearDeck(settle, forNextCard); },
        });
    gate_ = std::make_unique<GoGate>(
        GoGate::Ports{s_.main, s_.background, s_.volumes, s_.readers},
        GoGate::Deck{go, copies, goPressID, goAwaitingSeat},
        GoGate::Hands{
            .notice = [this](const QString& line) { notice(line); },
            .hasSource = [this] { return hasSource(); },
            .seatedCopies = [this] { return seatedCopies(); },
            .refreshSeatedFreeSpace = [this] { refreshSeatedFreeSpace(); },
            .startsFresh = [this] { return startsFresh(); },
            .roomlessDestination = [this] { return roomlessDestination(); },
            .startRun = [this] { startRun(); },
        });
    launch_ = std::make_unique<RunLaunch>(
        RunLaunch::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.settings,
                         s_.owedFiling},
        RunLaunch::Deck{go, run, card, pendingRewrap, imagesOn, unwrapOn, planPressID, cardKindWord, mediaKey,
                        runCopyFrac, copyPhaseEndedAt, stopCause, sentryUnfinished, autoChain, autoLastCard,
                        runInChain, awaitingSessionEntry, sessionPending, sessionLog, runGeneration_, runLogger_,
                        renamer_, runBegins, launchEstimate, bankDelivery},
        RunLaunch::Hands{
            .notice = [this](const QString& line) { notice(line); },
            .engineDestinations = [this] { return engineDestinations(); },
            .seatedInterruptedJob = [this] { return seatedInterruptedJob(); },
            .startsFresh = [this] { return startsFresh(); },
            .preflightRewrap = [this] { return preflightRewrap(); },
            .stageRewrap =
                [this](PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch) {
                    stageRewrap(std::move(pending), std::move(job), std::move(launch));
                },
            .autoOn = [this] { return autoOn(); },
            .noteFolderSteppedAside =
                [this](const CopyJob& job, const QString& suffix) { noteFolderSteppedAside(job, suffix); },
            .clearFolderSteppedAside = [this] { clearFolderSteppedAside(); },
            .letGoRun = [this] { pump_->letGo(); },
            .pump = [this](qint64 runID, std::shared_ptr<CopyEngine> engine,
                           CopyJob job) { pump_->launch(runID, std::move(engine), std::move(job)); },
        },
        localEngine_);
    pump_ = std::make_unique<RunPump>(
        RunPump::Ports{s_.clock, s_.scheduler, s_.journal, s_.main, s_.background, s_.notices, s_.volumes,
                       s_.history},
        RunPump::Deck{go, run, card, runLogger_, runCopyFrac, rewrapProgressFloor, copyPhaseEndedAt, stopCause,
                      unknownSentryPending, sentryUnfinished, runGeneration_},
        RunPump::Hands{
            .finished = [this](JobResult result) { handleFinished(std::move(result)); },
            .recordStopped = [this](const CopyJob& job) { finish_->recordStoppedRun(job); },
            .clearRewrapSession = [this] { clearRewrapSession(); },
            .releaseOwedPapers = [this] { launch_->releaseOwedPapers(launch_->liveOwedID()); },
            .stopped =
                [this] {
                    if (runStopped)
                        runStopped();
                },
            .seatedCopies = [this] { return seatedCopies(); },
        });
    finish_ = std::make_unique<RunFinish>(
        RunFinish::Ports{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.notifier,
                         s_.settings, s_.clipCheck, s_.printedReport, s_.owedPapers},
        RunFinish::Deck{go, run, card, copies, cardKindWord, copyPhaseEndedAt, unwrapOn, renamer_, runLogger_,
                        launch_->liveOwedID(), launch_->launchVolumes(), launch_->launchRead()},
        RunFinish::Hands{
            .claimOwedPapers = [this] { launch_->claimOwedPapers(); },
            .releaseOwedPapers = [this](const QUuid& id) { launch_->releaseOwedPapers(id); },
            .seatedCopies = [this] { return seatedCopies(); },
            // Drive work never runs on the deck's thread: the close-off of the
            // live manifests, the hash lists and the receipts go to a worker,
            // which posts what it wrote back to the deck.
            .filePapers =
                [this](FinishPapersInput input) {
                    s_.background.start(
                        [input = std::move(input)]() mutable { FinishPapers::file(std::move(input)); });
                },
            .papersFiled =
                [this](const QUuid& token, PapersFiled filed) {
                    papersOwedTo(token, filed.owedTo);
                    // The record is left as it must stay: what is still owed is
                    // the filing's to take up when its drives are back. A check
                    // still to come keeps it until the check has ended.
                    if (!filed.checkFollows)
                        launch_->releaseOwedPapers(filed.owedPaperID);
                    papersFiled(token, filed.receipts, filed.firstPaper, filed.mhls, std::move(filed.line),
                                filed.sessionRun);
                },
            .checkEnded =
                [this](const QUuid& id, bool papersStillOwed) {
                    launch_->releaseOwedPapers(id);
                    if (papersStillOwed && owedPapersFreed)
                        owedPapersFreed();
                },
        });
    rewrapDetour_ = std::make_unique<RewrapDetour>(
        RewrapDetour::Services{s_.clock, s_.journal, s_.main, s_.background, s_.volumes, s_.history, s_.rewrap},
        RewrapDetour::Deck{go, run, card, pendingRewrap, rewrapActive, rewrapProgressFloor},
        RewrapDetour::Hands{
            [this](const QString& line) { postNotice(line); },
            [this] {
                if (runBegins)
                    runBegins();
            },
            [this] { return cardReadSpeed ? cardReadSpeed() : std::nullopt; },
            [this](const CopyJob& job, const std::vector<EngineFileResult>& results) {
                finish_->recordStoppedRun(job, results);
            },
            [this](const CopyJob& job) { return launch_->planLiveManifests(job); },
        },
        localEngine_);
}

RootView::~RootView()
{
    alive_.reset();
    pump_->close();
}

bool RootView::runTaskLive() const
{
    return pump_->live();
}

void RootView::notice(const QString& line)
{
    s_.notices.post(line, Tone::amber(), RunPhrases::noticeSeconds);
}

// ---- GO ----------------------------------------------------------------------

bool RootView::startsFresh() const
{
    return seats.startsFresh(bool(run.result.get()), run.job().has_value(), run.jobCardID.get());
}

void RootView::refreshSeatedFreeSpace()
{
    seats.refreshSeatedFreeSpace(s_.volumes, s_.main, s_.background);
}

void RootView::goPressed()
{
    gate_->goPressed();
}

void RootView::goFoldersResolved(const QUuid& press, const std::vector<QString>& seated, const QStringList& folders,
                                 const std::vector<std::optional<DriveIdentity>>& found)
{
    gate_->goFoldersResolved(press, seated, folders, found);
}

void RootView::seatRead()
{
    gate_->seatRead();
}

// ---- run start and launch -----------------------------------------------------

void RootView::startRun()
{
    launch_->startRun();
}

QString RootView::runCardName() const
{
    return launch_->runCardName();
}

bool RootView::jobNamesOn() const
{
    return launch_->jobNamesOn();
}

QString RootView::jobClient() const
{
    return launch_->jobClient();
}

QString RootView::jobProject() const
{
    return launch_->jobProject();
}

RootView::DriveFacts RootView::readDriveFacts(const VolumeFacts& volumes,
                                              const std::vector<EngineDestination>& destinations)
{
    return RunLaunch::readDriveFacts(volumes, destinations);
}

bool RootView::jobLacksRoom(const CopyJob& job, const DriveFacts& facts) const
{
    return launch_->jobLacksRoom(job, facts);
}

std::optional<QString> RootView::fat32Refusal(const CopyJob& job, const DriveFacts& facts)
{
    return launch_->fat32Refusal(job, facts);
}

void RootView::launchJob(CopyJob job, std::shared_ptr<CopyEngine> engine,
                         std::shared_ptr<RunSession::PreparedJob> prepared)
{
    launch_->launchJob(std::move(job), std::move(engine), std::move(prepared));
}

HashKind RootView::engineHashKind() const
{
    return launch_->engineHashKind();
}

RootView::EnginePillValues RootView::enginePills() const
{
    return launch_->enginePills();
}

void RootView::handleFinished(JobResult result)
{
    FinishContext context;
    context.card = card;
    context.cardKind = cardKindWord;
    context.reportingOn = SettingsKeys::flag(s_.settings, QStringLiteral("reportingOn"));
    context.jobNamesOn = jobNamesOn();
    context.copyClone = !renamer_.renameOn() && !unwrapOn && card && !card->isCameraMedia;
    if (unknownFormatNote)
        context.unknownFormatNote = *unknownFormatNote;
    else if (sentryUnfinished)
        context.unknownFormatNote = QStringLiteral(
            "The format check didn't finish before the copy did — Tolvane can't confirm it recognized every file");
    doneRunWasCopyClone = context.copyClone;
    doneCardName = card ? card->name : doneCardName;

    // The results go on to the finish's workers whole (a big card's are
    // tens of thousands); what the deck still reads of them is taken first.
    const bool clean = result.isClean();
    const bool sourceUnstable = result.sourceUnstable;
    const qint64 unreadableFolders = qint64(result.unreadableSource.size());
    const bool copyClone = context.copyClone;
    const FinishOutcome outcome = finish_->finish(std::move(result), std::move(context));
    // The movies a rewrap pass left in its session on COPY 1 were this
    // run's sources; every delivered copy stays where it is.
    clearRewrapSession();
    rewrapProgressFloor.reset();
    go.setState(sourceUnstable || !clean ? GoState::error : GoState::done);
    // A good run is announced once its papers are filed; a failed one at once.
    if (go.state() == GoState::done) {
        awaitingReportBanner = true;
        // The chain looks at the card a while after the knob reached done.
        std::weak_ptr<RootView*> weak = alive_;
        oneShots_.push_back(s_.scheduler.after(6000, [weak] {
            if (const auto view = weak.lock(); view && (*view)->go.state() == GoState::done)
                (*view)->chain_->autoAfterRun(0);
        }));
    } else {
        finish_->announceRunFinish();
        autoLastCard = false;
        if (autoChain) {
            autoChain = false;
            fileSessionReportWhenReady();
            s_.journal.line(QStringLiteral("AUTO · chain ended — the run did not verify; the card stays, GO is needed again"));
        }
    }
    if (clean && !sourceUnstable && !copyClone)
        renamer_.markReelUsed();
    if (clean && !sourceUnstable)
        go.setPhaseWord(QStringLiteral("COMPLETE"));
    if (unreadableFolders > 0)
        notice(RunPhrases::countPhrase(unreadableFolders, QStringLiteral("SOURCE FOLDER"))
               + QStringLiteral(" UNREADABLE · KEEP THE CARD"));
    if (runCounted) {
        const auto verdict = run.verdict.get();
        runCounted({verdict == RunVerdict::safeToFormat || verdict == RunVerdict::verifiedCopy,
                    clean && !sourceUnstable, outcome.verifiedFiles, outcome.verifiedBytes});
    }
    if (outcome.report) {
        if (clean && outcome.cardID)
            copiedCardIDs.insert(*outcome.cardID);
        if (clean && mediaKey && !mediaKey->isEmpty())
            s_.settings.remove(QStringLiteral("resume.namingDate.") + *mediaKey);
        // The card's visit and the close of its open run go to the card
        // history away from the deck's thread.
        std::vector<QString> names;
        std::vector<CardIndex::DriveSeen> drives;
        for (const DestinationDrive& drive : seatedCopies()) {
            names.push_back(drive.name);
            CardIndex::DriveSeen seen;
            seen.label = drive.name;
            seen.uuid = drive.volumeUUID;
            seen.capacityGB = drive.totalGB;
            seen.kind = driveKindWord(drive.kind);
            drives.push_back(seen);
        }
        std::vector<std::optional<QString>> volumeURLs;
        for (const DestinationDrive& drive : seatedCopies())
            volumeURLs.push_back(drive.volumeURL);
        VolumeFacts* volumes = &s_.volumes;
        RunHistory* history = &s_.history;
        const std::optional<QString> key = mediaKey;
        const QString label = card ? card->name : doneCardName;
        const QString kind = cardKindWord;
        const QString jobID = runLogger_.jobID();
        const QDateTime date = s_.clock.now();
        const qint64 files = run.job() ? qint64(run.job()->files.size()) : 0;
        const qint64 bytes = run.totalBytes.get();
        const QString client = jobClient();
        const QString project = jobProject();
        const QString machine = MacIdentity::machineLabel();
        s_.background.start([=]() mutable {
            // The drives' file systems are read here: a drive that hangs
            // never holds up the deck.
            for (size_t i = 0; i < drives.size() && i < volumeURLs.size(); ++i) {
                if (volumeURLs[i])
                    drives[i].filesystem = volumes->filesystemName(*volumeURLs[i]);
            }
            history->recordVisit(key, label, kind, jobID, date, files, bytes, clean, client, project, names, drives,
                                 machine);
            history->closeRun(jobID, key);
        });
    }
}

bool RootView::preflightRewrap()
{
    return rewrapDetour_->preflightRewrap();
}

void RootView::stageRewrap(PendingRewrap pending, CopyJob job, std::function<void(CopyJob)> launch)
{
    rewrapDetour_->stageRewrap(std::move(pending), std::move(job), std::move(launch));
}

void RootView::clearRewrapSession()
{
    rewrapDetour_->clearRewrapSession();
}

std::optional<QString> RootView::rewrapSessionFolder() const
{
    return rewrapDetour_->rewrapSessionFolder();
}

void RootView::postNotice(const QString& line, Tone tone, double seconds)
{
    s_.notices.post(line, tone, seconds);
}

void RootView::papersOwedTo(const QUuid& token, const std::vector<QString>& drives)
{
    if (token != run.finishToken.get() || drives.empty())
        return;
    run.papersOwedTo.set(drives);
    // The verdict stands, but a drive without its papers is said out loud:
    // they are filed when it is mounted again.
    for (const QString& name : drives) {
        s_.journal.line(QStringLiteral("REPORT owed · ") + name
                        + QStringLiteral(" missed its papers — filed when it is mounted again"));
        s_.notices.post(RunPhrases::fitPhrase(QStringLiteral("PAPERS OWED TO "), name, QStringLiteral(" — REMOUNT IT")),
                        Tone::alarm(), 8.0);
    }
}

void RootView::papersFiled(const QUuid& token, const std::vector<QString>& receipts,
                           const std::optional<QString>& firstPaper, const std::vector<QString>& mhls,
                           RunAnnouncements::PapersLine line, const SessionRun& sessionRun)
{
    // Papers of a run that is no longer the session's own change nothing.
    if (token != run.finishToken.get())
        return;
    run.receiptURLs.set(receipts);
    run.mhlURLs.set(mhls);
    // The run's report is the first paper filed (the Verification Report on
    // the first drive, PDF or HTML page as the report mode asks); with
    // reporting off, the receipt stands for it.
    if (!run.reportURL.get()) {
        if (firstPaper)
            run.reportURL.set(firstPaper);
        else if (!receipts.empty())
            run.reportURL.set(receipts.front());
    }
    run.papersFiled.set(true);

    if (awaitingReportBanner) {
        awaitingReportBanner = false;
        finish_->announce(RunAnnouncements::fromPapers(line), run.reportURL.get());
    }
    const bool textOn = SettingsKeys::flag(s_.settings, QStringLiteral("textNotifyOn"));
    const QStringList recipients =
        RunAnnouncements::recipients(SettingsKeys::word(s_.settings, QStringLiteral("textNotifyNumbers")));
    if (!textOn) {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo + QStringLiteral(" · skipped — NOTIFY is off"));
    } else if (recipients.isEmpty()) {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo
                        + QStringLiteral(" · skipped — no recipients in the field"));
    } else {
        s_.journal.line(QStringLiteral("TEXT NOTIFY · ") + line.reportNo + QStringLiteral(" · sending"));
        s_.text.send(recipients, RunAnnouncements::messageBody(line, s_.clock.now()));
    }
    chain_->noteSessionRun(sessionRun);
}

// ---- STOP --------------------------------------------------------------------------------

void RootView::cancelEngineRun()
{
    pump_->hardStop();
    if (localEngine_)
        localEngine_->cancel();
}

void RootView::stopRun()
{
    // A start still waiting on its drives' answers is called off.
    planPressID = QUuid();
    goPressID = QUuid();
    goAwaitingSeat = nullptr;
    autoLastCard = false;
    // Between runs STOP also ends the clip checks still reading the drives;
    // each one still files what it got through.
    if (go.state() != GoState::running && s_.clipCheck.activity().count() > 0) {
        s_.clipCheck.activity().cancelAll();
        s_.notices.post(QString::fromUtf16(ScreeningWords::deepWord) + QStringLiteral(" STOPPED"), Tone::amber(), 4.0);
        s_.journal.line(QStringLiteral("SCANWISE · stopped by STOP"));
    }
    if (autoChain) {
        autoChain = false;
        fileSessionReportWhenReady();
        s_.journal.line(QStringLiteral("AUTO · chain ended by STOP"));
        if (go.state() != GoState::running) {
            s_.notices.post(QStringLiteral("AUTO STOPPED"), Tone::amber(), 1.5);
            return;
        }
    }
    if (go.state() == GoState::running && go.phaseWord() == u"PLANNING") {
        go.reset();
        if (card)
            go.arm();
        return;
    }
    // A rewrap pass ends at once: its staging copy, its rewraps and its
    // landings stop, and what already lies on the drives is recorded.
    rewrapDetour_->cancelRewrap();
    const bool hard =
        go.state() != GoState::running || !run.stopKeepsLanded || run.stopRequested || rewrapActive;
    if (hard) {
        cancelEngineRun();
    } else {
        run.stopRequested = true;
        if (auto* local = dynamic_cast<LocalCopyEngine*>(localEngine_.get()))
            local->softStop();
    }
    s_.rewrap.stopAll();
    switch (go.state()) {
    case GoState::error: break;
    case GoState::done: settleAfterRun(); break;
    case GoState::running: go.setPhaseWord(QStringLiteral("STOPPING")); break;
    case GoState::rest:
    case GoState::armed: go.reset(); break;
    }
}

// ---- AUTO ------------------------------------------------------------------------------

bool RootView::autoOn() const
{
    return chain_->autoOn();
}

void RootView::toggleAuto()
{
    chain_->toggleAuto();
}

void RootView::cardArmed()
{
    chain_->cardArmed();
}

void RootView::scheduleAutoStart()
{
    chain_->scheduleAutoStart();
}

void RootView::fileSessionReportWhenReady()
{
    chain_->fileSessionReportWhenReady();
}

void RootView::fileSessionReport(qint64 minimum, bool keep)
{
    chain_->fileSessionReport(minimum, keep);
}

// ---- eject and clear -------------------------------------------------------------------

void RootView::ejectCard()
{
    chain_->ejectCard();
}

void RootView::ejectCard(EjectRequest request)
{
    chain_->ejectCard(std::move(request));
}

void RootView::clearDeck(bool settle, bool forNextCard)
{
    if (forNextCard) {
        // The chain clears the deck for the next card: the card leaves, the
        // naming moves on and the knob rests.
        card.reset();
        renamer_.advanceCard();
        ++sessionCards;
        go.reset();
        return;
    }
    if (!settle) {
        doneCardName.clear();
        run.reset();
        clearFolderSteppedAside();
        card.reset();
        go.reset();
        return;
    }
    if (card)
        doneCardName = card->name;
    card.reset();
}

void RootView::noteFolderSteppedAside(const CopyJob& job, const QString& suffix)
{
    folderSteppedAside = suffix;
    folderLandsAs = OffloadPlanner::steppedAsideFolder(job, suffix).value_or(QString());
}

void RootView::clearFolderSteppedAside()
{
    folderSteppedAside.clear();
    folderLandsAs.clear();
}

void RootView::settleAfterRun()
{
    if (go.state() == GoState::done) {
        if (!doneRunWasCopyClone) {
            renamer_.advanceCard();
            ++sessionCards;
        }
        doneRunWasCopyClone = false;
        go.reset();
    } else if (go.state() == GoState::error) {
        run.reset();
        clearFolderSteppedAside();
        go.reset();
    }
}

void RootView::clearCard()
{
    if (go.state() == GoState::running) {
        s_.notices.post(QStringLiteral("STOP FIRST"), Tone::amber(), 1.5);
        return;
    }
    settleAfterRun();
    run.reset();
    clearFolderSteppedAside();
    doneCardName.clear();
    card.reset();
    go.reset();
}

} // namespace tolvane::app
