#pragma once
#include "app/base/Ports.h"
#include "app/run/AfterRunCheck.h"
#include "app/run/RunAnnouncements.h"
#include "app/base/RunPorts.h"
#include "app/run/RunRecords.h"
#include "app/run/RunSession.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "devices/DriveCheck.h"
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"
#include "history/FileLedger.h"
#include "papers/ManifestWriter.h"
#include "papers/Receipt.h"
#include "report/ReportData.h"
#include "report/SessionReport.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace tolvane {
class PendingStore;
}

namespace tolvane::app {

// The road's shared state between a run's finish on the deck's thread and
// the worker that files its papers: what the one hands the other.

// A finished run as the workers after it read it.
struct FinishedRun {
    std::shared_ptr<const CopyJob> job;
    JobResult result;
    std::optional<SourceCard> card;
    std::vector<ManifestWriter::Plan> plans;
};

// What the filing of a run's papers hands back to the deck: no plan or
// results, so what the deck's thread ends stays small.
struct PapersFiled {
    std::vector<QString> receipts;
    std::optional<QString> firstPaper;
    std::vector<QString> mhls;
    RunAnnouncements::PapersLine line;
    SessionRun sessionRun;
    QUuid owedPaperID;
    std::vector<QString> owedTo; // the drives that missed a paper, by their names on the deck
    bool checkFollows = false;   // the clip check runs after the papers, keeping the record
};

// Everything the finish's worker needs, made on the deck's thread at the
// finish: the run itself shared, the deck's settings and facts as they are
// now, and the services it files through.
struct FinishPapersInput {
    std::shared_ptr<const FinishedRun> held;
    RunVerdict verdict = RunVerdict::didNotVerify;
    QString reportNo;
    QDateTime finishedAt;
    QDateTime started;
    std::vector<QString> vols;
    std::vector<std::optional<DriveCheck::SeatedVolume>> volsAtLaunch;
    std::vector<QUuid> volsOf;
    ManifestWriter::ReceiptFacts facts;
    std::optional<QString> cardID;
    QString cardFolder;
    QString allDestinationNames;
    FileLedger::RunSummary summary;
    RunRecords::RunSettings runSettings;
    std::map<QUuid, QString> laneUUIDs;
    std::optional<QString> sourceRoot;
    QString sourceLabel;
    std::map<QUuid, DriveCheck::SeatedVolume> atLaunch;
    AfterRunFacts after;
    bool checkOwed = false;
    bool scanwise = false;
    bool checkFirst = false;
    bool exactNames = false;
    std::shared_ptr<std::stop_source> checkStop;
    RunAnnouncements::PapersLine line;
    std::shared_ptr<AfterRunCheck> check;
    std::optional<AfterRunCheck::Facts> checkFacts;
    AfterRunCheck::Deck toDeck;
    ReportSurroundings world;
    std::vector<std::optional<DestinationDrive>> reportLanes;
    ReportData::Naming naming;
    QString cardKind;
    QString unknownFormatNote;
    std::optional<QDateTime> runStarted;
    bool jobNamesOn = false;
    std::vector<QString> copyVolumes;

    MainQueue* main = nullptr;
    RunHistory* history = nullptr;
    PrintedReport* printed = nullptr;
    PendingStore* owed = nullptr;
    Journal* journal = nullptr;
    VolumeFacts* volumeFacts = nullptr;
    ClipCheck* clipCheck = nullptr;

    // Run on the deck's thread, through the deck's queue: the papers are
    // filed; the clip check that followed them has ended (its read is
    // already ended).
    std::function<void(PapersFiled filed)> filed;
    std::function<void(const QUuid& owedPaperID, bool papersStillOwed)> checkEnded;
};

} // namespace tolvane::app
