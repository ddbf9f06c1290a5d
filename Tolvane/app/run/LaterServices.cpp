#include "app/run/LaterServices.h"
#include "rewrap/UnwrapEngine.h"
#include "app/rewrap/TakeOnEngine.h"

#include "clipcheck/ScreeningFacts.h"

#include <cerrno>

#include "devices/CardWatcher.h"
#include "foundation/DriveCheck.h"
#include "foundation/ProcessRunner.h"
#include "history/Ledger.h"
#include "history/MemoraRegister.h"
#include "records/RunVerdicts.h"

#include <chrono>

namespace tolvane::app {

// An unset optional equals no word, so a setting never made, an unknown word and "HTML" in
// capitals all give PDF.
ReportMode reportModeFrom(const std::optional<QString>& stored)
{
    if (stored == u"html")
        return ReportMode::html;
    if (stored == u"both")
        return ReportMode::both;
    return ReportMode::pdf;
}

// With an empty mode and the older switch false the word is "off" and the size 0; with "large" the
// switch is not looked at and the size is 280. An unset switch does not equal false, so with no
// setting at all the result is 160, as for any unknown word.
int thumbnailSizeFrom(const std::optional<QString>& mode, const std::optional<bool>& older)
{
    // The older switch speaks only where the newer setting is empty or was never made.
    const QString word = mode && !mode->isEmpty() ? *mode : (older == false ? QStringLiteral("off") : QStringLiteral("small"));
    if (word == u"off")
        return 0;
    return word == u"large" ? 280 : 160;
}

// Zero covers an unset setting and every word other than the two tested.
int tearSheetSizeFrom(const std::optional<QString>& mode)
{
    if (mode == u"small")
        return 1;
    if (mode == u"large")
        return 2;
    return 0;
}

DiskServiceEject::DiskServiceEject(Background& background)
    : background_(background)
{
}

void DiskServiceEject::eject(const QString& path, std::function<void(EjectOutcome outcome)> done)
{
    // The task owns copies of the path and the callback, since this call returns at once. The
    // callback is called once, from inside the task, so a caller that needs its own thread has to
    // switch to it there.
    background_.start([path, done = std::move(done)] {
        const Result<void> ejected = CardWatcher::ejectNow(path);
        if (ejected) {
            done(EjectOutcome::done());
            return;
        }
        const QString words = ejected.error().message.isEmpty() ? QStringLiteral("The disk service refused the eject")
                                                                : ejected.error().message;
        // Only EBUSY counts as busy, so the caller can tell a volume in use from a refusal. Both
        // carry words, the stock sentence when the error has none.
        done(ejected.error().code == EBUSY ? EjectOutcome::busy(words) : EjectOutcome::refused(words));
    });
}

qint64 MachineVolumeFacts::freeBytes(const QString& path) const { return DriveCheck::freeBytes(path); }

std::optional<qint64> MachineVolumeFacts::blockSize(const QString& path) const { return DriveCheck::blockSize(path); }

QString MachineVolumeFacts::filesystemName(const QString& path) const
{
    // Callers see one name for the whole family: "vfat" becomes "msdos", while "exfat" is not in
    // the list and passes through unchanged.
    const QString name = Ledger::filesystemName(path);
    // The FAT32 limit is the same whichever driver mounted the volume.
    if (name == u"vfat" || name == u"msdos" || name == u"fat")
        return QStringLiteral("msdos");
    return name;
}

std::optional<QString> MachineVolumeFacts::deviceKey(const QString& path) const { return DriveCheck::diskKey(path); }

std::optional<QString> MachineVolumeFacts::volumeUUID(const QString& path) const { return Ledger::volumeUUID(path); }

std::optional<FileLedger::LastDelivery> LedgerRunHistory::deliveredFile(const QString& cardID, const QString& relPath)
{
    return store_.lastVerifiedDelivery(cardID, relPath);
}

// Keeps a reference only, so the store must outlive this object.
LedgerRunHistory::LedgerRunHistory(FileLedger& store)
    : store_(store)
{
}

void LedgerRunHistory::markRunOpen(const QString& jobID, const std::optional<QString>& mediaKey, const QString& label,
                                   const std::vector<QString>& destinations, qint64 files)
{
    // CardIndex's calls take no store, so the ledger is named right before each one, here and in
    // the two methods below. Without this line the entry would go to whatever ledger CardIndex was
    // using.
    CardIndex::setLedgerOverride(&store_);
    CardIndex::markRunOpen(jobID, mediaKey, label, destinations, files);
}

void LedgerRunHistory::closeRun(const QString& jobID, const std::optional<QString>& mediaKey)
{
    CardIndex::setLedgerOverride(&store_);
    CardIndex::clearOpenRun(jobID, mediaKey);
}

void LedgerRunHistory::recordVisit(const std::optional<QString>& mediaKey, const QString& label, const QString& kind,
                                   const QString& jobID, const QDateTime& date, qint64 files, qint64 bytes,
                                   bool complete, const QString& client, const QString& project,
                                   const std::vector<QString>& destinations,
                                   const std::vector<CardIndex::DriveSeen>& drives, const QString& machine)
{
    CardIndex::setLedgerOverride(&store_);
    CardIndex::recordVisit(mediaKey, label, kind, jobID, date, files, bytes, complete, client, project, destinations,
                           drives, machine);
}

void LedgerRunHistory::recordRunningCheckpoint(const QString& jobID, const QString& cardID,
                                               const std::vector<FileLedger::CheckpointEntry>& rows)
{
    store_.storeRunningCheckpoint(jobID, cardID, rows);
}

void LedgerRunHistory::clearRunningCheckpoint(const QString& jobID, const std::optional<QString>& cardID)
{
    store_.clearRunningCheckpoint(jobID, cardID);
}

bool LedgerRunHistory::recordSession(const QString& cardID, const QString& jobID,
                                     const FileLedger::RunSummary& summary,
                                     const std::vector<FileLedger::FileRow>& rows)
{
    // For callers that have no register of their own: only the job id is filled in and the other
    // fields keep their defaults. recordRunSession files a complete one through the same store
    // call.
    MemoraRegister reg;
    reg.jobID = jobID;
    return store_.recordSession(cardID, summary, rows, reg);
}

bool LedgerRunHistory::recordRunSession(const QString& cardID, const FileLedger::RunSummary& summary,
                                        const std::vector<FileLedger::FileRow>& rows, const MemoraRegister& reg)
{
    return store_.recordSession(cardID, summary, rows, reg);
}

void LedgerRunHistory::attachQuickPrints(const QString& jobID, const QString& cardID,
                                         const std::vector<FileLedger::FileRow>& rows)
{
    store_.attachQuickPrints(jobID, cardID, rows);
}

void LedgerRunHistory::attachStoppedRunPrints(const QString& cardID, const std::vector<FileLedger::FileRow>& rows)
{
    // No job id goes along: the store is given the stopped run's verdict word and the card
    // instead.
    store_.attachStoppedRunPrints(StoppedRun::verdictWord, cardID, rows);
}

qint64 LedgerRunHistory::storeMediaRows(const QString& jobID, const std::vector<FileLedger::MediaRow>& rows,
                                        const QDateTime& recordedAt)
{
    return store_.storeMediaRows(jobID, rows, recordedAt);
}

void LedgerRunHistory::recordClipCheck(const ScreeningReport& report, const QString& jobID)
{
    // A check is filed under its job, so one without a job id is dropped before any work.
    if (jobID.isEmpty())
        return;
    std::vector<MemoraSyncItem::ClipCheck> clips;
    // Every finding is copied, not just the faults; the flag in each keeps them apart, and the
    // fault total is handed over separately.
    for (const ScreeningFinding& finding : report.findings)
        clips.push_back({finding.name, finding.isFault, finding.note});
    const qint64 faults = ScreeningFacts::faultCount(report);
    // The card history keeps the check beside the newest session of the
    // job; without one nothing is stored, and the journal already has it.
    (void)store_.storeScreening(jobID, QDateTime::currentDateTimeUtc(), report.checked, report.skipped,
                                report.decoded, faults, clips);
}

} // namespace tolvane::app

namespace tolvane::app {

bool EngineRewrapStaging::toolPresent() const
{
    // Makes an engine just to see whether it can be made and drops it again. Nothing is
    // remembered, so each call answers for that moment.
    return UnwrapEngine::make().has_value();
}

TakeVerdict NoRewrapStaging::rewrapTake(const TakeInputs& in, const std::function<void(const QString&, double)>&) const
{
    // The failure carries the take's own index, so it can be matched to its take. The progress
    // callback is never called.
    return TakeVerdict::failed(in.idx, RewrapWords::notStaged);
}

TakeVerdict EngineRewrapStaging::rewrapTake(const TakeInputs& in,
                                            const std::function<void(const QString&, double)>& progress) const
{
    // The qualifier is needed: a bare rewrapTake would find this method first and call itself
    // without end.
    return app::rewrapTake(in, progress);
}

bool EngineRewrapStaging::wants(const LogicalClip& take) const
{
    const auto engine = UnwrapEngine::make();
    // Without an engine the answer is false, the same as for a take that needs no unwrapping; the
    // first test also guards the call on the engine.
    return engine && engine->needsUnwrap(take);
}

void EngineRewrapStaging::stopAll()
{
    // Stopping, resetting and asking all go to UnwrapEngine itself and not to an object held here,
    // so the stop is shared by every EngineRewrapStaging and cannot be limited to one.
    UnwrapEngine::stopAll();
}

void EngineRewrapStaging::resetStop()
{
    UnwrapEngine::resetStop();
}

bool EngineRewrapStaging::isStopped() const
{
    return UnwrapEngine::isStopped();
}

} // namespace tolvane::app
