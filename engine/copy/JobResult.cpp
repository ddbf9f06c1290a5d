/*
 * Builds the per-file and per-destination results of a run and derives its verdict from them. The
 * questions stack up: everyCopyVerified() looks at files, totals and unreadable sources, isClean()
 * adds that nothing was withheld, and verdict() weighs that against source stability, full drives
 * and the caller's flags. Nothing is cached, so each answer follows the vectors as they stand and
 * means little before the run has filled them.
 */
#include "copy/JobResult.h"

#include "foundation/UuidText.h"

#include <algorithm>

namespace tolvane {

// Flagged leaves the switch and shares the last return, so a value outside the enum reads as
// flagged, never as verified.
QString FileStatuses::raw(FileStatus status)
{
    switch (status) {
    case FileStatus::verified: return QStringLiteral("verified");
    case FileStatus::skipped: return QStringLiteral("skipped");
    case FileStatus::didntFit: return QStringLiteral("didntFit");
    case FileStatus::flagged: break;
    }
    return QStringLiteral("flagged");
}

QString NameProofs::raw(NameProof proof)
{
    switch (proof) {
    case NameProof::verified: return QStringLiteral("verified");
    case NameProof::altered: return QStringLiteral("altered");
    case NameProof::unchecked: break;
    }
    return QStringLiteral("unchecked");
}

// Matches against raw() itself, so the two directions can't drift apart. The match is exact:
// "Verified" gives nullopt.
std::optional<NameProof> NameProofs::fromRaw(const QString& raw)
{
    for (NameProof p : {NameProof::verified, NameProof::altered, NameProof::unchecked}) {
        if (raw == NameProofs::raw(p))
            return p;
    }
    return std::nullopt;
}

// provenModified isn't among the arguments and stays empty; a caller that has it sets it
// afterwards.
EngineFileResult EngineFileResult::make(const QUuid& fileID, const QUuid& destinationID, FileStatus status,
                                        QString hash, QString deliveryHex, QString reason, qint64 attempts,
                                        NameProof nameProof, QString landedName, bool alreadyPresent)
{
    EngineFileResult r;
    r.id = QUuid::createUuid();
    r.fileID = fileID;
    r.destinationID = destinationID;
    r.status = status;
    r.hash = std::move(hash);
    r.deliveryHex = std::move(deliveryHex);
    r.reason = std::move(reason);
    r.attempts = attempts;
    r.nameProof = nameProof;
    r.landedName = std::move(landedName);
    r.alreadyPresent = alreadyPresent;
    return r;
}

EngineFileResult EngineFileResult::plain(const QUuid& fileID, const QUuid& destinationID, FileStatus status,
                                         QString reason, qint64 attempts)
{
    return make(fileID, destinationID, status, {}, {}, std::move(reason), attempts, NameProof::unchecked, {}, false);
}

QString EngineFileResult::key(const QUuid& fileID, const QUuid& destinationID)
{
    // One string, written in place: the deck makes several of these for
    // every file that lands on every drive.
    QString key(2 * uuidTextSize + 1, Qt::Uninitialized);
    // The buffer starts uninitialized, so every position must be written: with n for uuidTextSize,
    // the first id fills 0 to n-1, the bar sits at n and the second id fills n+1 to 2n.
    QChar* at = key.data();
    writeUuidText(at, fileID);
    at[uuidTextSize] = QLatin1Char('|');
    writeUuidText(at + uuidTextSize + 1, destinationID);
    return key;
}

std::map<QString, EngineFileResult> indexResultsByKey(const std::vector<EngineFileResult>& results)
{
    std::map<QString, EngineFileResult> out;
    for (const EngineFileResult& r : results)
        out.insert_or_assign(r.key(), r);
    return out;
}

EngineDestinationResult EngineDestinationResult::make(const QUuid& destinationID, qint64 verified, qint64 total,
                                                      bool isFull, bool fullFlushUnsupported,
                                                      bool readBackThroughDriver)
{
    return {QUuid::createUuid(), destinationID, verified, total, isFull, fullFlushUnsupported, readBackThroughDriver};
}

bool JobResult::isClean() const { return clearanceWithheld.empty() && everyCopyVerified(); }

qint64 JobResult::refusedTakesHolding() const
{
    // With two takes withheld and all else verified and stable this gives 2; one flagged file
    // makes it 0. When it isn't 0, verdict() answers didNotVerify, as the run is neither clean nor
    // full.
    if (clearanceWithheld.empty() || sourceUnstable || !everyCopyVerified())
        return 0;
    return qint64(clearanceWithheld.size());
}

bool JobResult::everyCopyVerified() const
{
    if (!unreadableSource.empty())
        return false;
    // Both the loop and all_of pass on empty vectors, so without this test a run that copied
    // nothing would count as verified.
    if (files.empty() || destinations.empty())
        return false;
    for (const EngineDestinationResult& d : destinations) {
        // The total must be above zero because 0 of 0 would otherwise match.
        if (d.isFull || d.verified != d.total || d.total <= 0)
            return false;
    }
    return std::all_of(files.begin(), files.end(),
                       [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
}

RunVerdict JobResult::verdict(bool unknownFormat, bool cameraMedia, bool clipWontPlay) const
{
    const bool clean = isClean();
    // Tested first, so an unstable source outranks a full drive: that run is
    // cardFailingIncomplete, not driveFull.
    if (sourceUnstable)
        return clean ? RunVerdict::cardMayBeFailing : RunVerdict::cardFailingIncomplete;
    if (clean && cameraMedia) {
        // Both flags count only for a clean run of camera media, and an unknown format wins when
        // both are set.
        if (unknownFormat)
            return RunVerdict::formatNotRecognized;
        if (clipWontPlay)
            return RunVerdict::clipWontPlay;
        // The run is clean and stable by now, so clearsCard() turns on the driver check alone: one
        // such destination among three is enough for verifiedCopy.
        return clearsCard() ? RunVerdict::safeToFormat : RunVerdict::verifiedCopy;
    }
    if (clean)
        return RunVerdict::verifiedCopy;
    if (anyDestinationFull())
        return RunVerdict::driveFull;
    return RunVerdict::didNotVerify;
}

bool JobResult::checkedThroughDriver() const
{
    return std::any_of(destinations.begin(), destinations.end(),
                       [](const EngineDestinationResult& d) { return d.readBackThroughDriver; });
}

bool JobResult::anyDestinationFull() const
{
    return std::any_of(destinations.begin(), destinations.end(),
                       [](const EngineDestinationResult& d) { return d.isFull; });
}

namespace {
// Returns copies in the order of files, so the caller's list outlives this result.
template <class Pred>
std::vector<EngineFileResult> select(const std::vector<EngineFileResult>& files, Pred pred)
{
    std::vector<EngineFileResult> out;
    std::copy_if(files.begin(), files.end(), std::back_inserter(out), pred);
    return out;
}
} // namespace

std::vector<EngineFileResult> JobResult::newlyVerified() const
{
    return select(files, [](const EngineFileResult& r) { return r.status == FileStatus::verified && !r.alreadyPresent; });
}

std::vector<EngineFileResult> JobResult::verifiedAlreadyPresent() const
{
    return select(files, [](const EngineFileResult& r) { return r.status == FileStatus::verified && r.alreadyPresent; });
}

std::vector<EngineFileResult> JobResult::verifiedRenamed() const
{
    // Unchecked names are left out: only a name found altered counts as renamed.
    return select(files, [](const EngineFileResult& r) {
        return r.status == FileStatus::verified && r.nameProof == NameProof::altered;
    });
}

bool JobResult::allNamesProven() const
{
    bool any = false;
    for (const EngineFileResult& r : files) {
        if (r.status != FileStatus::verified)
            continue;
        // Needed so that a run with no verified copy answers false. Flagged, skipped and unfitted
        // files don't count, but one verified copy with an unchecked name is enough for false.
        any = true;
        if (r.nameProof != NameProof::verified)
            return false;
    }
    return any;
}

} // namespace tolvane
