#include "app/run/FinishSteps.h"

#include "app/rewrap/RewrittenJob.h"
#include "app/run/RunSession.h"
#include "foundation/FileRole.h"
#include "foundation/PathText.h"
#include "papers/MHLRun.h"
#include "papers/PaperFile.h"
#include "papers/RunVerdictWords.h"
#include "recognition/CaptureTime.h"
#include "report/ReportSeal.h"
#include "sync/MemoraDeviceProbe.h"

#include <algorithm>

namespace tolvane::app {

std::set<QUuid> Filing::lookForAway()
{
    for (const QUuid& id : RunRecords::drivesAway(job(), in.atLaunch, *in.volumeFacts)) {
        if (!away.insert(id).second)
            continue;
        for (const EngineDestination& d : job().destinations)
            if (d.id == id)
                in.journal->line(QStringLiteral("REPORT · ") + d.name
                                 + QStringLiteral(" is no longer the drive the run wrote to — nothing is filed there"));
    }
    return away;
}

void Filing::markAway()
{
    for (OwedVolume& vol : owedRecord.vols) {
        if (!vol.destination || !away.contains(*vol.destination) || vol.away)
            continue;
        vol.away = true;
        keepReceipt(vol);
    }
}

void Filing::keepReceipt(OwedVolume& vol)
{
    if (vol.receipt || !vol.destination)
        return;
    const auto made = std::find_if(driveReceipts.begin(), driveReceipts.end(),
                                   [&](const ManifestWriter::DriveReceipt& r) { return r.destination == *vol.destination; });
    if (made == driveReceipts.end())
        return;
    if (!cardStamps) {
        cardStamps.emplace();
        for (const PlannedFile& file : job().files)
            (*cardStamps)[file.original] = file.sourceURL ? PaperFile::modificationTime(*file.sourceURL) : std::nullopt;
    }
    ManifestWriter::DriveReceipt receipt = *made;
    // A copy this run wrote wears its card file's time; one it proved in
    // place already holds the time it had when it was read.
    for (ManifestWriter::DriveReceipt::Line& line : receipt.lines)
        if (line.verified && !line.alreadyPresent)
            if (const auto stamp = cardStamps->find(line.original); stamp != cardStamps->end())
                line.modified = stamp->second;
    vol.receipt = std::move(receipt);
}

namespace FinishSteps {

const std::vector<Step>& inOrder()
{
    static const std::vector<Step> steps = {
        {"seal the run", sealRun},
        {"prepare the clip check", prepareCheck},
        {"compose the report", composeReport},
        {"hold the live manifests' rewrites", holdManifestRewrites},
        {"write the hash lists", writeHashLists},
        {"write the receipts", writeReceipts},
        {"count the drives", countDrives},
        {"check the trees", checkTrees},
        {"complete the media facts", completeFacts},
        {"record the papers owed", recordOwed},
        {"check before the papers", checkBeforePapers},
        {"forget the trees of drives away", forgetTreesOfDrivesAway},
        {"write the papers", writePapers},
        {"settle the owed record", settleOwedRecord},
        {"record the media facts", recordMedia},
        {"record the session", recordSession},
        {"post the papers filed", postFiled},
        {"check after the papers", checkAfterPapers},
        {"end the check", endCheck},
    };
    return steps;
}

// The seal reads every file of the run: it is made here, and its line
// leads the papers' lines in the journal.
void sealRun(Filing& f)
{
    const CopyJob& job = f.job();
    f.sealFacts = ReportSeal::Facts::ofRun(job, f.result(), f.in.verdict, f.in.reportNo);
    f.seal = ReportSeal::seal(f.sealFacts);
    f.in.journal->line(QStringLiteral("SEAL ") + f.in.reportNo + QStringLiteral(" · ") + f.seal
                       + QStringLiteral(" · v1 · ")
                       + RunVerdictWords::headline(f.in.verdict, {f.result().refusedTakesHolding(), f.in.facts.fromCard}));
    qint64 mediaRows = 0;
    for (const PlannedFile& file : job.files)
        mediaRows += file.role == FileRole::video || file.role == FileRole::image || file.role == FileRole::audio;
    f.in.journal->line(
        QStringLiteral("REPORT start · %1 media rows · %2 dest(s)").arg(mediaRows).arg(f.in.vols.size()));
    f.in.facts.seal = f.seal;
    f.in.after.seal = f.seal;
    f.in.after.job = job;
    f.in.after.result = f.result();
}

// The check holds the run's plan and results: it is made here, on the
// worker, from the facts the finish gathered.
void prepareCheck(Filing& f)
{
    auto& in = f.in;
    if (!in.checkFacts)
        return;
    AfterRunCheck::Facts facts = std::move(*in.checkFacts);
    in.checkFacts.reset();
    facts.job = f.job();
    facts.result = f.result();
    in.check = std::make_shared<AfterRunCheck>(
        AfterRunCheck::Services{*in.clipCheck, *in.main, *in.journal, *in.owed, *in.history}, std::move(facts),
        std::move(in.toDeck), in.checkStop->get_token());
}

void composeReport(Filing& f)
{
    auto& in = f.in;
    const CopyJob& job = f.job();
    const SourceCard* source = in.held->card ? &*in.held->card : nullptr;
    f.report = ReportData::fromRun(job, f.result(), source, in.reportLanes, in.naming, in.cardKind,
                                   in.unknownFormatNote, in.runStarted, in.finishedAt, in.jobNamesOn, in.world);
    f.report.reportNo = in.reportNo;
    f.report.seal = f.seal;
    // What the source held besides the delivered files (left out by a
    // setting, reassembled into a rewrapped movie, delivered earlier) and
    // whether it adds up.
    f.report.census = job.census;
    if (job.census)
        f.report.censusReconciles = job.censusReconciles();
    for (const FamilySplit& split : job.familySplits())
        f.report.familySplits.push_back({split.delivered, split.missing});
}

// The volumes the drives were on at launch: a run may end before that read
// is back on the deck, so it is waited for here (a drive that hangs the
// read is given ten seconds).
// A rewrite of the live manifests still under way ends before the papers
// are written over them.
void holdManifestRewrites(Filing&)
{
    ManifestRewriteGate& gate = ManifestRewriteGate::shared();
    gate.raise();
    { std::lock_guard waitForRewrite(gate.writeLock()); }
}

// Each drive there gets its hash lists now, every hash dated when it was
// verified; what a drive did not get (away, full, gone as it was written)
// is owed to it, and only that.
void writeHashLists(Filing& f)
{
    f.lookForAway();
    f.forPapers = f.in.after;
    MHLWriter::RunLists lists =
        MHLWriter::fileRunLists(f.job(), f.result(), f.plans(), f.in.reportNo, f.in.started,
                                f.in.facts.verificationTimes, f.in.finishedAt,
                                [&](const EngineDestination& d) { return !f.away.contains(d.id); });
    f.written = std::move(lists.written);
    f.mhls.assign(f.written.begin(), f.written.end());
    f.listsOwed = std::move(lists.owed);
}

// Each drive there gets its receipt now; every drive's is kept, so that
// one away (or one that refused it) gets the same receipt when it is back.
void writeReceipts(Filing& f)
{
    const auto there = [&](const EngineDestination& d) { return !f.away.contains(d.id); };
    ManifestWriter::RunReceipts run = ManifestWriter::fileRunReceipts(f.job(), f.result(), f.in.facts, there);
    f.receipts = std::move(run.written);
    f.driveReceipts = std::move(run.receipts);
}

// How many physical devices hold the copies; 0 when any cannot be told.
void countDrives(Filing& f)
{
    std::set<QString> devices;
    bool known = !f.in.copyVolumes.empty();
    for (const QString& volume : f.in.copyVolumes) {
        const std::optional<QString> key = f.in.volumeFacts->deviceKey(volume);
        if (!key || key->isEmpty()) {
            known = false;
            break;
        }
        devices.insert(*key);
    }
    f.report.physicalDriveCount = known ? qint64(devices.size()) : 0;
}

// Is every verified file where it was meant to land, and nothing else in
// the delivered folders: read from the drives themselves. A drive that left
// cannot be read: it is looked at when it is back, before its owed papers
// are filed. A movie an earlier run landed and this run re-proved is the
// card's own delivery, not a stranger.
void checkTrees(Filing& f)
{
    const CopyJob& job = f.job();
    f.trees = TreeVerify::verifyPresent(job, f.result(), f.in.sourceRoot, f.in.exactNames, f.away,
                                        RewrapWords::reprovenMovies(job));
    f.report.treeVerify = f.trees.whole;
    // A drive found gone as its tree was read is away like the others.
    for (const QUuid& id : f.trees.left)
        f.away.insert(id);
    f.lookForAway();
}

// The media facts the papers show, measured on the copies; the papers filed
// before the check say that it is still to come.
void completeFacts(Filing& f)
{
    f.in.printed->completeFacts(f.report);
    f.deferred = f.report;
    f.deferred.qcDeferred = f.in.checkOwed;
}

// The owed record stands for the papers until each drive has them, so a
// drive that is gone, full or failing gets them when it is back.
void recordOwed(Filing& f)
{
    auto& in = f.in;
    const CopyJob& job = f.job();
    PendingPaper& owedRecord = f.owedRecord;
    owedRecord.id = in.after.owedPaperID;
    owedRecord.data = f.deferred;
    for (size_t i = 0; i < in.after.vols.size(); ++i) {
        OwedVolume owedVolume;
        owedVolume.path = PathText::standardized(in.after.vols[i].root());
        // The volume the drive was on at launch; without it, the one that
        // holds it now, but only while it is the drive the run wrote to:
        // one that has left would be given the disk beneath its mount point,
        // and its papers would wait for that disk for good.
        const bool away = i < in.volsOf.size() && f.away.contains(in.volsOf[i]);
        if (i < in.volsAtLaunch.size() && in.volsAtLaunch[i])
            owedVolume.identity = *in.volsAtLaunch[i];
        else if (const auto now = away ? std::nullopt : in.volumeFacts->seatedVolume(owedVolume.path))
            owedVolume.identity = *now;
        if (i < in.volsOf.size()) {
            owedVolume.destination = in.volsOf[i];
            // The hash lists the drive did not get, and only those.
            if (const auto owed = f.listsOwed.find(in.volsOf[i]); owed != f.listsOwed.end())
                owedVolume.lists = owed->second;
            // A drive away, or one that refused its receipt, is owed it.
            const auto made = std::find_if(f.driveReceipts.begin(), f.driveReceipts.end(),
                                           [&](const ManifestWriter::DriveReceipt& r) { return r.destination == in.volsOf[i]; });
            if (f.away.contains(in.volsOf[i]) || (made != f.driveReceipts.end() && !made->filed))
                f.keepReceipt(owedVolume);
        }
        owedRecord.vols.push_back(owedVolume);
    }
    f.markAway();
    owedRecord.trees = std::move(f.trees.copies);
    owedRecord.sealFacts = f.sealFacts;
    owedRecord.enabled = in.after.reportingOn;
    owedRecord.jobID = in.after.jobID;
    owedRecord.papersOwed = true;
    owedRecord.qcOwed = in.checkOwed;
    (void)in.owed->save(owedRecord);
}

// With Scanwise on and papers asked for, the papers wait for the check and
// carry it; otherwise they are filed now and the check, when owed, follows
// them.
void checkBeforePapers(Filing& f)
{
    if (!f.in.checkFirst)
        return;
    f.forPapers.screening = f.in.check->run(f.report, f.owedRecord, [&f] { return f.lookForAway(); });
    f.forPapers.decodedEveryFrame = true;
}

// The papers go to the drives still there, and say nothing of the tree of
// a drive that has left since it was read.
void forgetTreesOfDrivesAway(Filing& f)
{
    f.lookForAway();
    bool treeLeft = false;
    for (CopyTree& copy : f.owedRecord.trees)
        if (f.away.contains(copy.destination) && copy.found) {
            copy.found.reset();
            treeLeft = true;
        }
    if (treeLeft && f.report.treeVerify) {
        f.report.treeVerify =
            TreeVerify::lookAgain(f.owedRecord.trees, [](const CopyTree&) { return false; }, *f.report.treeVerify);
        f.deferred.treeVerify = f.report.treeVerify;
        f.owedRecord.data.treeVerify = f.report.treeVerify;
    }
    f.markAway();
}

void writePapers(Filing& f)
{
    auto& in = f.in;
    f.forPapers.vols.clear();
    for (size_t i = 0; i < in.after.vols.size() && i < in.volsOf.size(); ++i)
        if (!f.away.contains(in.volsOf[i]))
            f.forPapers.vols.push_back(in.after.vols[i]);
    f.forPapers.owedTo.clear();
    for (const EngineDestination& d : f.job().destinations)
        if (f.away.contains(d.id))
            f.forPapers.owedTo.push_back(d.name);
    f.papers = in.printed->write(in.checkFirst ? f.report : f.deferred, f.forPapers);
    for (const QString& pdf : f.papers.pdfs)
        in.line.pdfs << pdf;
}

// Only the drives that got their papers are cleared from the record.
void settleOwedRecord(Filing& f)
{
    auto& in = f.in;
    const CopyJob& job = f.job();
    PendingPaper& owedRecord = f.owedRecord;
    for (OwedVolume& vol : owedRecord.vols) {
        // What the writer said each drive it wrote to is still owed of the
        // report's papers (what landed there stays there, even on a drive
        // that left just after); a drive it never wrote to is owed every one.
        if (const auto owed = f.papers.stillOwed.find(vol.path); owed != f.papers.stillOwed.end())
            vol.reportsOwed = owed->second;
        else if (f.papers.filedOn.count(vol.path))
            vol.reportsOwed = ReportPapers{};
        // Its receipt, its hash lists and its report's papers: a drive
        // that lacks any of them keeps the record.
        if (vol.lacksPapers(in.after.reportingOn))
            f.stillOwed.push_back(vol);
    }
    // A drive still owed a paper is held to its receipt when it is back.
    for (OwedVolume& vol : f.stillOwed)
        f.keepReceipt(vol);
    // The drives that missed a paper, by their names on the deck.
    for (const OwedVolume& vol : f.stillOwed) {
        QString name = PathText::lastComponent(vol.path);
        for (size_t i = 0; i < in.after.vols.size() && i < job.destinations.size(); ++i)
            if (PathText::standardized(in.after.vols[i].root()) == vol.path)
                name = job.destinations[i].name;
        f.owedTo.push_back(name);
    }
    f.checkFollows = in.checkOwed && !in.checkFirst;
    owedRecord.vols = f.stillOwed;
    owedRecord.papersOwed = !f.stillOwed.empty();
    if (in.checkFirst) {
        // The check is done: papers still owed carry its result and never
        // run it again.
        owedRecord.data = f.report;
        owedRecord.decode = true;
        owedRecord.qcOwed = false;
        owedRecord.checkKept = true;
    }
    if (f.stillOwed.empty() && !f.checkFollows)
        in.owed->remove(owedRecord);
    else
        (void)in.owed->save(owedRecord);
}

// The same facts kept in the card history beside the run, once the papers
// no longer wait for them.
void recordMedia(Filing& f)
{
    auto& in = f.in;
    if (in.after.jobID.isEmpty())
        return;
    const std::vector<FileLedger::MediaRow> media = RunRecords::mediaRows(f.report, f.job());
    const qint64 stored = in.history->storeMediaRows(in.after.jobID, media, in.finishedAt);
    in.journal->line(QStringLiteral("MEMORA media · %1 · %2 of %3 files' facts recorded")
                         .arg(in.after.jobID)
                         .arg(stored)
                         .arg(media.size()));
}

void recordSession(Filing& f)
{
    auto& in = f.in;
    const CopyJob& job = f.job();
    const JobResult& result = f.result();
    f.sessionRun = SessionRun::fromReport(f.report, f.papers.pdfs);
    f.sessionRun.papersOn = f.forPapers.vols;
    in.after.report = f.report;
    if (!in.cardID || in.cardID->isEmpty())
        return;
    // Each destination's mount point, so the register's paths are told
    // within their volume.
    std::map<QUuid, QString> volumeRoots;
    for (const EngineDestination& d : job.destinations) {
        const auto launched = in.atLaunch.find(d.id);
        const auto volume = launched != in.atLaunch.end() ? std::make_optional(launched->second)
                            : d.volumeURL                 ? in.volumeFacts->seatedVolume(*d.volumeURL)
                                                          : std::nullopt;
        volumeRoots.emplace(d.id, volume ? volume->mountPoint : QString());
    }
    MemoraRegister reg = RunRecords::memoraRecord(job, result.files, in.cardFolder, in.laneUUIDs, volumeRoots,
                                                  in.runSettings, [](const QString& path) {
                                                      return CaptureTime::cachedStamp(path);
                                                  });
    reg.jobID = in.after.jobID;
    reg.devices = RunRecords::runDevices(*in.volumeFacts, in.sourceRoot, in.sourceLabel, job, in.atLaunch,
                                         [](const QString& path, const QString& role) {
                                             return MemoraDeviceProbe::probe(path, role);
                                         });
    const std::vector<FileLedger::FileRow> rows =
        RunRecords::ledgerFileRows(job, result.files, in.cardFolder, in.allDestinationNames);
    if (in.history->recordRunSession(*in.cardID, in.summary, rows, reg)) {
        // The session now proves the files; the checkpoint goes, and the
        // copies' quick prints follow for a later recall.
        in.history->clearRunningCheckpoint(in.after.jobID, in.cardID);
        const auto prints = RunRecords::quickPrintsByFile(job, result.files);
        in.history->attachQuickPrints(
            in.after.jobID, *in.cardID,
            RunRecords::ledgerFileRows(job, result.files, in.cardFolder, in.allDestinationNames, prints));
    }
}

// The post carries no plan or results: what the deck's thread ends stays
// small.
void postFiled(Filing& f)
{
    auto& in = f.in;
    PapersFiled filedNow;
    filedNow.receipts.assign(f.receipts.begin(), f.receipts.end());
    filedNow.firstPaper = f.papers.first;
    filedNow.mhls = f.mhls;
    filedNow.line = in.line;
    filedNow.sessionRun = f.sessionRun;
    filedNow.owedPaperID = in.after.owedPaperID;
    filedNow.owedTo = f.owedTo;
    filedNow.checkFollows = f.checkFollows;
    in.main->post([filed = in.filed, filedNow = std::move(filedNow)]() mutable { filed(std::move(filedNow)); });
}

// The check of a run whose papers are filed reaches the journal and the
// card history; papers still owed get its result.
void checkAfterPapers(Filing& f)
{
    auto& in = f.in;
    if (!f.checkFollows)
        return;
    PendingPaper& owedRecord = f.owedRecord;
    const ScreeningReport screened = in.check->run(f.report, owedRecord, [&f] { return f.lookForAway(); });
    in.journal->line(AfterRunCheck::closingWords(in.after.reportingOn));
    if (f.stillOwed.empty()) {
        in.owed->remove(owedRecord);
    } else {
        owedRecord.data = f.report;
        owedRecord.decode = in.scanwise;
        owedRecord.qcOwed = false;
        owedRecord.checkKept = true;
        owedRecord.done.clear();
        (void)in.owed->save(owedRecord);
    }
    (void)screened;
}

// The check's read ends on the deck, which hears whether papers are still
// owed.
void endCheck(Filing& f)
{
    auto& in = f.in;
    if (!in.checkOwed)
        return;
    const QUuid id = in.after.owedPaperID;
    const bool papersStillOwed = !f.stillOwed.empty();
    in.main->post([clipCheck = in.clipCheck, checkEnded = in.checkEnded, id, papersStillOwed] {
        clipCheck->activity().endRead(id);
        checkEnded(id, papersStillOwed);
    });
}

} // namespace FinishSteps

} // namespace tolvane::app
