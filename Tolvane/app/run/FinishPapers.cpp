#include "app/run/FinishPapers.h"

#include "app/rewrap/RewrittenJob.h"
#include "app/run/RunSession.h"
#include "clipcheck/TreeVerify.h"
#include "foundation/FileRole.h"
#include "foundation/PathText.h"
#include "papers/MHLRun.h"
#include "papers/RunVerdictWords.h"
#include "proofs/PendingPaper.h"
#include "recognition/CaptureTime.h"
#include "report/ReportSeal.h"
#include "sync/MemoraDeviceProbe.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace tolvane::app {

void FinishPapers::file(FinishPapersInput in)
{
    // The deck's facts and services as the finish handed them, under the
    // names the filing reads them by.
    auto& held = in.held;
    auto& verdict = in.verdict;
    auto& reportNo = in.reportNo;
    auto& finishedAt = in.finishedAt;
    auto& started = in.started;
    auto& vols = in.vols;
    auto& volsAtLaunch = in.volsAtLaunch;
    auto& volsOf = in.volsOf;
    auto& facts = in.facts;
    auto& cardID = in.cardID;
    auto& cardFolder = in.cardFolder;
    auto& allDestinationNames = in.allDestinationNames;
    auto& summary = in.summary;
    auto& runSettings = in.runSettings;
    auto& laneUUIDs = in.laneUUIDs;
    auto& sourceRoot = in.sourceRoot;
    auto& sourceLabel = in.sourceLabel;
    auto& atLaunch = in.atLaunch;
    auto& launchRead = in.launchRead;
    auto& after = in.after;
    auto& checkOwed = in.checkOwed;
    auto& scanwise = in.scanwise;
    auto& checkFirst = in.checkFirst;
    auto& exactNames = in.exactNames;
    auto& checkStop = in.checkStop;
    auto& line = in.line;
    auto& check = in.check;
    auto& checkFacts = in.checkFacts;
    auto& toDeck = in.toDeck;
    auto& world = in.world;
    auto& reportLanes = in.reportLanes;
    auto& naming = in.naming;
    auto& cardKind = in.cardKind;
    auto& unknownFormatNote = in.unknownFormatNote;
    auto& runStarted = in.runStarted;
    auto& jobNamesOn = in.jobNamesOn;
    auto& copyVolumes = in.copyVolumes;
    auto& main = in.main;
    auto& history = in.history;
    auto& printed = in.printed;
    auto& owed = in.owed;
    auto& journal = in.journal;
    auto& volumeFacts = in.volumeFacts;
    auto& clipCheck = in.clipCheck;
    // The run itself, shared: these names are the worker's own, so the
    // plan and results are never copied into it.
    const CopyJob& job = *held->job;
    const JobResult& result = held->result;
    const std::vector<ManifestWriter::Plan>& plans = held->plans;
    const SourceCard* source = held->card ? &*held->card : nullptr;
    // The seal reads every file of the run: it is made here, and its line
    // leads the papers' lines in the journal as before.
    const QString seal = ReportSeal::seal(job, result, verdict, reportNo);
    journal->line(QStringLiteral("SEAL ") + reportNo + QStringLiteral(" · ") + seal + QStringLiteral(" · v1 · ")
                  + RunVerdictWords::headline(verdict));
    qint64 mediaRows = 0;
    for (const PlannedFile& file : job.files)
        mediaRows += file.role == FileRole::video || file.role == FileRole::image || file.role == FileRole::audio;
    journal->line(QStringLiteral("REPORT start · %1 media rows · %2 dest(s)").arg(mediaRows).arg(vols.size()));
    facts.seal = seal;
    after.seal = seal;
    after.job = job;
    after.result = result;
    if (checkFacts) {
        AfterRunCheck::Facts facts = std::move(*checkFacts);
        checkFacts.reset();
        facts.job = job;
        facts.result = result;
        check = std::make_shared<AfterRunCheck>(
            AfterRunCheck::Services{*clipCheck, *main, *journal, *owed, *history}, std::move(facts),
            std::move(toDeck), checkStop->get_token());
    }
    ReportData report = ReportData::fromRun(job, result, source, reportLanes, naming, cardKind,
                                            unknownFormatNote, runStarted, finishedAt, jobNamesOn, world);
    report.reportNo = reportNo;
    report.seal = seal;
    // What the source held besides the delivered files (left out by a
    // setting, reassembled into a rewrapped movie, delivered earlier) and
    // whether it adds up.
    report.census = job.census;
    if (job.census)
        report.censusReconciles = job.censusReconciles();
    for (const FamilySplit& split : job.familySplits())
        report.familySplits.push_back({split.delivered, split.missing});
    const std::vector<FileLedger::FileRow> rows =
        RunRecords::ledgerFileRows(job, result.files, cardFolder, allDestinationNames);
    // The volumes the drives were on at launch: a run may end before
    // that read is back on the deck, so it is waited for here (a drive
    // that hangs the read is given ten seconds).
    if (launchRead && atLaunch.empty()) {
        std::unique_lock wait(launchRead->lock);
        launchRead->done.wait_for(wait, std::chrono::seconds(10), [&] { return launchRead->seen.has_value(); });
        if (launchRead->seen) {
            atLaunch = *launchRead->seen;
            for (size_t i = 0; i < volsOf.size() && i < volsAtLaunch.size(); ++i)
                if (const auto seen = atLaunch.find(volsOf[i]); seen != atLaunch.end())
                    volsAtLaunch[i] = seen->second;
        }
    }
    ManifestRewriteGate& gate = ManifestRewriteGate::shared();
    gate.raise();
    { std::lock_guard waitForRewrite(gate.writeLock()); }
    // A drive that left after the copy leaves its empty mount folder on
    // the disk beneath: nothing of the run is written there, and its
    // papers are owed to it until it is mounted again.
    std::set<QUuid> away;
    // Looked at again before each step that reads the drives or files on
    // them: a drive may leave at any moment of the filing, and what is read
    // from it after it left says nothing of it.
    const auto lookForAway = [&] {
        for (const QUuid& id : RunRecords::drivesAway(job, atLaunch, *volumeFacts)) {
            if (!away.insert(id).second)
                continue;
            for (const EngineDestination& d : job.destinations)
                if (d.id == id)
                    journal->line(QStringLiteral("REPORT · ") + d.name
                                  + QStringLiteral(" is no longer the drive the run wrote to — nothing is filed there"));
        }
        return away;
    };
    lookForAway();
    CopyJob present = job;
    std::erase_if(present.destinations, [&](const EngineDestination& d) { return away.contains(d.id); });
    AfterRunFacts forPapers = after;
    const QStringList written = MHLWriter::writeForRun(present, result, plans, reportNo, started);
    const std::vector<QString> mhls(written.begin(), written.end());
    // A drive that left while its hash lists were written was refused them:
    // they are owed to it with its papers, as to a drive that left before.
    std::set<QUuid> listsMissed;
    if (MHLWriter::listsAsked(job).any())
        for (const EngineDestination& d : present.destinations)
            if (const auto folder = MHLWriter::runFolder(plans, d)) {
                const QString inside = *folder + u'/';
                if (std::none_of(written.begin(), written.end(), [&](const QString& p) { return p.startsWith(inside); }))
                    listsMissed.insert(d.id);
            }
    const QStringList receipts = ManifestWriter::writeReceipt(present, result, facts);

    {
        // How many physical devices hold the copies; 0 when any cannot
        // be told.
        std::set<QString> devices;
        bool known = !copyVolumes.empty();
        for (const QString& volume : copyVolumes) {
            const std::optional<QString> key = volumeFacts->deviceKey(volume);
            if (!key || key->isEmpty()) {
                known = false;
                break;
            }
            devices.insert(*key);
        }
        report.physicalDriveCount = known ? qint64(devices.size()) : 0;
    }

    // Is every verified file where it was meant to land, and nothing
    // else in the delivered folders: read from the drives themselves. A
    // drive that left cannot be read: it is looked at when it is back,
    // before its owed papers are filed. A movie an earlier run landed
    // and this run re-proved is the card's own delivery, not a stranger.
    TreeVerify::RunTrees trees =
        TreeVerify::verifyPresent(job, result, sourceRoot, exactNames, away, RewrapWords::reprovenMovies(job));
    report.treeVerify = trees.whole;
    // A drive found gone as its tree was read is away like the others.
    for (const QUuid& id : trees.left)
        away.insert(id);
    lookForAway();
    // The media facts the papers show, measured on the copies.
    printed->completeFacts(report);
    // The papers filed before the check say that it is still to come.
    ReportData deferred = report;
    deferred.qcDeferred = checkOwed;

    // The owed record stands for the papers until each drive has them,
    // so a drive that is gone, full or failing gets them when it is back.
    PendingPaper owedRecord;
    owedRecord.id = after.owedPaperID;
    owedRecord.data = deferred;
    for (size_t i = 0; i < after.vols.size(); ++i) {
        OwedVolume owedVolume;
        owedVolume.path = PathText::standardized(after.vols[i].root());
        if (i < volsAtLaunch.size() && volsAtLaunch[i])
            owedVolume.identity = *volsAtLaunch[i];
        else if (const auto now = volumeFacts->seatedVolume(owedVolume.path))
            owedVolume.identity = *now;
        if (i < volsOf.size()) {
            owedVolume.destination = volsOf[i];
            // The hash lists a drive that left did not get.
            if (away.contains(volsOf[i]) || listsMissed.contains(volsOf[i]))
                for (const EngineDestination& d : job.destinations)
                    if (d.id == volsOf[i])
                        owedVolume.lists = MHLWriter::folderLists(job, result, plans, d, started);
        }
        owedRecord.vols.push_back(owedVolume);
    }
    // The drives away, as the owed record says them: nothing read now comes
    // from them, and each gets the hash lists it did not get.
    const auto markAway = [&] {
        for (OwedVolume& vol : owedRecord.vols) {
            if (!vol.destination || !away.contains(*vol.destination) || vol.away)
                continue;
            vol.away = true;
            const QString inside = vol.path.endsWith(u'/') ? vol.path : vol.path + u'/';
            const bool listed = std::any_of(mhls.begin(), mhls.end(), [&](const QString& mhl) {
                return PathText::standardized(mhl).startsWith(inside);
            });
            for (const EngineDestination& d : job.destinations)
                if (d.id == *vol.destination && !listed)
                    vol.lists = MHLWriter::folderLists(job, result, plans, d, started);
        }
    };
    markAway();
    owedRecord.trees = std::move(trees.copies);
    owedRecord.enabled = after.reportingOn;
    owedRecord.jobID = after.jobID;
    owedRecord.papersOwed = true;
    owedRecord.qcOwed = checkOwed;
    (void)owed->save(owedRecord);

    // With Scanwise on and papers asked for, the papers wait for the
    // check and carry it; otherwise they are filed now and the check,
    // when owed, follows them.
    if (checkFirst) {
        forPapers.screening = check->run(report, owedRecord, lookForAway);
        forPapers.decodedEveryFrame = true;
    }
    // The papers go to the drives still there, and say nothing of the tree
    // of a drive that has left since it was read.
    lookForAway();
    bool treeLeft = false;
    for (CopyTree& copy : owedRecord.trees)
        if (away.contains(copy.destination) && copy.found) {
            copy.found.reset();
            treeLeft = true;
        }
    if (treeLeft && report.treeVerify) {
        report.treeVerify = TreeVerify::lookAgain(owedRecord.trees, [](const CopyTree&) { return false; }, *report.treeVerify);
        deferred.treeVerify = report.treeVerify;
        owedRecord.data.treeVerify = report.treeVerify;
    }
    markAway();
    forPapers.vols.clear();
    for (size_t i = 0; i < after.vols.size() && i < volsOf.size(); ++i)
        if (!away.contains(volsOf[i]))
            forPapers.vols.push_back(after.vols[i]);
    forPapers.owedTo.clear();
    for (const EngineDestination& d : job.destinations)
        if (away.contains(d.id))
            forPapers.owedTo.push_back(d.name);
    const PapersWritten papers = printed->write(checkFirst ? report : deferred, forPapers);
    for (const QString& pdf : papers.pdfs)
        line.pdfs << pdf;
    // Only the drives that got their papers are cleared from the record.
    std::vector<OwedVolume> stillOwed;
    if (after.reportingOn) {
        for (const OwedVolume& vol : owedRecord.vols) {
            if (!papers.filedOn.count(vol.path))
                stillOwed.push_back(vol);
        }
    }
    // The drives that missed a paper, by their names on the deck.
    std::vector<QString> owedTo;
    for (const OwedVolume& vol : stillOwed) {
        QString name = PathText::lastComponent(vol.path);
        for (size_t i = 0; i < after.vols.size() && i < job.destinations.size(); ++i)
            if (PathText::standardized(after.vols[i].root()) == vol.path)
                name = job.destinations[i].name;
        owedTo.push_back(name);
    }
    const bool checkFollows = checkOwed && !checkFirst;
    owedRecord.vols = stillOwed;
    owedRecord.papersOwed = !stillOwed.empty();
    if (checkFirst) {
        // The check is done: papers still owed carry its result and
        // never run it again.
        owedRecord.data = report;
        owedRecord.decode = true;
        owedRecord.qcOwed = false;
        owedRecord.checkKept = true;
    }
    if (stillOwed.empty() && !checkFollows)
        owed->remove(owedRecord);
    else
        (void)owed->save(owedRecord);
    // The same facts kept in the card history beside the run, once the
    // papers no longer wait for them.
    if (!after.jobID.isEmpty()) {
        const std::vector<FileLedger::MediaRow> media = RunRecords::mediaRows(report, job);
        const qint64 stored = history->storeMediaRows(after.jobID, media, finishedAt);
        journal->line(QStringLiteral("MEMORA media · %1 · %2 of %3 files' facts recorded")
                          .arg(after.jobID)
                          .arg(stored)
                          .arg(media.size()));
    }
    SessionRun sessionRun = SessionRun::fromReport(report, papers.pdfs);
    sessionRun.papersOn = forPapers.vols;
    after.report = report;
    if (cardID && !cardID->isEmpty()) {
        // Each destination's mount point, so the register's paths are
        // told within their volume.
        std::map<QUuid, QString> volumeRoots;
        for (const EngineDestination& d : job.destinations) {
            const auto launched = atLaunch.find(d.id);
            const auto volume = launched != atLaunch.end() ? std::make_optional(launched->second)
                                : d.volumeURL         ? volumeFacts->seatedVolume(*d.volumeURL)
                                                      : std::nullopt;
            volumeRoots.emplace(d.id, volume ? volume->mountPoint : QString());
        }
        MemoraRegister reg = RunRecords::memoraRecord(job, result.files, cardFolder, laneUUIDs, volumeRoots,
                                                      runSettings, [](const QString& path) {
                                                          return CaptureTime::cachedStamp(path);
                                                      });
        reg.jobID = after.jobID;
        reg.devices = RunRecords::runDevices(*volumeFacts, sourceRoot, sourceLabel, job, atLaunch,
                                             [](const QString& path, const QString& role) {
                                                 return MemoraDeviceProbe::probe(path, role);
                                             });
        if (history->recordRunSession(*cardID, summary, rows, reg)) {
            // The session now proves the files; the checkpoint goes, and
            // the copies' quick prints follow for a later recall.
            history->clearRunningCheckpoint(after.jobID, cardID);
            const auto prints = RunRecords::quickPrintsByFile(job, result.files);
            history->attachQuickPrints(
                after.jobID, *cardID,
                RunRecords::ledgerFileRows(job, result.files, cardFolder, allDestinationNames, prints));
        }
    }
    PapersFiled filedNow;
    filedNow.receipts.assign(receipts.begin(), receipts.end());
    filedNow.firstPaper = papers.first;
    filedNow.mhls = mhls;
    filedNow.line = line;
    filedNow.sessionRun = sessionRun;
    // The post carries no plan or results: what the deck's thread ends
    // stays small.
    filedNow.owedPaperID = after.owedPaperID;
    filedNow.owedTo = owedTo;
    filedNow.checkFollows = checkFollows;
    main->post([filed = in.filed, filedNow = std::move(filedNow)]() mutable { filed(std::move(filedNow)); });
    if (checkFollows) {
        // The check of a run whose papers are filed reaches the journal
        // and the card history; papers still owed get its result.
        const ScreeningReport screened = check->run(report, owedRecord, lookForAway);
        journal->line(AfterRunCheck::closingWords(after.reportingOn));
        if (stillOwed.empty()) {
            owed->remove(owedRecord);
        } else {
            owedRecord.data = report;
            owedRecord.decode = scanwise;
            owedRecord.qcOwed = false;
            owedRecord.checkKept = true;
            owedRecord.done.clear();
            (void)owed->save(owedRecord);
        }
        (void)screened;
    }
    if (checkOwed) {
        const QUuid id = after.owedPaperID;
        const bool papersStillOwed = !stillOwed.empty();
        main->post([clipCheck, checkEnded = in.checkEnded, id, papersStillOwed] {
            clipCheck->activity().endRead(id);
            checkEnded(id, papersStillOwed);
        });
    }
}

} // namespace tolvane::app
