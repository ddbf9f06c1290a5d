#include "copy/CopyStage.h"

#include "copy/ErrnoWords.h"
#include "copy/LocalCopyEngine.h"
#include "copy/PendingCopies.h"
#include "copy/RunContext.h"
#include "copy/RunGear.h"
#include "copy/RunTally.h"
#include "copy/RunWords.h"
#include "foundation/SerialQueue.h"
#include "foundation/TextRules.h"
#include "foundation/XXH64.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tolvane {

CopyStage::CopyStage(RunContext& ctx, RunGear& gear, RunDrives& drives, RunTally& tally, PendingCopies& pending,
                     std::function<void(const PlannedFile&)> copiesWritten)
    : ctx_(ctx),
      gear_(gear),
      drives_(drives),
      tally_(tally),
      pending_(pending),
      copiesWritten_(std::move(copiesWritten))
{}

CopyStage::~CopyStage() = default;

void CopyStage::useSourcesAsFound(std::vector<std::optional<SourceAttributes>> found)
{
    statAtStart_ = std::move(found);
}

void CopyStage::setUpLanes()
{
    // Copies of small files are written behind the copy thread, about
    // six at a time in all: four on a lone destination, two on each of
    // three. More lanes made no copy faster on three drives, only more
    // threads waiting for a processor.
    std::vector<QUuid> drives;
    for (const EngineDestination& d : ctx_.job.destinations)
        drives.push_back(d.id);
    const int lanes = std::clamp(6 / std::max(1, int(drives.size())), 2, 4);
    smallLanes_ = std::make_unique<SmallCopyLanes>(ctx_.fs, ctx_.engine->sharedFileSystem(), drives_.watch,
                                                   gear_.flushPool, drives_.driveIdentities, lanes, drives);
    for (int i = 0; i < 3; ++i)
        cardReaders_.push_back(std::make_unique<SerialQueue>(QStringLiteral("card.") + QString::number(i)));
}

void CopyStage::copyCard()
{
    // Small files go to the lanes, a few of them in flight; they are settled
    // in the order of the card, before any file copied here.
    constexpr size_t filesInFlight = 128;
    constexpr qint64 bytesInFlight = 64LL * 1024 * 1024;
    for (size_t i = 0; i < ctx_.job.files.size(); ++i) {
        if (ctx_.stopRequested())
            break;
        prefetchAfter(i);
        const PlannedFile& file = ctx_.job.files[i];
        if (!smallLanes_ || !file.sourceURL || file.sizeBytes >= SmallCopyLanes::largest) {
            settleAllInFlight();
            copyFile(file);
            continue;
        }
        while (settleOldest(true)) {
        }
        while (inFlight_.size() >= filesInFlight || inFlightBytes_ + file.sizeBytes > bytesInFlight) {
            if (!settleOldest(false))
                break;
        }
        if (auto start = startFile(file)) {
            if (start->targets.empty())
                finishFile(*start, std::nullopt);
            else
                sendToLanes(std::move(*start));
        }
    }
    settleAllInFlight();
}

void CopyStage::copyFile(const PlannedFile& file)
{
    if (auto start = startFile(file))
        finishFile(*start, std::nullopt);
}

std::optional<CopyStage::FileStart> CopyStage::startFile(const PlannedFile& file)
{
    // 1. No source path.
    if (!file.sourceURL) {
        for (const EngineDestination& dest : ctx_.job.destinations) {
            if (file.outputs.contains(dest.id))
                tally_.record(
                    EngineFileResult::plain(file.id, dest.id, FileStatus::skipped, RunWords::noSourcePath, 1));
        }
        return std::nullopt;
    }
    const QString source = *file.sourceURL;

    // 2, 3.
    ctx_.send(CopyEvents::ActiveFile{file.savedAs, file.sizeBytes, file.id});
    // Looked at already by the refusal test, at the start of the run: a
    // change since then still shows when the card is looked at again.
    std::optional<SourceAttributes> attributes;
    if (const size_t index = size_t(&file - ctx_.job.files.data()); index < statAtStart_.size() && statAtStart_[index])
        attributes = std::exchange(statAtStart_[index], std::nullopt);
    else
        attributes = readSourceAttributes(ctx_.fs, source);
    if (attributes)
        tally_.sourcesSeen.push_back({file.id, source, *attributes});

    // 4. Screening.
    std::vector<CopyTarget> targets;
    for (const EngineDestination& dest : ctx_.job.destinations) {
        auto output = file.outputs.find(dest.id);
        if (output == file.outputs.end())
            continue;
        if (const auto inPlace = ctx_.job.provenInPlace.find(file.id);
            inPlace != ctx_.job.provenInPlace.end() && inPlace->second.contains(dest.id)) {
            // The output already is this file (a rewrapped movie published in
            // the drive's delivery folder): read back against the hash its
            // rewrap recorded, and never a target, so the file is never
            // copied onto itself.
            bool throughDriver = false;
            EngineFileResult proven = PresenceCheck::provenInPlace(
                ctx_.fs, ctx_.names, file, ctx_.job, {dest, output->second}, *gear_.directBuffer,
                [this] { return ctx_.stopRequested(); }, throughDriver);
            if (proven.status == FileStatus::verified) {
                if (throughDriver)
                    drives_.markThroughDriver(dest.id);
                tally_.verifiedByDestination[dest.id] += 1;
                ctx_.send(CopyEvents::Landed{file.id, dest.id});
            }
            tally_.record(std::move(proven));
        } else if (drives_.fullDestinations.contains(dest.id)) {
            tally_.record(EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, CopyWords::diskFull, 0));
        } else if (drives_.disconnectedDestinations.contains(dest.id)) {
            tally_.record(EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, CopyWords::disconnected, 0));
        } else if (drives_.leftBehind(dest.id)) {
            tally_.record(
                EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, drives_.leftBehindWords(dest.id), 0));
        } else if (!writtenPaths_.insert(TextRules::nameKey(output->second)).second) {
            tally_.record(EngineFileResult::plain(file.id, dest.id, FileStatus::skipped, RunWords::alreadyWritten, 1));
        } else if (!drives_.catchingUp && drives_.lagging(dest.id)) {
            // Not fed while it lags: the card goes on for the other drives.
            drives_.setAside(file, {dest, output->second}, attributes, std::nullopt);
        } else {
            targets.push_back({dest, output->second});
        }
    }

    // 5. Already present.
    PresenceOutcome presence = PresenceCheck::check(
        ctx_.fs, ctx_.names, file, ctx_.job, targets, *gear_.directBuffer, [this] { return ctx_.stopRequested(); },
        tally_.sourceUnstable, &ctx_.folderPresence);
    if (presence.rewrapMismatch) {
        for (const CopyTarget& t : targets)
            tally_.record(
                EngineFileResult::plain(file.id, t.dest.id, FileStatus::flagged, RunWords::rewrapMismatch, 1));
        return std::nullopt;
    }
    FileStart start;
    start.file = &file;
    start.source = source;
    start.attributes = attributes;
    start.targets = presence.targets;
    start.presence = std::move(presence);
    start.recordedOutput = [&]() -> std::optional<QString> {
        auto lineage = ctx_.job.rewraps.find(file.id);
        if (lineage == ctx_.job.rewraps.end() || lineage->second.outputHash.isEmpty())
            return std::nullopt;
        return lineage->second.outputHash;
    }();
    return start;
}

void CopyStage::finishFile(FileStart& start, std::optional<CopyPassOutcome> firstPass)
{
    const PlannedFile& file = *start.file;
    const qint64 bytesAtStart = tally_.bytesDone;
    Attempts tried = attemptCopies(start, std::move(firstPass));
    keepAside(file, start.attributes, tried);
    reportUnwritten(file, tried);
    reportPresent(file, start.presence, tried.unstableHere);

    // A copy made again after the others counted its file already; it is
    // verified with the others of its drive, not on a queue.
    if (drives_.catchingUp)
        return;

    // 10. Progress stands at the planned sizes handled so far.
    tally_.bytesDone = bytesAtStart + file.sizeBytes;
    tally_.lastReported = tally_.bytesDone;
    ctx_.send(CopyEvents::Progress{double(tally_.bytesDone) / double(tally_.totalBytes) * 0.5});

    // 11. The file's copies go on to their verification.
    copiesWritten_(file);
}

CopyStage::Attempts CopyStage::attemptCopies(FileStart& start, std::optional<CopyPassOutcome> firstPass)
{
    const PlannedFile& file = *start.file;
    const QString& source = start.source;
    const std::optional<SourceAttributes>& attributes = start.attributes;
    const std::optional<QString>& recordedOutput = start.recordedOutput;
    Attempts tried;
    tried.targets = std::move(start.targets);
    tried.referenceHash = start.presence.referenceHash;
    auto& [targets, reasons, lost, aside, referenceHash, attempt, sourceMissing, unstableHere] = tried;

    // 6. Copy attempts. The first may be made already: its copies are on
    // the drives and are taken in whatever happens now.
    const auto& pauses = ctx_.engine->options().retryPauses;
    while (!targets.empty()) {
        const bool made = attempt == 0 && firstPass;
        if (!made && ctx_.stopRequested())
            break;
        if (attempt > 0) {
            std::this_thread::sleep_for(pauses[size_t(std::min(attempt, 2))]);
            if (ctx_.stopRequested())
                break;
        }
        CopyPassOutcome outcome;
        if (made) {
            outcome = std::move(*firstPass);
        } else {
            // A copy made again after the others has its drive to itself:
            // nothing to leave it for, and its file's progress is counted.
            CopyPassContext ctx
                = gear_.passContext([this](double p) { ctx_.send(CopyEvents::Progress{p}); }, !drives_.catchingUp);
            outcome = copyPass(source, file.sizeBytes, attributes, targets, attempt == 0 && !drives_.catchingUp, ctx);
        }
        ++attempt;

        std::optional<QString> takeBack; // the reason every copy of this file is taken back with
        if (outcome.complete) {
            if (!referenceHash) {
                referenceHash = outcome.hash;
            } else if (outcome.hash != *referenceHash) {
                tally_.sourceUnstable = true;
                unstableHere = true;
                takeBack = RunWords::unstable;
            }
            // A rewrapped output must still be the file its rewrap recorded,
            // whether or not a drive already held a copy of it.
            if (!takeBack && recordedOutput && XXH64::hex(outcome.hash) != *recordedOutput)
                takeBack = RunWords::rewrapMismatch;
        }
        if (takeBack) {
            for (const WrittenCopy& w : outcome.written)
                ctx_.fs.unlink(w.tempPath);
            for (const CopyTarget& t : targets)
                reasons[t.dest.id] = *takeBack;
            takeBackPendingOf(file.id, *takeBack, attempt);
            break; // every target of this pass stays a target
        }

        std::set<QUuid> writtenIds;
        for (const WrittenCopy& w : outcome.written) {
            writtenIds.insert(w.dest.id);
            PendingCopy p{file.id, source, file.sizeBytes, w.dest};
            p.temp = w.tempPath;
            p.final = w.finalPath;
            p.srcHash = outcome.hash;
            p.srcDelivery = outcome.deliveryHex;
            p.copyAttempts = attempt;
            p.flushed = w.flushed;
            auto landed = tally_.bytesLanded.find(w.dest.id);
            p.landedAtBytes = landed == tally_.bytesLanded.end() ? 0 : landed->second;
            pending_.add(std::move(p));
            ctx_.send(CopyEvents::Landed{file.id, w.dest.id});
        }
        for (const auto& [id, text] : outcome.reasons) {
            if (!writtenIds.contains(id))
                reasons[id] = text;
        }
        std::vector<CopyTarget> remaining;
        for (const CopyTarget& t : targets) {
            if (writtenIds.contains(t.dest.id))
                continue;
            // Not a failed attempt: the drive lagged while the others went on.
            if (outcome.setAside.contains(t.dest.id) && !drives_.leftBehind(t.dest.id)) {
                aside.push_back(t);
                continue;
            }
            if (drives_.leftBehind(t.dest.id)) {
                reasons[t.dest.id] = drives_.leftBehindWords(t.dest.id);
                lost.push_back(t);
            } else {
                remaining.push_back(t);
            }
        }
        targets = std::move(remaining);
        if (outcome.sourceErrno == ENOENT) {
            sourceMissing = true;
            break;
        }
        const bool allPermanent = std::all_of(targets.begin(), targets.end(), [&](const CopyTarget& t) {
            auto r = reasons.find(t.dest.id);
            return RunWords::isPermanentFailure(r == reasons.end() ? QString() : r->second);
        });
        if (allPermanent || attempt == 3)
            break;
    }
    return tried;
}

void CopyStage::keepAside(const PlannedFile& file, const std::optional<SourceAttributes>& attributes, Attempts& tried)
{
    auto& [targets, reasons, lost, aside, referenceHash, attempt, sourceMissing, unstableHere] = tried;
    // Copies set aside are made again once their drive answers; a stop
    // leaves them undone.
    if (!aside.empty()) {
        if (ctx_.stopRequested() || sourceMissing || unstableHere) {
            targets.insert(targets.end(), aside.begin(), aside.end());
        } else {
            for (const CopyTarget& t : aside)
                drives_.setAside(file, t, attributes, referenceHash);
        }
    }
}

void CopyStage::reportUnwritten(const PlannedFile& file, Attempts& tried)
{
    auto& [targets, reasons, lost, aside, referenceHash, attempt, sourceMissing, unstableHere] = tried;
    // 7. Results of the targets not written.
    const qint64 attempts = std::max(attempt, 1);
    targets.insert(targets.end(), lost.begin(), lost.end());
    for (const CopyTarget& t : targets) {
        FileStatus status = FileStatus::flagged;
        QString reason;
        if (sourceMissing) {
            status = FileStatus::skipped;
            reason = RunWords::sourceNotFound;
        } else if (auto r = reasons.find(t.dest.id); r != reasons.end()) {
            reason = r->second;
        } else {
            reason = ctx_.stopRequested() ? CopyWords::stopped : RunWords::copyFailed;
        }
        if (reason == CopyWords::disconnected)
            drives_.disconnectedDestinations.insert(t.dest.id);
        if (RunWords::saysDiskFull(reason))
            drives_.markFull(t.dest.id);
        tally_.record(EngineFileResult::plain(file.id, t.dest.id, status, reason, attempts));
    }
}

void CopyStage::reportPresent(const PlannedFile& file, PresenceOutcome& presence, bool unstableHere)
{
    // 9. Already-present copies.
    for (const QUuid& id : presence.readThroughDriver)
        drives_.markThroughDriver(id);
    for (EngineFileResult& r : presence.presentResults) {
        if (unstableHere) {
            tally_.record(
                EngineFileResult::plain(file.id, r.destinationID, FileStatus::flagged, RunWords::unstable, 0));
        } else {
            tally_.verifiedByDestination[r.destinationID] += 1;
            ctx_.send(CopyEvents::Landed{file.id, r.destinationID});
            tally_.record(std::move(r));
        }
    }
}

void CopyStage::takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts)
{
    for (const PendingCopy& p : pending_.takeNewestOf(fileID)) {
        if (!drives_.leftBehind(p.dest.id))
            ctx_.fs.unlink(p.temp);
        tally_.record(EngineFileResult::plain(fileID, p.dest.id, FileStatus::flagged, reason, attempts));
    }
}

void CopyStage::copyAgain(const SetAsideCopy& copy)
{
    const PlannedFile& file = *copy.file;
    FileStart start;
    start.file = &file;
    start.source = *file.sourceURL;
    start.attributes = copy.attributes;
    start.presence = PresenceCheck::check(
        ctx_.fs, ctx_.names, file, ctx_.job, {copy.target}, *gear_.directBuffer,
        [this] { return ctx_.stopRequested(); }, tally_.sourceUnstable, &ctx_.folderPresence);
    start.targets = start.presence.targets;
    if (start.presence.rewrapMismatch) {
        tally_.record(
            EngineFileResult::plain(file.id, copy.target.dest.id, FileStatus::flagged, RunWords::rewrapMismatch, 1));
        return;
    }
    // The card read now must give what it gave the other drives.
    if (copy.referenceHash && start.presence.referenceHash && *copy.referenceHash != *start.presence.referenceHash) {
        tally_.sourceUnstable = true;
        tally_.record(
            EngineFileResult::plain(file.id, copy.target.dest.id, FileStatus::flagged, RunWords::unstable, 0));
        return;
    }
    if (copy.referenceHash)
        start.presence.referenceHash = copy.referenceHash;
    if (auto lineage = ctx_.job.rewraps.find(file.id);
        lineage != ctx_.job.rewraps.end() && !lineage->second.outputHash.isEmpty())
        start.recordedOutput = lineage->second.outputHash;
    finishFile(start, std::nullopt);
}

void CopyStage::sendToLanes(FileStart start)
{
    // Reading and hashing a small file costs as much as writing its copies:
    // a few readers do it, so the card has several reads under way while
    // the copy thread screens the next files. Each reader takes a few files
    // at a time and hands their copies to the lanes together: one wake-up of
    // a reader, and of each drive's threads, for the group instead of one
    // for every file and copy.
    constexpr size_t groupFiles = 8;
    constexpr qint64 groupBytes = 2LL * 1024 * 1024;
    auto promise = std::make_shared<std::promise<CardRead>>();
    InFlight flight;
    flight.read = promise->get_future().share();
    const qint64 size = std::max<qint64>(start.file->sizeBytes, 0);
    unread_.push_back({promise, start.source, start.file->sizeBytes, start.targets, start.attributes});
    unreadBytes_ += size;
    inFlightBytes_ += size;
    flight.start = std::move(start);
    inFlight_.push_back(std::move(flight));
    if (unread_.size() >= groupFiles || unreadBytes_ >= groupBytes)
        sendUnread();
}

void CopyStage::sendUnread()
{
    if (unread_.empty())
        return;
    SerialQueue& reader = *cardReaders_[nextReader_++ % cardReaders_.size()];
    reader.async([this, group = std::move(unread_)]() mutable {
        std::vector<CardRead> reads(group.size());
        std::vector<SmallCopyLanes::Request> requests;
        std::vector<std::pair<size_t, QUuid>> owners; // the file and drive of each request
        for (size_t i = 0; i < group.size(); ++i) {
            const Unread& u = group[i];
            if (auto bytes = readCard(reads[i], u.source, u.size, u.targets)) {
                for (const CopyTarget& t : u.targets) {
                    requests.push_back({t, *bytes, u.attributes});
                    owners.emplace_back(i, t.dest.id);
                }
            }
        }
        const std::vector<SmallCopyLanes::TicketPtr> tickets = smallLanes_->write(std::move(requests));
        for (size_t k = 0; k < tickets.size(); ++k)
            reads[owners[k].first].copies.emplace_back(owners[k].second, tickets[k]);
        for (size_t i = 0; i < group.size(); ++i)
            group[i].promise->set_value(std::move(reads[i]));
    });
    unread_.clear();
    unreadBytes_ = 0;
}

std::optional<SmallCopyLanes::Bytes> CopyStage::readCard(CardRead& read, const QString& source, qint64 size,
                                                         const std::vector<CopyTarget>& targets)
{
    // As the copy pass does, but the copies are written by the lanes: the
    // card read whole (through its cache, dropped again after), hashed, and
    // each destination handed the bytes.
    CopyPassOutcome& out = read.firstPass;
    const auto failAll = [&](const QString& words) {
        for (const CopyTarget& t : targets)
            out.reasons[t.dest.id] = words;
    };
    // Room for one byte more than planned, to see a file that grew.
    const qint64 room = std::max<qint64>(size, 0) + 1;
    SmallCopyLanes::Bytes bytes{std::make_shared_for_overwrite<char[]>(size_t(room)), 0};
    const int fd = ctx_.fs.openRead(source, false);
    bool readWell = false;
    if (fd < 0) {
        failAll(errnoWords(-fd));
        out.sourceErrno = -fd;
    } else {
        readWell = true;
        while (bytes.length < room) {
            const qint64 n = ctx_.fs.read(fd, bytes.data.get() + bytes.length, room - bytes.length);
            if (n == -EINTR)
                continue;
            if (n < 0) {
                failAll(errnoWords(int(-n)));
                readWell = false;
                break;
            }
            if (n == 0)
                break;
            bytes.length += n;
        }
        ctx_.fs.dropCache(fd);
        ctx_.fs.close(fd);
    }
    if (readWell && bytes.length != size) {
        failAll(CopyWords::changedWhileCopying);
        readWell = false;
    }
    if (!readWell)
        return std::nullopt;
    out.complete = true;
    out.hash = XXH64::of(bytes.data.get(), size_t(bytes.length));
    if (ctx_.job.deliveryHash != HashKind::xxh64) {
        if (auto delivery = DeliveryHasher::make(ctx_.job.deliveryHash)) {
            delivery->update(bytes.data.get(), bytes.length);
            out.deliveryHex = delivery->finalize();
        }
    }
    return bytes;
}

bool CopyStage::settleOldest(bool onlyIfDone)
{
    if (inFlight_.empty())
        return false;
    // A file still gathered for the readers would never come.
    if (!onlyIfDone)
        sendUnread();
    InFlight& flight = inFlight_.front();
    const auto now = std::chrono::seconds(0);
    if (onlyIfDone) {
        if (flight.read.wait_for(now) != std::future_status::ready)
            return false;
        for (const auto& [dest, ticket] : flight.read.get().copies) {
            if (ticket->copy.wait_for(now) != std::future_status::ready)
                return false;
        }
    }
    // The card is waited for as the copy pass waits for it.
    CardRead read = flight.read.get();
    CopyPassOutcome& out = read.firstPass;
    for (const auto& [dest, ticket] : read.copies) {
        // A copy on a drive that stopped answering is not waited for: its
        // target counts as lost, as in the copy pass. One on a drive that
        // lags behind the others is let go of and made again later.
        bool ready = true;
        while (ticket->copy.wait_for(DriveWatch::slice) != std::future_status::ready) {
            if (drives_.leftBehind(dest)) {
                ready = false;
                break;
            }
            if (drives_.lagging(dest) && smallLanes_->leave(ticket)) {
                out.setAside.insert(dest);
                ready = false;
                break;
            }
        }
        if (!ready)
            continue;
        const SmallCopyLanes::Copy& c = ticket->copy.get();
        tally_.createdFolders.insert(c.createdFolders.begin(), c.createdFolders.end());
        tally_.bytesLanded[dest] += c.landed;
        if (c.written)
            out.written.push_back(*c.written);
        else if (!c.leftBehind)
            out.reasons[dest] = c.reason;
    }
    inFlightBytes_ -= std::max<qint64>(flight.start.file->sizeBytes, 0);
    FileStart start = std::move(flight.start);
    inFlight_.pop_front();
    finishFile(start, std::move(out));
    return true;
}

void CopyStage::settleAllInFlight()
{
    while (settleOldest(false)) {
    }
}

void CopyStage::prefetchAfter(size_t index)
{
    // A card of small stills costs one seek per file; asking for the next
    // small files ahead lets the card serve them while this one copies. Far
    // enough ahead that the card keeps up with a copy of a few hundred
    // microseconds per file, near enough to hold little memory.
    constexpr size_t ahead = 32;
    constexpr qint64 aheadBytes = 64LL * 1024 * 1024;
    constexpr qint64 smallFile = 32LL * 1024 * 1024;
    // Asked for in batches, by a card reader when there are any: each ask
    // costs a few calls into the kernel, and the copy thread has enough.
    if (prefetchedThrough_ > index + 1 + ahead / 2)
        return;
    const size_t until = std::min(ctx_.job.files.size(), index + 1 + ahead);
    size_t i = std::max(prefetchedThrough_, index + 1);
    qint64 bytes = 0;
    for (size_t j = index + 1; j < i; ++j)
        bytes += ctx_.job.files[j].sizeBytes <= smallFile ? ctx_.job.files[j].sizeBytes : 0;
    std::vector<QString> paths;
    for (; i < until && bytes < aheadBytes; ++i) {
        const PlannedFile& f = ctx_.job.files[i];
        if (f.sourceURL && f.sizeBytes <= smallFile) {
            paths.push_back(*f.sourceURL);
            bytes += f.sizeBytes;
        }
    }
    prefetchedThrough_ = std::max(prefetchedThrough_, i);
    if (paths.empty())
        return;
    if (cardReaders_.empty()) {
        for (const QString& path : paths)
            ctx_.fs.prefetch(path);
        return;
    }
    cardReaders_[nextReader_++ % cardReaders_.size()]->async([this, paths = std::move(paths)] {
        for (const QString& path : paths)
            ctx_.fs.prefetch(path);
    });
}

void CopyStage::stopLanes()
{
    cardReaders_.clear();
    smallLanes_.reset();
}

} // namespace tolvane
