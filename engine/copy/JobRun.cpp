#include "copy/JobRun.h"

#include "copy/ErrnoWords.h"
#include "copy/FileFlush.h"
#include "copy/LeftoverTemps.h"
#include "copy/LocalCopyEngine.h"
#include "copy/PresenceCheck.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/DriveCheck.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"
#include "foundation/XXH64.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tolvane {

namespace {

QString hashText(quint64 hash)
{
    return hash == 0 ? QString() : XXH64::hex(hash);
}

} // namespace

JobRun::JobRun(std::shared_ptr<LocalCopyEngine> engine, std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job,
               qint64 generation)
    : ctx_(std::move(engine), std::move(channel), std::move(job), generation),
      drives_(ctx_),
      tally_(ctx_),
      gear_(ctx_, drives_, tally_),
      preflight_(ctx_, drives_, tally_)
{}

JobRun::~JobRun()
{
    // Queues first: their tasks use the buffers and boxes below. The publish
    // batch next: what it still holds is delivered into the run state.
    readBehind_.reset();
    verifyQueues_.clear();
    verifyQueueStore_.clear();
    publishBatches_.clear();
    cardReaders_.clear();
    smallLanes_.reset();
    gear_.flushPool.reset();
    gear_.fanout.reset();
}

std::optional<QString> JobRun::awaitFlush(const std::shared_future<FileFlush::Outcome>& flushed, const QUuid& dest)
{
    if (!flushed.valid())
        return std::nullopt;
    // A copy still gathering with others for a flush of its drive is
    // flushed now rather than when the gathering is due.
    if (gear_.flushPool && flushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        gear_.flushPool->expedite();
    // A flush that a hung drive keeps is waited for only as long as the watch
    // allows; meanwhile the pool lets go of flushes stuck on other drives, so
    // this one is never queued behind them for good.
    while (flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
        if (drives_.leftBehind(dest))
            return drives_.leftBehindWords(dest);
        if (gear_.flushPool)
            gear_.flushPool->leaveStuck();
    }
    const FileFlush::Outcome out = flushed.get();
    if (out.ok && !out.fullFlush)
        drives_.noteLateFullFlushUnsupported(dest);
    if (!out.ok)
        return CopyWords::flushFailureWords(out.error);
    return std::nullopt;
}

bool JobRun::isPermanentFailure(const QString& reason)
{
    return RunWords::isPermanentFailure(reason);
}

void JobRun::refuseAll(EventChannel<CopyEvent>& channel, const CopyJob& job, const QString& reason,
                       bool collectResults)
{
    JobResult result;
    for (const PlannedFile& file : job.files) {
        for (const EngineDestination& dest : job.destinations) {
            auto r = EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, reason, 0);
            if (collectResults)
                result.files.push_back(r);
            channel.push(CopyEvents::FileResult{std::move(r)});
        }
    }
    channel.push(CopyEvents::Finished{std::move(result)});
    channel.finish();
}

void JobRun::setUpVerifyQueues()
{
    std::map<QString, std::pair<std::shared_ptr<SerialQueue>, AlignedBuffer*>> byKey;
    const auto& diskKey = ctx_.engine->options().diskKey;
    for (const EngineDestination& dest : ctx_.job.destinations) {
        QString key = uuidText(dest.id);
        if (dest.volumeURL) {
            const auto found = diskKey ? diskKey(*dest.volumeURL) : physicalDiskKey(*dest.volumeURL);
            if (found)
                key = *found;
        }
        if (dest.volumeURL) {
            const auto& rotational = ctx_.engine->options().rotational;
            std::optional<bool> spins;
            if (rotational)
                spins = rotational(*dest.volumeURL);
            else if (const auto facts = VolumeFactsReader::system().facts(*dest.volumeURL))
                spins = facts->rotational;
            if (spins.value_or(false))
                spinning_.insert(dest.id);
        }
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            // "verify." + 8 characters: a thread name Linux can hold whole.
            auto queue = std::make_shared<SerialQueue>(QStringLiteral("verify.") + uuidText(dest.id).left(8));
            verifyBufferStore_.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
            it = byKey.emplace(key, std::make_pair(queue, verifyBufferStore_.back().get())).first;
            verifyQueueStore_.push_back(queue);
        }
        verifyQueues_[dest.id] = it->second.first;
        verifyBuffers_[dest.id] = it->second.second;
        diskKeys_[dest.id] = key;
    }
}

void JobRun::takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts)
{
    for (const PendingCopy& p : pending_.takeNewestOf(fileID)) {
        if (!drives_.leftBehind(p.dest.id))
            ctx_.fs.unlink(p.temp);
        tally_.record(EngineFileResult::plain(fileID, p.dest.id, FileStatus::flagged, reason, attempts));
    }
}

void JobRun::copyFile(const PlannedFile& file)
{
    if (auto start = startFile(file))
        finishFile(*start, std::nullopt);
}

std::optional<JobRun::FileStart> JobRun::startFile(const PlannedFile& file)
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

void JobRun::finishFile(FileStart& start, std::optional<CopyPassOutcome> firstPass)
{
    const PlannedFile& file = *start.file;
    const QString& source = start.source;
    const std::optional<SourceAttributes>& attributes = start.attributes;
    std::vector<CopyTarget> targets = std::move(start.targets);
    PresenceOutcome& presence = start.presence;
    std::optional<quint64> referenceHash = presence.referenceHash;
    const std::optional<QString>& recordedOutput = start.recordedOutput;

    // 6. Copy attempts. The first may be made already: its copies are on
    // the drives and are taken in whatever happens now.
    const qint64 bytesAtStart = tally_.bytesDone;
    std::map<QUuid, QString> reasons;
    std::vector<CopyTarget> lost; // on drives left behind: never written again this run
    std::vector<CopyTarget> aside; // on drives that lagged behind the others: made again later
    int attempt = 0;
    bool sourceMissing = false;
    bool unstableHere = false;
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
            return isPermanentFailure(r == reasons.end() ? QString() : r->second);
        });
        if (allPermanent || attempt == 3)
            break;
    }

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

    // A copy made again after the others counted its file already; it is
    // verified with the others of its drive, not on a queue.
    if (drives_.catchingUp)
        return;

    // 10. Progress stands at the planned sizes handled so far.
    tally_.bytesDone = bytesAtStart + file.sizeBytes;
    tally_.lastReported = tally_.bytesDone;
    ctx_.send(CopyEvents::Progress{double(tally_.bytesDone) / double(tally_.totalBytes) * 0.5});

    // 11.
    if (readBehind_)
        readBehind(file);
    if (ctx_.pipelinedVerify)
        handOff();
}

void JobRun::readBehind(const PlannedFile& file)
{
    if (file.sizeBytes >= SmallCopyLanes::largest)
        return;
    // The file's copies are the newest of each destination, and only now,
    // past every attempt of the file, none of them can be taken back.
    pending_.forEachNewestOf(file.id, [&](PendingCopy& p) {
        if (spinning_.contains(p.dest.id) || p.readBehind)
            return;
        p.readBehind = readBehind_->add(VerifyReadAhead::Item{p.temp, p.srcDelivery, p.flushed, p.sizeBytes, p.dest.id},
                                        publishStep(p));
    });
}

VerifyReadAhead::PublishStep JobRun::publishStep(const PendingCopy& p) const
{
    // Readers compare and publish what they read: on a card of stills the
    // rename costs the verification as much as the read-back. The step holds
    // its own copies of what it needs: a reader stuck in it on a drive that
    // stopped answering may come back after the run is gone.
    return [fs = ctx_.engine->sharedFileSystem(), temp = p.temp, final = p.final, hash = p.srcHash,
            delivery = p.srcDelivery, kind = ctx_.job.deliveryHash](const Publisher::ReadBack& read, char* buffer) {
        NameProver names(*fs);
        Publisher publisher(*fs, names, false);
        return std::optional<PublishOutcome>(publisher.publishRead(read, temp, final, hash, delivery, buffer, kind));
    };
}

void JobRun::copyAgain(const SetAsideCopy& copy)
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

void JobRun::sendToLanes(FileStart start)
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

void JobRun::sendUnread()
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

std::optional<SmallCopyLanes::Bytes> JobRun::readCard(CardRead& read, const QString& source, qint64 size,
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

bool JobRun::settleOldest(bool onlyIfDone)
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

void JobRun::settleAllInFlight()
{
    while (settleOldest(false)) {
    }
}

void JobRun::handOff()
{
    pending_.handOffLanded(
        tally_.bytesLanded, ctx_.handoffBytes,
        [this](const QUuid& dest) { return verifyQueues_.contains(dest) && verifyBuffers_.contains(dest); },
        [this](PendingCopy pending) {
            const QUuid dest = pending.dest.id;
            AlignedBuffer* buffer = verifyBuffers_[dest];
            verifyQueues_[dest]->async([this, pending = std::move(pending), buffer]() mutable {
                verifyPipelined(std::move(pending), buffer);
            });
        });
}

void JobRun::verifyPipelined(PendingCopy pending, AlignedBuffer* ownBuffer)
{
    const QUuid dest = pending.dest.id;
    // A drive that lags holds up nobody: the copy waits for the catch-up,
    // once the drive answers again.
    const auto park = [&] {
        std::lock_guard lock(verifyLock_);
        laggedPipelined_.push_back(std::move(pending));
    };
    if (pending.flushed.valid() && gear_.flushPool
        && pending.flushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        gear_.flushPool->expedite();
    while (pending.flushed.valid() && pending.flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
        if (drives_.leftBehind(dest) || ctx_.mustAbandon())
            break;
        if (drives_.watch->lagging(dest))
            return park();
        if (gear_.flushPool)
            gear_.flushPool->leaveStuck();
    }
    const std::optional<QString> flushFailure = awaitFlush(pending.flushed, dest);
    pending.flushed = {};
    if (ctx_.mustAbandon()) {
        if (!drives_.leftBehind(dest))
            ctx_.fs.unlink(pending.temp);
        auto r = EngineFileResult::plain(pending.fileID, dest, FileStatus::flagged, CopyWords::stopped, 1);
        {
            std::lock_guard lock(verifyLock_);
            pipelinedResults_.push_back(r);
        }
        ctx_.send(CopyEvents::FileResult{std::move(r)});
        return;
    }
    // A copy on a drive left behind is never read (the serial verification
    // flags it); one whose flush failed is written again there.
    if (flushFailure || drives_.leftBehind(dest)) {
        if (!drives_.leftBehind(dest))
            ctx_.fs.unlink(pending.temp);
        pending.earlyReason = flushFailure ? *flushFailure : drives_.leftBehindWords(dest);
        std::lock_guard lock(verifyLock_);
        deferredVerifies_.push_back(std::move(pending));
        return;
    }
    if (drives_.watch->lagging(dest))
        return park();
    Publisher publisher(ctx_.fs, ctx_.names, false);
    PublishOutcome out;
    {
        DriveWatch::Busy busy(drives_.watch.get(), dest);
        out = publisher.verifyAndPublish(
            pending.temp, pending.final, pending.srcHash, pending.srcDelivery, ownBuffer->data(),
            [this, dest](qint64) { drives_.watch->progress(dest); }, ctx_.job.deliveryHash,
            [this] { return ctx_.mustAbandon(); });
    }
    if (out.throughDriver)
        drives_.markThroughDriver(dest);
    if (!out.ok) {
        pending.earlyReason = out.reason;
        std::lock_guard lock(verifyLock_);
        deferredVerifies_.push_back(std::move(pending));
        return;
    }
    auto r = EngineFileResult::make(pending.fileID, dest, FileStatus::verified, XXH64::hex(pending.srcHash),
                                    pending.srcDelivery, QString(), pending.copyAttempts, out.name, out.landed,
                                    out.alreadyPresent);
    const QString folder = PathText::deletingLastComponent(pending.final);
    const bool alreadyPresent = out.alreadyPresent;
    holdPublished(pending, std::move(r), alreadyPresent, [this, dest, folder, alreadyPresent](EngineFileResult r) {
        {
            std::lock_guard lock(verifyLock_);
            if (r.status == FileStatus::verified) {
                if (!alreadyPresent)
                    pipelinedPublishedFolders_.insert(folder);
                pipelinedVerified_[dest] += 1;
            }
            pipelinedResults_.push_back(r);
        }
        ctx_.send(CopyEvents::FileResult{std::move(r)});
    });
}

void JobRun::holdPublished(const PendingCopy& pending, EngineFileResult result, bool alreadyPresent,
                           std::function<void(EngineFileResult)> deliver)
{
    PublishBatch::Pair pair;
    pair.result = std::move(result);
    pair.finalPath = pending.final;
    pair.driveRoot = pending.dest.volumeURL.value_or(QString());
    pair.renamed = !alreadyPresent;
    pair.bytes = pending.sizeBytes;
    pair.drive = pending.dest.id;
    pair.deliver = std::move(deliver);
    batchFor(pending.dest.id).add(std::move(pair));
}

void JobRun::verifyEntry(PendingCopy& p, bool handedBack, std::optional<Publisher::ReadBack> ahead,
                         std::optional<PublishOutcome> published)
{
    qint64 attempts = p.copyAttempts;
    std::optional<QString> reason;
    NameProof name = NameProof::unchecked;
    QString landed;
    bool alreadyPresent = false;
    bool success = false;
    bool underFinalName = false; // the last publish left the copy under its final name
    Publisher publisher(ctx_.fs, ctx_.names, false);
    const auto abandon = [this] { return ctx_.mustAbandon(); };
    const auto take = [&](const PublishOutcome& out) {
        reason = out.reason;
        name = out.name;
        landed = out.landed;
        alreadyPresent = out.alreadyPresent;
        underFinalName = out.ok;
        if (out.throughDriver)
            drives_.markThroughDriver(p.dest.id);
    };

    // 1. First verification; nothing is asked of a drive left behind. A copy
    // a reader published already was read back after its flush succeeded;
    // a drive left behind since is met by the publish batch.
    if (published && !handedBack) {
        (void)awaitFlush(p.flushed, p.dest.id); // its flush succeeded; noted if only the weaker one
        p.flushed = {};
        verifyBytesDone_ += p.sizeBytes;
        take(*published);
        success = published->ok;
    } else if (drives_.leftBehind(p.dest.id)) {
        p.flushed = {};
        reason = drives_.leftBehindWords(p.dest.id);
    } else if (!handedBack) {
        const auto progress = [this](qint64 n) {
            verifyBytesDone_ += n;
            if (verifyBytesDone_ - verifyLastReported_ >= ctx_.progressStep) {
                verifyLastReported_ = verifyBytesDone_;
                ctx_.send(CopyEvents::Progress{
                    std::min(1.0, 0.5 + double(verifyBytesDone_) / double(verifyTotalBytes_) * 0.5)});
            }
        };
        if (auto failure = awaitFlush(p.flushed, p.dest.id)) {
            // A copy whose flush failed is never read back: it is written again.
            if (!drives_.leftBehind(p.dest.id))
                ctx_.fs.unlink(p.temp);
            reason = failure;
        } else if (ahead) {
            progress(p.sizeBytes);
            const PublishOutcome out = publisher.publishRead(*ahead, p.temp, p.final, p.srcHash, p.srcDelivery,
                                                             gear_.directBuffer->data(), ctx_.job.deliveryHash);
            take(out);
            success = out.ok;
        } else {
            DriveWatch::Busy busy(drives_.watch.get(), p.dest.id);
            const PublishOutcome out = publisher.verifyAndPublish(
                p.temp, p.final, p.srcHash, p.srcDelivery, gear_.directBuffer->data(),
                [&](qint64 n) {
                    drives_.watch->progress(p.dest.id);
                    progress(n);
                },
                ctx_.job.deliveryHash, abandon);
            take(out);
            success = out.ok;
        }
        p.flushed = {};
    } else {
        reason = p.earlyReason.value_or(PublishWords::mismatch);
    }

    // 2. A copy that did not match is written and verified again while the
    // file's attempts allow.
    while (!success) {
        if (ctx_.stopRequested() || attempts > 2 || drives_.leftBehind(p.dest.id))
            break;
        // A copy that did not match, or whose flush failed behind the copy,
        // gets another copy as long as attempts allow.
        if (!reason || (*reason != PublishWords::mismatch && *reason != CopyWords::flushFailed))
            break;
        const auto attributes = readSourceAttributes(ctx_.fs, p.srcURL);
        CopyPassContext ctx = gear_.passContext({});
        const CopyPassOutcome outcome
            = copyPass(p.srcURL, p.sizeBytes, attributes, {CopyTarget{p.dest, p.final}}, false, ctx);
        if (outcome.written.empty()) {
            ++attempts;
            if (auto r = outcome.reasons.find(p.dest.id); r != outcome.reasons.end())
                reason = r->second;
            break;
        }
        if (outcome.hash != p.srcHash) {
            tally_.sourceUnstable = true;
            for (const WrittenCopy& w : outcome.written)
                ctx_.fs.unlink(w.tempPath);
            ++attempts;
            reason = RunWords::unstable;
            break;
        }
        if (auto failure = awaitFlush(outcome.written.front().flushed, p.dest.id)) {
            if (!drives_.leftBehind(p.dest.id))
                ctx_.fs.unlink(p.temp);
            ++attempts;
            reason = failure;
            name = NameProof::unchecked;
            landed.clear();
            alreadyPresent = false;
            continue;
        }
        const PublishOutcome out = publisher.verifyAndPublish(
            p.temp, p.final, outcome.hash, p.srcDelivery, gear_.directBuffer->data(), [](qint64) {},
            ctx_.job.deliveryHash, abandon);
        ++attempts;
        take(out);
        success = out.ok;
    }

    // 3. Double Check: the card read once more, once per file.
    if (success && ctx_.job.doubleCheck) {
        std::optional<DoubleCheck> verdict;
        if (auto known = doubleCheckVerdicts_.find(p.fileID); known != doubleCheckVerdicts_.end()) {
            verdict = known->second;
        } else {
            DeviceReader reader(ctx_.fs);
            XXH64::Streaming xxh(0);
            bool throughToEnd = false;
            if (reader.open(p.srcURL, true) == 0) {
                for (;;) {
                    if (ctx_.stopRequested())
                        break;
                    const qint64 n = reader.read(gear_.directBuffer->data(), engineBlockSize);
                    if (n < 0)
                        break;
                    if (n == 0) {
                        throughToEnd = true;
                        break;
                    }
                    xxh.update(gear_.directBuffer->data(), n);
                }
            }
            reader.close();
            if (throughToEnd) {
                verdict = xxh.digest() == p.srcHash ? DoubleCheck::same : DoubleCheck::differs;
                doubleCheckVerdicts_[p.fileID] = *verdict;
            } else if (ctx_.stopRequested()) {
                reason = RunWords::stoppedBeforeDoubleCheck;
                success = false;
            } else {
                verdict = DoubleCheck::unreadable;
                doubleCheckVerdicts_[p.fileID] = *verdict;
            }
        }
        if (verdict && *verdict != DoubleCheck::same) {
            tally_.sourceUnstable = true;
            reason = *verdict == DoubleCheck::differs ? RunWords::unstable : RunWords::doubleCheckUnreadable;
            success = false;
        }
    }

    EngineFileResult result;
    if (!success) {
        // 4. Give up.
        const QString text = reason.value_or(RunWords::copyFailed);
        if (RunWords::saysDiskFull(text))
            drives_.markFull(p.dest.id);
        result = EngineFileResult::make(p.fileID, p.dest.id, FileStatus::flagged, hashText(p.srcHash), p.srcDelivery,
                                        text, attempts, name, landed, alreadyPresent);
    } else {
        // 5. Success.
        result = EngineFileResult::make(p.fileID, p.dest.id, FileStatus::verified, hashText(p.srcHash),
                                        p.srcDelivery, QString(), attempts, name, landed, alreadyPresent);
    }

    // 6. Report: a copy under its final name once that name is on the drive
    // and proven; it counts as verified only then.
    if (underFinalName) {
        const QUuid dest = p.dest.id;
        const QString folder = PathText::deletingLastComponent(p.final);
        holdPublished(p, std::move(result), alreadyPresent, [this, dest, folder, alreadyPresent](EngineFileResult r) {
            if (r.status == FileStatus::verified) {
                tally_.verifiedByDestination[dest] += 1;
                if (!alreadyPresent)
                    tally_.publishedFolders.insert(folder);
            }
            tally_.record(std::move(r));
        });
    } else {
        tally_.record(std::move(result));
    }
    verifyBytesSettled_ += p.sizeBytes;
    verifyBytesDone_ = std::max(verifyBytesDone_, verifyBytesSettled_);
    verifyLastReported_ = verifyBytesDone_;
    ctx_.send(CopyEvents::Progress{std::min(1.0, 0.5 + double(verifyBytesSettled_) / double(verifyTotalBytes_) * 0.5)});
}

PublishBatch& JobRun::batchFor(const QUuid& dest)
{
    // Every destination has its batch from the start and the map never
    // changes after, so the verify queues look it up without a lock.
    return *batchOf_.at(dest);
}

bool JobRun::drainQueues(bool passOverLagging)
{
    bool all = true;
    for (const auto& queue : verifyQueueStore_) {
        std::vector<QUuid> served;
        for (const auto& [dest, q] : verifyQueues_) {
            if (q == queue)
                served.push_back(dest);
        }
        while (!queue->drainFor(DriveWatch::slice)) {
            // A queue is passed over only while every drive it serves lags,
            // or was given up on: its task may be held by the drive.
            const bool held = !served.empty() && std::all_of(served.begin(), served.end(), [&](const QUuid& d) {
                return (passOverLagging && drives_.watch->lagging(d)) || drives_.leftBehind(d);
            });
            if (held) {
                // Come back to it once its drives answer again; a queue held
                // by drives given up on is not waited for at all.
                for (const QUuid& d : served) {
                    if (!drives_.leftBehind(d))
                        drives_.passedOver.insert(d);
                }
                all = false;
                break;
            }
        }
    }
    return all;
}

void JobRun::mergePipelined()
{
    std::lock_guard lock(verifyLock_);
    tally_.results.insert(tally_.results.end(), pipelinedResults_.begin(), pipelinedResults_.end());
    pipelinedResults_.clear();
    for (const auto& [dest, count] : pipelinedVerified_)
        tally_.verifiedByDestination[dest] += count;
    pipelinedVerified_.clear();
    tally_.publishedFolders.insert(pipelinedPublishedFolders_.begin(), pipelinedPublishedFolders_.end());
    pipelinedPublishedFolders_.clear();
}

void JobRun::settleBatches(bool passOverLagging)
{
    for (const DiskBatch& disk : publishBatches_) {
        // A batch under way on a drive that lags (or was given up on) would
        // hold this thread until the drive answers. One on a drive given up
        // on is settled only when nothing of it is under way there; it is
        // never come back to.
        const auto any = [&](const auto& test) { return std::any_of(disk.drives.begin(), disk.drives.end(), test); };
        if (any([&](const QUuid& d) { return drives_.leftBehind(d); })) {
            if (!disk.batch->underWay())
                disk.batch->settleAll();
            continue;
        }
        if (passOverLagging && any([&](const QUuid& d) { return drives_.watch->lagging(d); })) {
            drives_.passedOver.insert(disk.drives.begin(), disk.drives.end());
            continue;
        }
        disk.batch->settleAll();
    }
}

VerifyList JobRun::takeVerifyList(const std::optional<QUuid>& only)
{
    VerifyList list = pending_.take(only);
    std::lock_guard lock(verifyLock_);
    const auto takeFrom = [&](std::vector<PendingCopy>& box, bool handedBack) {
        std::vector<PendingCopy> kept;
        for (PendingCopy& p : box) {
            if (only && p.dest.id != *only)
                kept.push_back(std::move(p));
            else
                list.emplace_back(std::move(p), handedBack);
        }
        box.swap(kept);
    };
    takeFrom(laggedPipelined_, false);
    takeFrom(deferredVerifies_, true);
    return list;
}

void JobRun::verifyRound(VerifyList list, bool mayDefer)
{
    // Copies are read back ahead of their turn, several at once: a small
    // one's read-back is mostly the drive's latency, and the copies of a
    // clip on several drives can be read at the same time.
    std::vector<std::optional<VerifyReadAhead::Item>> aheadItems(list.size());
    // The entry of a copy read behind the copy pass, with those readers.
    const auto behind = [&](size_t i) -> std::optional<size_t> {
        if (list[i].second || !readBehind_)
            return std::nullopt;
        return list[i].first.readBehind;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const PendingCopy& p = list[i].first;
        if (!list[i].second && !behind(i))
            aheadItems[i] = VerifyReadAhead::Item{p.temp, p.srcDelivery, p.flushed, p.sizeBytes, p.dest.id};
    }
    size_t settled = 0;
    std::vector<bool> settledAhead(list.size(), false); // settled after a stop, out of turn
    std::vector<bool> aside(list.size(), false);        // set aside for a drive that lagged
    const auto setAsideEntry = [&](size_t i) {
        drives_.lagging(list[i].first.dest.id);
        // Read afresh once its drive answers again.
        list[i].first.readBehind.reset();
        drives_.setAsideVerifies[list[i].first.dest.id].push_back(std::move(list[i]));
        aside[i] = true;
    };
    {
        // Eight readers and a window of 64 copies for each disk, so that
        // every disk has read-backs of its own under way, and a large copy
        // under way on each disk.
        const int disks = std::max(1, int(verifyQueueStore_.size()));
        VerifyReadAhead::Limits limits;
        limits.threads = std::min(24, 8 * disks);
        limits.window = size_t(64 * disks);
        limits.largeAtOnce = std::min(3, disks);
        limits.passOverLagging = mayDefer;
        const auto publishAhead = [this, &list](size_t i) { return publishStep(list[i].first); };
        VerifyReadAhead readAhead(
            ctx_.fs, ctx_.job.deliveryHash, std::move(aheadItems), limits, [this] { return ctx_.mustAbandon(); },
            drives_.watch, publishAhead, ctx_.engine->sharedFileSystem());
        for (; settled < list.size(); ++settled) {
            if (ctx_.mustAbandon())
                break;
            for (const DiskBatch& disk : publishBatches_)
                disk.batch->settleIfDue();
            const QUuid dest = list[settled].first.dest.id;
            const std::optional<size_t> early = behind(settled);
            VerifyReadAhead& reader = early ? *readBehind_ : readAhead;
            const size_t entry = early.value_or(settled);
            std::optional<Publisher::ReadBack> ahead;
            bool forgone = false;
            if (reader.covers(entry)) {
                // Progress while a large copy is read: what of it is read so far.
                ahead = reader.take(
                    entry,
                    [this](qint64 read) {
                        const qint64 done = std::max(verifyBytesDone_, verifyBytesSettled_ + read);
                        if (done - verifyLastReported_ >= ctx_.progressStep) {
                            verifyLastReported_ = done;
                            ctx_.send(CopyEvents::Progress{
                                std::min(1.0, 0.5 + double(done) / double(verifyTotalBytes_) * 0.5)});
                        }
                    },
                    std::chrono::milliseconds(250),
                    [this, dest, mayDefer] {
                        return (mayDefer && drives_.watch->lagging(dest)) || drives_.leftBehind(dest);
                    });
                forgone = reader.forgone(entry);
            }
            // A copy on a drive that lags behind is not waited for while the
            // other drives' copies wait their turn.
            if (mayDefer && !drives_.leftBehind(dest)
                && (forgone || (!reader.covers(entry) && drives_.watch->lagging(dest)))) {
                setAsideEntry(settled);
                continue;
            }
            verifyEntry(list[settled].first, list[settled].second, std::move(ahead),
                        forgone ? std::nullopt : reader.takePublished(entry));
        }
        // A stop came: copies the readers published already carry their
        // final names, and are reported for what they are. The readers are
        // let finish first (but for one a drive holds), so none publishes
        // behind this look.
        readAhead.stop();
        if (readBehind_ && settled < list.size())
            readBehind_->stop();
        for (size_t i = settled; i < list.size(); ++i) {
            const std::optional<size_t> early = behind(i);
            VerifyReadAhead& reader = early ? *readBehind_ : readAhead;
            const size_t entry = early.value_or(i);
            if (aside[i] || !reader.published(entry))
                continue;
            std::optional<Publisher::ReadBack> ahead = reader.take(entry);
            verifyEntry(list[i].first, list[i].second, std::move(ahead), reader.takePublished(entry));
            settledAhead[i] = true;
        }
    }
    // Every copy published so far is reported, its name on the drive and
    // proven, before what a stop left undone.
    settleBatches(true);

    // 12. Stopped remainder.
    if (ctx_.stopRequested()) {
        for (size_t i = settled; i < list.size(); ++i) {
            if (settledAhead[i] || aside[i])
                continue;
            const PendingCopy& p = list[i].first;
            // A verified copy that could not be given its final name was kept
            // under its temporary name and the user was told so: it stays.
            if (p.earlyReason && p.earlyReason->contains(PublishWords::keptMarker)) {
                tally_.record(
                    EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged, *p.earlyReason, p.copyAttempts));
                continue;
            }
            // Nothing is asked of a drive that lags: its copy waits for the
            // catch-up, which waits for the drive (or gives up on it).
            if (mayDefer && drives_.watch->lagging(p.dest.id) && !drives_.leftBehind(p.dest.id)) {
                setAsideEntry(i);
                continue;
            }
            if (!drives_.waitUntilAnswering(p.dest.id)) {
                tally_.record(EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged,
                                                      drives_.leftBehindWords(p.dest.id), p.copyAttempts));
                continue;
            }
            ctx_.fs.unlink(p.temp);
            tally_.record(
                EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged, CopyWords::stopped, p.copyAttempts));
        }
    }
}

void JobRun::catchUp()
{
    drives_.catchingUp = true;
    for (;;) {
        std::set<QUuid> owing = drives_.passedOver;
        for (const auto& [dest, copies] : drives_.setAsideCopies)
            owing.insert(dest);
        for (const auto& [dest, entries] : drives_.setAsideVerifies)
            owing.insert(dest);
        {
            std::lock_guard lock(verifyLock_);
            for (const PendingCopy& p : laggedPipelined_)
                owing.insert(p.dest.id);
        }
        if (owing.empty())
            break;
        // A drive is caught up once it is idle (its calls back, the clean-up
        // of what was left on it done), or settled once the run gives up on it.
        std::optional<QUuid> next;
        for (const QUuid& dest : owing) {
            if (drives_.leftBehind(dest) || drives_.watch->idle(dest)) {
                next = dest;
                break;
            }
        }
        if (!next) {
            std::this_thread::sleep_for(DriveWatch::slice);
            continue;
        }
        settleDrive(*next);
    }
    drives_.catchingUp = false;
}

void JobRun::settleDrive(const QUuid& dest)
{
    drives_.passedOver.erase(dest);
    drainQueues(false);
    mergePipelined();
    if (!(drives_.leftBehind(dest) && batchFor(dest).underWay()))
        batchFor(dest).settleAll();
    mergePipelined();

    std::vector<SetAsideCopy> copies;
    if (auto it = drives_.setAsideCopies.find(dest); it != drives_.setAsideCopies.end()) {
        copies = std::move(it->second);
        drives_.setAsideCopies.erase(it);
    }
    VerifyList list;
    if (auto it = drives_.setAsideVerifies.find(dest); it != drives_.setAsideVerifies.end()) {
        list = std::move(it->second);
        drives_.setAsideVerifies.erase(it);
    }
    // In the order of the card.
    std::map<const PlannedFile*, size_t> order;
    for (size_t i = 0; i < ctx_.job.files.size(); ++i)
        order[&ctx_.job.files[i]] = i;
    std::stable_sort(copies.begin(), copies.end(),
                     [&](const SetAsideCopy& a, const SetAsideCopy& b) { return order[a.file] < order[b.file]; });
    for (const SetAsideCopy& c : copies) {
        if (ctx_.stopRequested() || drives_.leftBehind(dest)) {
            const QString words = drives_.leftBehind(dest) ? drives_.leftBehindWords(dest) : CopyWords::stopped;
            tally_.record(EngineFileResult::plain(c.file->id, dest, FileStatus::flagged, words, 0));
            continue;
        }
        copyAgain(c);
    }
    VerifyList more = takeVerifyList(dest);
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    verifyRound(std::move(list), false);
    if (!(drives_.leftBehind(dest) && batchFor(dest).underWay()))
        batchFor(dest).settleAll();
    mergePipelined();
    // Settled for good once the run gave up on it.
    if (drives_.leftBehind(dest))
        drives_.passedOver.erase(dest);
}

void JobRun::prefetchAfter(size_t index)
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

void JobRun::flushFolders()
{
    // Every folder that received a published name, and every folder this run
    // made together with the folder that holds it: a new folder's own entry is
    // durable only once its parent is flushed. All of it before Finished.
    std::set<QString> folders = tally_.publishedFolders;
    for (const QString& made : tally_.createdFolders) {
        folders.insert(made);
        folders.insert(PathText::deletingLastComponent(made));
    }
    for (const QString& folder : folders) {
        // A drive left behind is not asked to flush: that could hang the run.
        if (folder.isEmpty() || drives_.onLeftBehindDrive(folder))
            continue;
        if (!FileFlush::flushFolder(ctx_.fs, folder).ok) {
            TPLog::runError(QStringLiteral("directory flush failed at ") + folder
                            + QStringLiteral(" — published names ride the journal alone"));
        }
    }
}

void JobRun::execute()
{
    // 1. Set-up.
    tally_.countPlanned();
    preflight_.checkDestinations();

    // 2. Refusal test.
    if (preflight_.landsOnOwnSource()) {
        refuseAll(*ctx_.channel, ctx_.job, RunWords::ownSource, true);
        return;
    }
    statAtStart_ = preflight_.takeSourcesAsFound();

    // 3. Folders, and what runs now over left in the folders to be written.
    preflight_.createJobFolders();
    preflight_.clearLeftovers();

    // 4.
    gear_.directBuffer = std::make_unique<AlignedBuffer>(engineBlockSize);
    ctx_.send(CopyEvents::Phase{CopyPhase::analyzing});
    ctx_.send(CopyEvents::Phase{CopyPhase::copying});

    // 5, 6.
    ctx_.pipelinedVerify = ctx_.engine->pipelinedVerifyEnabled(ctx_.job);
    ctx_.concurrentFanout = ctx_.engine->concurrentFanoutEnabled();
    setUpVerifyQueues();
    if (ctx_.concurrentFanout)
        gear_.setUpFanout();

    if (ctx_.engine->options().flushBehind) {
        gear_.setUpFlushPool();
        // Copies of small files are written behind the copy thread, about
        // six at a time in all: four on a lone destination, two on each of
        // three. More lanes made no copy faster on three drives, only more
        // threads waiting for a processor.
        if (ctx_.concurrentFanout) {
            std::vector<QUuid> drives;
            for (const EngineDestination& d : ctx_.job.destinations)
                drives.push_back(d.id);
            const int lanes = std::clamp(6 / std::max(1, int(drives.size())), 2, 4);
            smallLanes_ = std::make_unique<SmallCopyLanes>(ctx_.fs, ctx_.engine->sharedFileSystem(), drives_.watch,
                                                           gear_.flushPool, drives_.driveIdentities, lanes, drives);
            for (int i = 0; i < 3; ++i)
                cardReaders_.push_back(std::make_unique<SerialQueue>(QStringLiteral("card.") + QString::number(i)));
            const bool anySolid = std::any_of(ctx_.job.destinations.begin(), ctx_.job.destinations.end(),
                                              [&](const EngineDestination& d) { return !spinning_.contains(d.id); });
            const bool anySmall = std::any_of(ctx_.job.files.begin(), ctx_.job.files.end(), [](const PlannedFile& f) {
                return f.sizeBytes < SmallCopyLanes::largest;
            });
            if (ctx_.pipelinedVerify && anySolid && anySmall) {
                // Three readers for each disk, eight at least, with no
                // window: what they hold per copy is its hash. Eight for
                // each disk left 24 read-backs on three drives waiting for a
                // processor more than three times as long as they ran.
                const int disks = std::max(1, int(verifyQueueStore_.size()));
                VerifyReadAhead::Limits limits;
                limits.threads = std::min(24, std::max(8, 3 * disks));
                limits.window = size_t(1) << 40;
                limits.largeAtOnce = std::min(3, disks);
                readBehind_ = std::make_unique<VerifyReadAhead>(
                    VerifyReadAhead::Open{}, ctx_.fs, ctx_.job.deliveryHash, limits,
                    [this] { return ctx_.mustAbandon(); }, drives_.watch, VerifyReadAhead::Publish{},
                    ctx_.engine->sharedFileSystem());
            }
        }
    }
    {
        std::map<QString, size_t> byDisk;
        for (const EngineDestination& d : ctx_.job.destinations) {
            const QString key = diskKeys_.contains(d.id) ? diskKeys_[d.id] : uuidText(d.id);
            auto [it, fresh] = byDisk.emplace(key, publishBatches_.size());
            if (fresh) {
                auto batch = std::make_unique<PublishBatch>(ctx_.fs, ctx_.names);
                batch->skipLeftBehind([this](const QUuid& drive) -> std::optional<QString> {
                    if (!drives_.leftBehind(drive))
                        return std::nullopt;
                    return drives_.leftBehindWords(drive);
                });
                // Its flushes and listings count as the first drive's: the
                // drives of one disk stop answering together.
                batch->watchWith(drives_.watch, d.id);
                publishBatches_.push_back({std::move(batch), {}});
            }
            publishBatches_[it->second].drives.push_back(d.id);
            batchOf_[d.id] = publishBatches_[it->second].batch.get();
        }
    }

    // 7. File loop.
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
    if (readBehind_)
        readBehind_->close();

    // 8. Drain (a queue shared by several destinations is drained once).
    // A drive that lags behind holds up none of it: what it still owes is
    // settled in the catch-up.
    if (gear_.flushPool)
        gear_.flushPool->drain([this](const QUuid& drive) {
            if (drives_.watch->leftBehind(drive))
                return true;
            if (!drives_.watch->lagging(drive))
                return false;
            drives_.passedOver.insert(drive);
            return true;
        });
    drainQueues(true);
    // What the queues published is reported before their results are merged.
    settleBatches(true);

    // 9. Merge.
    mergePipelined();

    // 10.
    ctx_.send(CopyEvents::Phase{CopyPhase::verifying});

    // 11. Serial verification, then what the drives that lagged behind still
    // need, drive by drive as each answers again.
    VerifyList list = takeVerifyList();
    qint64 listBytes = 0;
    for (const auto& entry : list)
        listBytes += entry.first.sizeBytes;
    for (const auto& [dest, copies] : drives_.setAsideCopies) {
        for (const SetAsideCopy& c : copies)
            listBytes += std::max<qint64>(c.file->sizeBytes, 0);
    }
    {
        std::lock_guard lock(verifyLock_);
        for (const PendingCopy& p : laggedPipelined_)
            listBytes += p.sizeBytes;
    }
    verifyTotalBytes_ = std::max<qint64>(listBytes, 1);
    verifyRound(std::move(list), true);
    // Every copy read behind the copy pass was in that round (or set aside
    // to be read afresh): its readers are done.
    readBehind_.reset();
    catchUp();

    // 13. Folder flush.
    flushFolders();

    // 14. Destination totals.
    JobResult result;
    result.destinations = tally_.destinationTotals(drives_);

    // 15. Stopped fill-in; also what a drive given up on still held in a
    // call that never came back.
    tally_.fillInUnanswered(drives_);

    // Without Double Check, the card's sizes and dates once more.
    tally_.lookAtSourcesAgain();

    // 16.
    ctx_.send(CopyEvents::Phase{CopyPhase::done});
    result.files = tally_.results;
    result.sourceUnstable = tally_.sourceUnstable;
    if (ctx_.job.census) {
        result.unreadableSource = ctx_.job.census->unreadable;
        result.clearanceWithheld = ctx_.job.census->rewrapFailed;
    }
    // Nothing more is written: the folders are free for the next run to clear.
    preflight_.releaseClaims();
    ctx_.send(CopyEvents::Finished{std::move(result)});
    ctx_.channel->finish();

    // 17. Buffers, queues and writer threads go with the run.
    verifyQueues_.clear();
    verifyQueueStore_.clear();
    cardReaders_.clear();
    smallLanes_.reset();
    gear_.fanout.reset();
}

} // namespace tolvane
