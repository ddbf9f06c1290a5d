#include "copy/RunTally.h"

#include "copy/CopyEvent.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "foundation/TPLog.h"

#include <algorithm>

namespace tolvane {

RunTally::RunTally(RunContext& ctx)
    : ctx_(ctx)
{}

void RunTally::countPlanned()
{
    qint64 total = 0;
    for (const PlannedFile& f : ctx_.job.files)
        total += f.sizeBytes;
    totalBytes = std::max<qint64>(total, 1);
    for (const EngineDestination& d : ctx_.job.destinations)
        verifiedByDestination[d.id] = 0;
}

void RunTally::record(EngineFileResult result)
{
    results.push_back(result);
    ctx_.send(CopyEvents::FileResult{std::move(result)});
}

std::vector<EngineDestinationResult> RunTally::destinationTotals(RunDrives& drives)
{
    drives.gatherLateFullFlushUnsupported();
    const std::set<QUuid> throughDriver = drives.throughDriver();
    std::vector<EngineDestinationResult> totals;
    for (const EngineDestination& d : ctx_.job.destinations) {
        const qint64 planned = std::count_if(ctx_.job.files.begin(), ctx_.job.files.end(),
                                             [&](const PlannedFile& f) { return f.outputs.contains(d.id); });
        totals.push_back(EngineDestinationResult::make(
            d.id, verifiedByDestination[d.id], planned, drives.fullDestinations.contains(d.id),
            drives.fullFlushUnsupported.contains(d.id), throughDriver.contains(d.id)));
    }
    return totals;
}

void RunTally::fillInUnanswered(RunDrives& drives)
{
    // Only a stop or a drive given up on leaves pairs unanswered: a clean
    // run does not spell out the key of every result to find none.
    const bool mayOweResults = ctx_.stopRequested()
        || std::any_of(ctx_.job.destinations.begin(), ctx_.job.destinations.end(),
                       [&](const EngineDestination& d) { return drives.watch->leftBehind(d.id); });
    if (!mayOweResults)
        return;
    std::set<QString> keys;
    for (const EngineFileResult& r : results)
        keys.insert(r.key());
    for (const PlannedFile& file : ctx_.job.files) {
        for (const EngineDestination& d : ctx_.job.destinations) {
            if (!file.outputs.contains(d.id) || keys.contains(EngineFileResult::key(file.id, d.id)))
                continue;
            if (ctx_.stopRequested()) {
                keys.insert(EngineFileResult::key(file.id, d.id));
                record(EngineFileResult::plain(file.id, d.id, FileStatus::flagged, CopyWords::stopped, 0));
            } else if (drives.watch->leftBehind(d.id)) {
                keys.insert(EngineFileResult::key(file.id, d.id));
                record(EngineFileResult::plain(file.id, d.id, FileStatus::flagged, drives.leftBehindWords(d.id), 0));
            }
        }
    }
}

void RunTally::lookAtSourcesAgain()
{
    // Double Check reads the card again. Without it, a card written to
    // during the run (a camera or recorder still writing, a share another
    // machine writes to) still shows in the size or modification time of a
    // file: the copies called verified may then hold bytes the card no
    // longer has, which is what a Double Check that read other bytes says.
    // Only files with a verified copy count, as only those are read again
    // by Double Check.
    if (ctx_.job.doubleCheck)
        return;
    std::set<QUuid> verified;
    for (const EngineFileResult& r : results) {
        if (r.status == FileStatus::verified)
            verified.insert(r.fileID);
    }
    qint64 changed = 0;
    for (const SeenSource& seen : sourcesSeen) {
        if (ctx_.mustAbandon())
            return;
        if (!verified.contains(seen.fileID))
            continue;
        const auto now = readSourceAttributes(ctx_.fs, seen.path);
        if (now && *now == seen.attributes)
            continue;
        sourceUnstable = true;
        if (++changed <= 20) {
            TPLog::journal(QStringLiteral("COPY · the card changed during the run · ") + seen.path
                           + (now ? QStringLiteral(" has another size or date than when it was copied")
                                  : QStringLiteral(" can no longer be found")));
        }
    }
    if (changed > 20) {
        TPLog::journal(QStringLiteral("COPY · the card changed during the run · ") + QString::number(changed)
                       + QStringLiteral(" files in all"));
    }
}

} // namespace tolvane
