#include "app/run/RunFinish.h"

#include "app/run/AfterRunCheck.h"
#include "app/run/RunNames.h"
#include "app/run/RunRecords.h"
#include "app/words/RunPhrases.h"
#include "foundation/PathText.h"
#include "foundation/SettingsKeys.h"
#include "foundation/UserDefaults.h"
#include "history/Ledger.h"
#include "history/MacIdentity.h"
#include "naming/RenamerModel.h"
#include "papers/MHLRun.h"
#include "papers/ReportHeader.h"
#include "papers/RunVerdictWords.h"
#include "records/ResumeFromPapers.h"
#include "records/RunVerdicts.h"

#include <QSet>

#include <algorithm>
#include <set>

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

RunFinish::RunFinish(Ports ports, Deck deck)
    : s_(ports),
      d_(deck),
      alive_(std::make_shared<RunFinish*>(this))
{
    d_.road.runStoppedWith.connect(
        [this](const CopyJob& job, const std::vector<EngineFileResult>& results, const QString& sourceWord) {
            recordStoppedRun(job, results, sourceWord);
        });
}

RunFinish::~RunFinish()
{
    alive_.reset();
}

// ---- the finish ------------------------------------------------------------------------

void RunFinish::settle(JobResult result)
{
    FinishContext context;
    context.card = d_.seats.card;
    context.cardKind = d_.seats.cardKindWord;
    context.reportingOn = SettingsKeys::flag(s_.settings, QStringLiteral("reportingOn"));
    context.jobNamesOn = RunNames::jobNamesOn(d_.seats, d_.renamer);
    context.copyClone = !d_.renamer.renameOn() && !d_.seats.unwrap.on() && d_.seats.card && !d_.seats.card->isCameraMedia;
    if (d_.seats.unknownFormatNote)
        context.unknownFormatNote = *d_.seats.unknownFormatNote;
    else if (d_.run.sentryUnfinished())
        context.unknownFormatNote = QStringLiteral(
            "The format check didn't finish before the copy did — Tolvane can't confirm it recognized every file");
    d_.run.doneRun(d_.seats.card ? std::optional(d_.seats.card->name) : std::nullopt, context.copyClone);

    // The results go on to the finish's workers whole (a big card's are
    // tens of thousands); what the deck still reads of them is taken first.
    const bool clean = result.isClean();
    // Delivered clean, the knob goes to done; whether the card may be
    // cleared is the result's clearsCard() and the verdict made from it (a
    // run checked through a drive's driver is a verified copy: done, never
    // cleared).
    const bool deliveredClean = result.deliveredClean();
    // A run that ends flagged has still delivered its verified files under
    // the card's letter.
    const bool deliveredSome = std::any_of(result.files.begin(), result.files.end(),
                                           [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
    const qint64 unreadableFolders = qint64(result.unreadableSource.size());
    const bool copyClone = context.copyClone;
    const FinishOutcome outcome = finish(std::move(result), std::move(context));
    // The movies a rewrap pass left in its session on COPY 1 were this
    // run's sources; every delivered copy stays where it is.
    d_.road.runEnded.tell();
    d_.go.setState(deliveredClean ? GoState::done : GoState::error);
    // A good run is announced once its papers are filed; a failed one at once.
    const bool done = d_.go.state() == GoState::done;
    if (done)
        d_.run.bannerAwaited(true);
    else
        announceRunFinish();
    d_.road.runSettled.tell(RunSettled{d_.run.verdict.get(), done});
    // The letter is the card's once any file went out under it, so the next
    // card seated never takes it, whatever the verdict.
    if (!copyClone && (deliveredClean || deliveredSome))
        d_.renamer.markReelUsed();
    if (deliveredClean)
        d_.go.setPhaseWord(QStringLiteral("COMPLETE"));
    if (unreadableFolders > 0)
        s_.notices.post(RunPhrases::countPhrase(unreadableFolders, QStringLiteral("SOURCE FOLDER"))
                            + QStringLiteral(" UNREADABLE · KEEP THE CARD"),
                        Tone::amber(), RunPhrases::noticeSeconds);
    {
        const auto verdict = d_.run.verdict.get();
        d_.road.runCounted.tell(RunCount{verdict && letsCardGo(*verdict),
                                         deliveredClean, outcome.verifiedFiles, outcome.verifiedBytes});
    }
    if (outcome.report) {
        if (clean && outcome.cardID)
            d_.seats.copiedCardIDs.insert(*outcome.cardID);
        if (clean && d_.seats.mediaKey && !d_.seats.mediaKey->isEmpty())
            s_.settings.remove(QStringLiteral("resume.namingDate.") + *d_.seats.mediaKey);
        // The card's visit and the close of its open run go to the card
        // history away from the deck's thread.
        std::vector<QString> names;
        std::vector<CardIndex::DriveSeen> drives;
        for (const DestinationDrive& drive : d_.seats.seatedCopies()) {
            names.push_back(drive.name);
            CardIndex::DriveSeen seen;
            seen.label = drive.name;
            seen.uuid = drive.volumeUUID;
            seen.capacityGB = drive.totalGB;
            seen.kind = driveKindWord(drive.kind);
            drives.push_back(seen);
        }
        std::vector<std::optional<QString>> volumeURLs;
        for (const DestinationDrive& drive : d_.seats.seatedCopies())
            volumeURLs.push_back(drive.volumeURL);
        VolumeFacts* volumes = &s_.volumes;
        RunHistory* history = &s_.history;
        const std::optional<QString> key = d_.seats.mediaKey;
        const QString label = d_.seats.card ? d_.seats.card->name : d_.run.doneCardName();
        const QString kind = d_.seats.cardKindWord;
        const QString jobID = d_.runLogger.jobID();
        const QDateTime date = s_.clock.now();
        const qint64 files = d_.run.job() ? qint64(d_.run.job()->files.size()) : 0;
        const qint64 bytes = d_.run.totalBytes.get();
        const QString client = RunNames::jobClient(d_.seats, d_.renamer);
        const QString project = RunNames::jobProject(d_.seats, d_.renamer);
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

void RunFinish::learnRunSpeeds(const JobResult& result, const QString& cardKind)
{
    const auto started = d_.run.startedAt.get();
    if (result.sourceUnstable || !started || !d_.run.copyPhaseEndedAt() || !d_.run.job())
        return;
    const bool volumeJob = std::any_of(d_.run.job()->destinations.begin(), d_.run.job()->destinations.end(),
                                       [](const EngineDestination& d) { return d.volumeURL.has_value(); });
    const double megabytes = double(d_.run.totalBytes.get()) / 1e6;
    if (!volumeJob || !(megabytes > 100))
        return;
    const double copySeconds = double(started->msecsTo(*d_.run.copyPhaseEndedAt())) / 1000;
    const double verifySeconds = double(d_.run.copyPhaseEndedAt()->msecsTo(s_.clock.now())) / 1000;
    std::vector<std::optional<QString>> drives;
    for (const auto& drive : d_.seats.copies)
        if (drive)
            drives.push_back(drive->volumeURL);
    const double count = double(drives.size());
    // The volumes' UUIDs are read and the speeds stored away from the deck.
    s_.background.start([drives, cardKind, megabytes, copySeconds, verifySeconds, count] {
        for (const auto& volume : drives) {
            const std::optional<QString> uuid = Ledger::volumeUUID(volume);
            if (copySeconds > 3)
                Ledger::learnSpeed(QStringLiteral("copy.write"), uuid, cardKind, megabytes / copySeconds);
            if (verifySeconds > 3)
                Ledger::learnSpeed(QStringLiteral("copy.verify"), uuid, cardKind, megabytes * count / verifySeconds);
        }
    });
}

FinishOutcome RunFinish::finish(JobResult finished, FinishContext context)
{
    // The deck shows the very results the workers below are handed, never a
    // copy of its own: a big card's are tens of thousands of files.
    const auto finishing = std::make_shared<FinishedRun>();
    finishing->result = std::move(finished);
    d_.run.result.assign(SharedJobResult(std::shared_ptr<const JobResult>(finishing, &finishing->result)));
    d_.run.finishedAt.set(s_.clock.now());
    // The record this finish keeps, if any, is named by the run's claim; it
    // stays claimed until the worker below has left it as it must stay.
    if (d_.run.liveOwedID().isNull())
        d_.run.claimOwedPapers();
    const QUuid owedID = d_.run.liveOwedID();
    if (!d_.run.job()) {
        d_.run.releaseOwedPapers(owedID);
        return {};
    }
    const bool volumeJob = std::any_of(d_.run.job()->destinations.begin(), d_.run.job()->destinations.end(),
                                       [](const EngineDestination& d) { return d.volumeURL.has_value(); });
    const std::shared_ptr<const FinishedRun> held = holdRun(finishing, context, volumeJob);
    recordRun(held, context.cardKind);
    const RunVerdict verdict = settleVerdict(*held, context);
    if (!volumeJob) {
        d_.run.releaseOwedPapers(owedID);
        return {};
    }
    d_.handoffs.filePapers(papersInput(held, verdict, context, owedID));
    return outcomeOf(*held);
}

std::shared_ptr<const FinishedRun> RunFinish::holdRun(std::shared_ptr<FinishedRun> finishing, FinishContext& context,
                                                      bool volumeJob)
{
    // The live manifests of a run on drives stop here: no rewrite starts
    // after the finish, and their plans are handed to the workers below, not
    // copied (a big card's plans are thousands of lines per drive).
    std::vector<ManifestWriter::Plan> livePlans;
    if (volumeJob) {
        d_.run.manifestURLs.set({});
        d_.run.manifestPlan.mutate([&](std::vector<ManifestWriter::Plan>& plans) { livePlans.swap(plans); });
    } else {
        livePlans = d_.run.manifestPlan.get();
    }
    // The run's plan, results, card and live manifests go to the workers
    // below shared: the plan as the launch's worker copied it (copied here
    // only for a run launched otherwise), the rest handed over. A big run's
    // copies and their end stay off the deck's thread.
    finishing->job = d_.run.sharedJob();
    finishing->card = std::move(context.card);
    finishing->plans = std::move(livePlans);
    return finishing;
}

void RunFinish::recordRun(const std::shared_ptr<const FinishedRun>& held, const QString& cardKind)
{
    // The run record reads every drive's facts; it is made from a copy of
    // the run's logger away from the deck's thread.
    std::vector<std::optional<DestinationDrive>> lanes(d_.seats.copies.begin(), d_.seats.copies.end());
    auto logger = std::make_shared<RunLogger>(d_.runLogger);
    s_.background.start([logger, held, cardKind, lanes] {
        logger->finish(*held->job, held->result, held->card ? &*held->card : nullptr, cardKind, lanes,
                       std::nullopt, false);
    });
}

RunVerdict RunFinish::settleVerdict(const FinishedRun& held, const FinishContext& context)
{
    const CopyJob& job = *held.job;
    const JobResult& result = held.result;
    const bool allVerified = result.isClean();
    if (allVerified)
        learnRunSpeeds(result, context.cardKind);
    const bool cameraMedia = held.card ? held.card->isCameraMedia : true;
    const RunVerdict verdict = result.verdict(!context.unknownFormatNote.isEmpty(), cameraMedia, false);
    d_.run.verdict.set(verdict);
    d_.run.finishToken.set(QUuid::createUuid());
    d_.run.screening.assign(std::nullopt);
    d_.run.scanwiseProgress.assign(std::nullopt);
    d_.run.lastDoubleChecked.set(RunVerdicts::doubleCheckHeld(verdict, job, result));
    return verdict;
}

namespace {

// ---- the papers' input, step by step -----------------------------------------------

// The paper folder of each drive, with the drive seated under it and the
// volume it was on at launch (none when the launch read has not come back:
// the worker reads it then).
void paperFolders(FinishPapersInput& in, const RunFinish::Deck& d_)
{
    const CopyJob& job = *in.held->job;
    for (const EngineDestination& d : job.destinations) {
        if (const auto folder = MHLWriter::runFolder(in.held->plans, d)) {
            in.vols.push_back(*folder);
            in.after.vols.emplace_back(*folder, d.seated);
            in.volsOf.push_back(d.id);
            const auto seen = d_.run.launchVolumes().find(d.id);
            in.volsAtLaunch.push_back(seen == d_.run.launchVolumes().end() ? std::nullopt
                                                                   : std::make_optional(seen->second));
        }
    }
}

void receiptFacts(FinishPapersInput& in, const RunFinish::Deck& d_, const FinishContext& context,
                  const QString& cardLabel)
{
    const CopyJob& job = *in.held->job;
    ManifestWriter::ReceiptFacts& facts = in.facts;
    facts.verdict = in.verdict;
    facts.copies = qint64(job.destinations.size());
    facts.sourceName = cardLabel;
    facts.cardKind = context.cardKind;
    facts.client = context.jobNamesOn ? d_.renamer.client() : QString();
    facts.project = context.jobNamesOn ? d_.renamer.project() : QString();
    facts.reportName = in.reportNo;
    facts.fromCard = in.held->card ? in.held->card->isCameraMedia : true;
    for (const ManifestWriter::Plan& plan : in.held->plans)
        facts.manifestNames.emplace(plan.destinationID, plan.filename);
    facts.verificationTimes = d_.run.verifiedAt.get();
    facts.finishedAt = in.finishedAt;
}

// Card-history rows of the session.
void sessionSummary(FinishPapersInput& in, const RunFinish::Deck& d_, const FinishContext& context,
                    const QString& cardLabel)
{
    const auto& held = in.held;
    in.cardID = held->card ? held->card->cardID : std::nullopt;
    QStringList allNames;
    for (const EngineDestination& d : held->job->destinations)
        allNames.append(d.name);
    in.cardFolder = RunRecords::cardFolderWithinVolume(held->card ? held->card->rootURL : std::nullopt);
    in.allDestinationNames = allNames.join(QStringLiteral(" · "));
    FileLedger::RunSummary& summary = in.summary;
    summary.label = held->card ? held->card->name : cardLabel;
    summary.kind = context.cardKind;
    summary.started = d_.run.startedAt.get();
    summary.ended = in.finishedAt;
    summary.verdict = RunVerdictWords::deckWord(
        in.verdict, {held->result.refusedTakesHolding(), held->card ? held->card->isCameraMedia : true});
    summary.build = ReportHeader::appVersionText();
    summary.machine = ReportHeader::machineName();
}

// The run's Memora register: its settings as the deck holds them now;
// deliveries, devices and capture times are gathered by the worker.
void registerFacts(FinishPapersInput& in, const RunFinish::Deck& d_, RunFinish::Ports& s_,
                   const FinishContext& context)
{
    RunRecords::RunSettings& runSettings = in.runSettings;
    runSettings.rename = d_.renamer.renameOn();
    runSettings.naming = d_.renamer.namingPattern();
    runSettings.clone = !d_.renamer.renameOn() && !d_.seats.unwrap.on();
    runSettings.scanwise = SettingsKeys::flag(s_.settings, QStringLiteral("scanwise"));
    runSettings.reports = context.reportingOn;
    runSettings.reportMode = SettingsKeys::word(s_.settings, QStringLiteral("reportMode"));
    runSettings.imageHandling = s_.settings.string(QStringLiteral("imageHandling")).value_or(QString());
    for (const auto& lane : d_.seats.copies) {
        if (lane && lane->volumeUUID)
            in.laneUUIDs.emplace(lane->id, *lane->volumeUUID);
    }
    in.sourceRoot = in.held->card ? in.held->card->rootURL : std::nullopt;
    in.sourceLabel = in.summary.label;
    in.atLaunch = d_.run.launchVolumes();
}

// What the papers are told of the run and the deck's settings, beside the
// drives' folders the first step put there.
void afterFacts(FinishPapersInput& in, const RunFinish::Deck& d_, RunFinish::Ports& s_,
                const FinishContext& context, const QUuid& owedID)
{
    const JobResult& result = in.held->result;
    AfterRunFacts& after = in.after;
    after.reportNo = in.reportNo;
    after.verdict = in.verdict;
    after.jobID = d_.runLogger.jobID();
    after.qcOwed = result.deliveredClean();
    after.reportingOn = context.reportingOn;
    after.reportMode = reportModeFrom(SettingsKeys::word(s_.settings, QStringLiteral("reportMode")));
    after.signOff = SettingsKeys::flag(s_.settings, QStringLiteral("signOffLine"));
    after.owedPaperID = owedID;
    after.thumbnailSize = thumbnailSizeFrom(SettingsKeys::word(s_.settings, QStringLiteral("reportPiconMode")),
                                            SettingsKeys::flag(s_.settings, QStringLiteral("reportPicons")));
    after.tearSheetSize = tearSheetSizeFrom(SettingsKeys::word(s_.settings, QStringLiteral("tearSheetMode")));
}

// Whether a clip check follows the run, how it reads, and what it is
// handed; from here STOP and quitting can end it through its activity.
void checkPlan(FinishPapersInput& in, const RunFinish::Deck& d_, RunFinish::Ports& s_,
               const FinishContext& context, const QString& cardLabel, const QUuid& owedID)
{
    // A check is recorded as owed only where one runs.
    in.checkOwed = in.after.qcOwed && s_.clipCheck.checks();
    // Read once: it decides for the whole check whether every frame is
    // decoded, and whether the papers wait for the check to carry it.
    in.scanwise = SettingsKeys::flag(s_.settings, QStringLiteral("scanwise"));
    in.checkFirst = in.checkOwed && context.reportingOn && in.scanwise;
    in.exactNames = !d_.renamer.renameOn();
    // The drives the check may read, in lane order, each with the mount that
    // holds it as the copy guard knows the copy's drives.
    std::vector<ScreenRead> readPlan;
    for (const auto& lane : d_.seats.copies) {
        if (!lane)
            continue;
        std::optional<bool> solid;
        if (lane->kind == DriveKind::ssd)
            solid = true;
        else if (lane->kind == DriveKind::hdd || lane->kind == DriveKind::sd)
            solid = false;
        std::optional<QString> volume;
        if (const auto launched = d_.run.launchVolumes().find(lane->id); launched != d_.run.launchVolumes().end())
            volume = PathText::standardized(launched->second.mountPoint);
        else if (lane->volumeURL)
            volume = PathText::standardized(*lane->volumeURL);
        readPlan.push_back({ScreeningSchedule::Drive(lane->id, solid, lane->writeSpeedMBs), volume, lane->name});
    }
    if (!in.checkOwed)
        return;
    auto checkStop = std::make_shared<std::stop_source>();
    in.checkStop = checkStop;
    s_.clipCheck.activity().addTask(owedID, [checkStop] { checkStop->request_stop(); }, in.scanwise);
    // The check holds the run's plan and results: the worker makes it.
    std::optional<AfterRunCheck::Facts>& checkFacts = in.checkFacts;
    checkFacts.emplace();
    checkFacts->id = owedID;
    checkFacts->cardLabel = cardLabel;
    checkFacts->jobID = in.after.jobID;
    checkFacts->deep = in.scanwise;
    checkFacts->reportingOn = context.reportingOn;
    checkFacts->plan = readPlan;
}

// The journal's and the deck's line for the filed papers.
void papersLine(FinishPapersInput& in, const RunFinish::Deck& d_, const QString& cardLabel)
{
    const CopyJob& job = *in.held->job;
    RunAnnouncements::PapersLine& line = in.line;
    line.reportNo = in.reportNo;
    line.files = qint64(job.files.size());
    line.verified = d_.run.verifiedCount();
    line.verdict = in.verdict;
    line.drives = qint64(job.destinations.size());
    line.sourceIsCard = in.held->card ? in.held->card->isCameraMedia : true;
    line.refusedTakes = in.held->result.refusedTakesHolding();
    line.finishedAt = in.finishedAt;
    line.sourceWord = RunLogger::sourceWordOf(in.held->card ? &*in.held->card : nullptr);
    line.cardLabel = cardLabel;
    line.bytes = d_.run.totalBytes.get();
    for (const EngineDestination& d : job.destinations)
        line.driveNames << d.name;
}

// The report facts are made by the worker from the deck's state as it is
// now; only the count of physical drives behind the copies reads the
// drives.
void reportFacts(FinishPapersInput& in, const RunFinish::Deck& d_, const FinishContext& context)
{
    in.world = ReportSurroundings::system();
    in.world.now = [finishedAt = in.finishedAt] { return finishedAt; };
    in.world.diskKey = nullptr;
    in.reportLanes.assign(d_.seats.copies.begin(), d_.seats.copies.end());
    in.naming = ReportData::Naming::of(d_.renamer);
    in.cardKind = context.cardKind;
    in.unknownFormatNote = context.unknownFormatNote;
    in.runStarted = d_.run.startedAt.get();
    in.jobNamesOn = context.jobNamesOn;
    for (const auto& lane : in.reportLanes) {
        if (lane && lane->volumeURL)
            in.copyVolumes.push_back(*lane->volumeURL);
    }
}

// The services the worker files through.
void services(FinishPapersInput& in, RunFinish::Ports& s_)
{
    in.main = &s_.main;
    in.history = &s_.history;
    in.printed = &s_.printedReport;
    in.owed = &s_.owedPapers;
    in.journal = &s_.journal;
    in.volumeFacts = &s_.volumes;
    in.clipCheck = &s_.clipCheck;
}

} // namespace

FinishPapersInput RunFinish::papersInput(const std::shared_ptr<const FinishedRun>& held, RunVerdict verdict,
                                         const FinishContext& context, const QUuid& owedID)
{
    FinishPapersInput input;
    input.held = held;
    input.verdict = verdict;
    // One report number for every paper of this run, whenever each is
    // written.
    const QString cardLabel = held->card ? held->card->name : d_.renamer.alpha() + QStringLiteral("001");
    const QString letter = context.copyClone ? QString() : d_.renamer.alpha();
    input.finishedAt = d_.run.finishedAt.get().value_or(s_.clock.now());
    // A job taken up from a stopped run's papers files them under the number
    // that run's day gives.
    input.reportNo =
        ReportHeader::reportNumber(cardLabel, letter, ReportHeader::numberedOn(held->job->startedStamp, input.finishedAt));
    input.started = d_.run.startedAt.get().value_or(input.finishedAt);

    paperFolders(input, d_);
    receiptFacts(input, d_, context, cardLabel);
    sessionSummary(input, d_, context, cardLabel);
    registerFacts(input, d_, s_, context);
    afterFacts(input, d_, s_, context, owedID);
    checkPlan(input, d_, s_, context, cardLabel, owedID);
    papersLine(input, d_, cardLabel);
    reportFacts(input, d_, context);
    services(input, s_);

    // What the worker posts back is applied here, on the deck's thread, to
    // this run's deck only while it lasts; the deck shows the check of its
    // own run only: a newer run owns the session's words.
    std::weak_ptr<RunFinish*> weak = alive_;
    const QUuid token = d_.run.finishToken.get();
    if (input.checkOwed) {
        // A run cleared from the deck has no words either.
        const auto ownRun = [token](const RunFinish& finish) {
            return finish.d_.run.finishToken.get() == token && finish.d_.run.result.get().has_value();
        };
        input.toDeck.progress = [weak, ownRun](qint64 done, qint64 total) {
            if (const auto view = weak.lock(); view && ownRun(**view))
                (*view)->d_.run.scanwiseProgress.assign(done < total ? std::make_optional(std::pair(done, total))
                                                                  : std::nullopt);
        };
        // Only a check that runs before the papers reaches them; after them,
        // or with no papers, the journal and the Memora carry its findings.
        const auto findingsIn = input.checkFirst ? ScreeningFacts::FindingsIn::papers
                                                 : ScreeningFacts::FindingsIn::journalAndMemora;
        input.toDeck.ended = [weak, ownRun, findingsIn](const ScreeningReport& report) {
            if (const auto view = weak.lock(); view && ownRun(**view)) {
                (*view)->d_.run.screeningFindingsIn.set(findingsIn);
                (*view)->d_.run.screening.assign(report);
                (*view)->d_.run.scanwiseProgress.assign(std::nullopt);
            }
        };
    }
    input.filed = [weak, token](PapersFiled filed) {
        if (const auto view = weak.lock())
            (*view)->papersFiled(token, std::move(filed));
    };
    // A run's clip check has ended and let go of its owed-paper record: a
    // record still owing papers is looked at again by the filing.
    input.checkEnded = [weak](const QUuid& id, bool papersStillOwed) {
        if (const auto view = weak.lock()) {
            (*view)->d_.run.releaseOwedPapers(id);
            if (papersStillOwed)
                (*view)->d_.road.owedPapersFreed.tell();
        }
    };
    return input;
}

FinishOutcome RunFinish::outcomeOf(const FinishedRun& held)
{
    const CopyJob& job = *held.job;
    const JobResult& result = held.result;
    FinishOutcome outcome;
    outcome.report = true;
    // Hashed: a card's worth of ordered inserts here held the deck up.
    QSet<QUuid> verified;
    verified.reserve(qsizetype(job.files.size()));
    for (const EngineFileResult& r : result.files) {
        if (r.status == FileStatus::verified)
            verified.insert(r.fileID);
    }
    for (const PlannedFile& file : job.files) {
        if (verified.contains(file.id)) {
            ++outcome.verifiedFiles;
            outcome.verifiedBytes += file.sizeBytes;
        }
    }
    outcome.cardID = held.card ? held.card->cardID : std::nullopt;
    return outcome;
}

void RunFinish::announceRunFinish()
{
    RunAnnouncements::SessionFacts facts;
    const auto& result = d_.run.result.get();
    facts.safe = result && result->deliveredClean();
    facts.verified = d_.run.verifiedCount();
    facts.verdict = d_.run.verdict.get();
    facts.drives = qint64(d_.seats.seatedCopies().size());
    facts.keepTheCard = !d_.seats.card || d_.seats.card->isCameraMedia;
    facts.refusedTakes = result ? result->refusedTakesHolding() : 0;
    facts.flagged = qint64(d_.run.flaggedFileIDs.get().size());
    facts.failureCause = d_.run.failureCause(d_.go.state() == GoState::error);
    announce(RunAnnouncements::fromSession(facts), d_.run.reportURL.get());
}

void RunFinish::announce(const RunAnnouncements::Announcement& announcement, const std::optional<QString>& reportPath)
{
    if (!SettingsKeys::flag(s_.settings, QStringLiteral("notifyOnFinish")))
        return;
    Notifier::Note note;
    note.title = announcement.title;
    note.body = announcement.body;
    note.reportPath = reportPath;
    s_.notifier.post(note);
}

// ---- a stopped run ------------------------------------------------------------------------

void RunFinish::recordStoppedRun(const CopyJob& job, const std::vector<EngineFileResult>& results,
                                 const QString& sourceWord)
{
    const bool volumeJob = std::any_of(job.destinations.begin(), job.destinations.end(),
                                       [](const EngineDestination& d) { return d.volumeURL.has_value(); });
    const bool anyVerified = std::any_of(results.begin(), results.end(),
                                         [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
    const QString cardID = !sourceWord.isEmpty() ? sourceWord
                           : d_.seats.card && d_.seats.card->cardID ? *d_.seats.card->cardID
                                                                     : QString();
    if (!volumeJob || !d_.seats.card || cardID.isEmpty() || !anyVerified)
        return;
    std::set<QUuid> reached;
    for (const EngineFileResult& r : results)
        reached.insert(r.fileID);
    std::vector<PlannedFile> files;
    for (const PlannedFile& file : job.files) {
        if (reached.count(file.id))
            files.push_back(file);
    }
    const CopyJob reduced = job.replacingFiles(files);
    QStringList names;
    for (const EngineDestination& d : job.destinations)
        names.append(d.name);
    const QString cardFolder = RunRecords::cardFolderWithinVolume(d_.seats.card->rootURL);
    const QString allDestinationNames = names.join(QStringLiteral(" · "));
    const std::vector<FileLedger::FileRow> rows =
        RunRecords::ledgerFileRows(reduced, results, cardFolder, allDestinationNames);
    FileLedger::RunSummary summary;
    summary.label = d_.seats.card->name;
    summary.kind = d_.seats.cardKindWord;
    summary.started = d_.run.startedAt.get().value_or(s_.clock.now());
    summary.ended = s_.clock.now();
    summary.verdict = StoppedRun::verdictWord;
    summary.build = ReportHeader::appVersionText();
    summary.machine = ReportHeader::machineName();
    const qint64 verifiedRows = std::count_if(rows.begin(), rows.end(), [](const FileLedger::FileRow& row) {
        return row.status == u"verified";
    });
    RunHistory* history = &s_.history;
    Journal* journal = &s_.journal;
    const QString name = d_.seats.card->name;
    const QString jobID = d_.runLogger.jobID();
    s_.background.start([=] {
        const bool stored = history->recordSession(cardID, QString(), summary, rows);
        journal->line(QStringLiteral("LEDGER · stopped run %1 · %2 · %3 verified of %4 reached")
                          .arg(stored ? QStringLiteral("remembered") : QStringLiteral("NOT stored"), name)
                          .arg(verifiedRows)
                          .arg(rows.size()));
        if (!stored)
            return;
        history->clearRunningCheckpoint(jobID, std::nullopt);
        const auto prints = RunRecords::quickPrintsByFile(reduced, results);
        history->attachStoppedRunPrints(
            cardID, RunRecords::ledgerFileRows(reduced, results, cardFolder, allDestinationNames, prints));
    });
}

// ---- the papers filed -------------------------------------------------------------------

void RunFinish::papersFiled(const QUuid& token, PapersFiled filed)
{
    // Owed whether or not the run is still the deck's own: the deck says so
    // until the owed-paper filing has filed them.
    if (!filed.owedTo.empty())
        d_.road.papersOwed.tell(filed.owedPaperID, filed.owedTo);
    sayPapersOwed(token, filed.owedTo);
    // The record is left as it must stay: what is still owed is
    // the filing's to take up when its drives are back. A check
    // still to come keeps it until the check has ended.
    if (!filed.checkFollows)
        d_.run.releaseOwedPapers(filed.owedPaperID);
    papersFiled(token, filed.receipts, filed.firstPaper, filed.mhls, std::move(filed.line), filed.sessionRun);
}

void RunFinish::sayPapersOwed(const QUuid& token, const std::vector<QString>& drives)
{
    if (token != d_.run.finishToken.get() || drives.empty())
        return;
    // The verdict stands, but a drive without its papers is said out loud:
    // they are filed when it is mounted again.
    for (const QString& name : drives) {
        s_.journal.line(QStringLiteral("REPORT owed · ") + name
                        + QStringLiteral(" missed its papers — filed when it is mounted again"));
        s_.notices.post(RunPhrases::papersOwed({name}), Tone::alarm(), 8.0);
    }
}

void RunFinish::papersFiled(const QUuid& token, const std::vector<QString>& receipts,
                           const std::optional<QString>& firstPaper, const std::vector<QString>& mhls,
                           RunAnnouncements::PapersLine line, const SessionRun& sessionRun)
{
    // Papers of a run that is no longer the session's own change nothing.
    if (token != d_.run.finishToken.get())
        return;
    d_.run.receiptURLs.set(receipts);
    d_.run.mhlURLs.set(mhls);
    // The run's report is the first paper filed (the Verification Report on
    // the first drive, PDF or HTML page as the report mode asks); with
    // reporting off, the receipt stands for it.
    if (!d_.run.reportURL.get()) {
        if (firstPaper)
            d_.run.reportURL.set(firstPaper);
        else if (!receipts.empty())
            d_.run.reportURL.set(receipts.front());
    }
    d_.run.papersFiled.set(true);

    if (d_.run.awaitingReportBanner()) {
        d_.run.bannerAwaited(false);
        announce(RunAnnouncements::fromPapers(line), d_.run.reportURL.get());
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
    d_.road.papersFiled.tell(sessionRun);
}

} // namespace tolvane::app
