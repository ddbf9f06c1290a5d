#pragma once
#include "app/run/FinishPapersInput.h"
#include "clipcheck/TreeVerify.h"
#include "papers/MHLRun.h"
#include "papers/Receipt.h"
#include "proofs/PendingPaper.h"
#include "report/ReportSeal.h"

#include <QDateTime>
#include <QStringList>

#include <map>

#include <optional>
#include <set>
#include <vector>

namespace tolvane::app {

// A run's papers as their filing goes: what the finish handed over, and
// what each step leaves for the steps after it. Worker thread only.
struct Filing {
    explicit Filing(FinishPapersInput input) : in(std::move(input)) {}

    FinishPapersInput in;

    // The run itself, shared: these are the worker's own names for it, so
    // the plan and results are never copied into the filing.
    const CopyJob& job() const { return *in.held->job; }
    const JobResult& result() const { return in.held->result; }
    const std::vector<ManifestWriter::Plan>& plans() const { return in.held->plans; }

    QString seal;
    ReportSeal::Facts sealFacts; // what the seal is made of, kept for papers filed later
    ReportData report;   // the run's facts as the papers carry them once checked
    ReportData deferred; // the same, as papers filed before the check say them
    AfterRunFacts forPapers;
    // A drive that left after the copy leaves its empty mount folder on the
    // disk beneath: nothing of the run is written there, and its papers are
    // owed to it until it is mounted again.
    std::set<QUuid> away;
    QStringList written;
    std::vector<QString> mhls;
    // The hash lists each drive did not get as they were written, by its
    // destination: owed to it with its papers.
    std::map<QUuid, MHLWriter::FolderLists> listsOwed;
    QStringList receipts;
    // Every drive's receipt as the run made it, filed or not: a drive owed
    // its papers keeps its own.
    std::vector<ManifestWriter::DriveReceipt> driveReceipts;
    // The modification time each card file had (what its copies were
    // given), by its path on the card; read once, when a drive is owed.
    std::optional<std::map<QString, std::optional<QDateTime>>> cardStamps;
    TreeVerify::RunTrees trees;
    PendingPaper owedRecord;
    PapersWritten papers;
    std::vector<OwedVolume> stillOwed;
    std::vector<QString> owedTo; // the drives that missed a paper, by their names on the deck
    bool checkFollows = false;
    SessionRun sessionRun;

    // Looked at again before each step that reads the drives or files on
    // them: a drive may leave at any moment of the filing, and what is read
    // from it after it left says nothing of it.
    std::set<QUuid> lookForAway();
    // The drives away, as the owed record says them: nothing read now comes
    // from them, and their papers read them when they are back.
    void markAway();
    // The owed drive keeps its receipt as the run made it, its copies held to
    // the card's own times.
    void keepReceipt(OwedVolume& vol);
};

// The filing of a run's papers, step by step, in the order the finish's
// worker runs them. Each step reads what the steps before it left on the
// filing.
namespace FinishSteps {

struct Step {
    const char* name;
    void (*run)(Filing& filing);
};
const std::vector<Step>& inOrder();

void sealRun(Filing& f);
void prepareCheck(Filing& f);
void composeReport(Filing& f);
void holdManifestRewrites(Filing& f);
void writeHashLists(Filing& f);
void writeReceipts(Filing& f);
void countDrives(Filing& f);
void checkTrees(Filing& f);
void completeFacts(Filing& f);
void recordOwed(Filing& f);
void checkBeforePapers(Filing& f);
void forgetTreesOfDrivesAway(Filing& f);
void writePapers(Filing& f);
void settleOwedRecord(Filing& f);
void recordMedia(Filing& f);
void recordSession(Filing& f);
void postFiled(Filing& f);
void checkAfterPapers(Filing& f);
void endCheck(Filing& f);

} // namespace FinishSteps

} // namespace tolvane::app
