#include "copy/VerifyStage.h"

#include "copy/PresenceCheck.h"

#include "copy/CopyPass.h"
#include "copy/LocalCopyEngine.h"
#include "copy/RunContext.h"
#include "copy/RunDrives.h"
#include "copy/RunGear.h"
#include "copy/RunTally.h"
#include "copy/RunWords.h"
#include "copy/SmallCopyLanes.h"
#include "foundation/DriveCheck.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"
#include "foundation/XXH64.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace tolvane {

namespace {

QString hashText(quint64 hash)
{
    return hash == 0 ? QString() : XXH64::hex(hash);
}

} // namespace

VerifyStage::VerifyStage(RunContext& ctx, RunGear& gear, RunDrives& drives, RunTally& tally, PendingCopies& pending)
    : ctx_(ctx),
      gear_(gear),
      drives_(drives),
      tally_(tally),
      pending_(pending)
{}

void VerifyStage::setUpQueues()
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

void VerifyStage::setUpReadBehind()
{
    const bool anySolid = std::any_of(ctx_.job.destinations.begin(), ctx_.job.destinations.end(),
                                      [&](const EngineDestination& d) { return !spinning_.contains(d.id); });
    const bool anySmall = std::any_of(ctx_.job.files.begin(), ctx_.job.files.end(),
                                      [](const PlannedFile& f) { return f.sizeBytes < SmallCopyLanes::largest; });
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
            VerifyReadAhead::Open{}, ctx_.fs, ctx_.job.deliveryHash, limits, [this] { return ctx_.mustAbandon(); },
            drives_.watch, VerifyReadAhead::Publish{}, ctx_.engine->sharedFileSystem());
    }
}

void VerifyStage::setUpBatches()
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

bool VerifyStage::hasQueue(const QUuid& dest) const
{
    return verifyQueues_.contains(dest) && verifyBuffers_.contains(dest);
}

void VerifyStage::verifyOnQueue(PendingCopy pending)
{
    const QUuid dest = pending.dest.id;
    AlignedBuffer* buffer = verifyBuffers_[dest];
    verifyQueues_[dest]->async(
        [this, pending = std::move(pending), buffer]() mutable { verifyPipelined(std::move(pending), buffer); });
}

void VerifyStage::readBehind(const PlannedFile& file)
{
    if (!readBehind_ || file.sizeBytes >= SmallCopyLanes::largest)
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

void VerifyStage::closeReadBehind()
{
    if (readBehind_)
        readBehind_->close();
}

VerifyReadAhead::PublishStep VerifyStage::publishStep(const PendingCopy& p) const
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

std::optional<QString> VerifyStage::awaitFlush(const std::shared_future<FileFlush::Outcome>& flushed, const QUuid& dest)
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

void VerifyStage::verifyPipelined(PendingCopy pending, AlignedBuffer* ownBuffer)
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
    if (out.alreadyPresent)
        r.provenModified = PresenceCheck::modifiedNow(ctx_.fs, pending.final, pending.sizeBytes);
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

void VerifyStage::holdPublished(const PendingCopy& pending, EngineFileResult result, bool alreadyPresent,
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

void VerifyStage::verifyEntry(PendingCopy& p, bool handedBack, std::optional<Publisher::ReadBack> ahead,
                              std::optional<PublishOutcome> published)
{
    Checked checked;
    checked.attempts = p.copyAttempts;
    Publisher publisher(ctx_.fs, ctx_.names, false);
    verifyFirst(p, handedBack, std::move(ahead), std::move(published), publisher, checked);
    writeAgain(p, publisher, checked);
    doubleCheck(p, checked);
    reportEntry(p, std::move(checked));
}

void VerifyStage::takePublish(const PendingCopy& p, const PublishOutcome& out, Checked& checked)
{
    checked.reason = out.reason;
    checked.name = out.name;
    checked.landed = out.landed;
    checked.alreadyPresent = out.alreadyPresent;
    checked.underFinalName = out.ok;
    if (out.throughDriver)
        drives_.markThroughDriver(p.dest.id);
}

void VerifyStage::verifyFirst(PendingCopy& p, bool handedBack, std::optional<Publisher::ReadBack> ahead,
                              std::optional<PublishOutcome> published, Publisher& publisher, Checked& checked)
{
    auto& [attempts, reason, name, landed, alreadyPresent, success, underFinalName] = checked;
    const auto abandon = [this] { return ctx_.mustAbandon(); };
    const auto take = [&](const PublishOutcome& out) { takePublish(p, out, checked); };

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
}

void VerifyStage::writeAgain(PendingCopy& p, Publisher& publisher, Checked& checked)
{
    auto& [attempts, reason, name, landed, alreadyPresent, success, underFinalName] = checked;
    const auto abandon = [this] { return ctx_.mustAbandon(); };
    const auto take = [&](const PublishOutcome& out) { takePublish(p, out, checked); };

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
}

void VerifyStage::doubleCheck(const PendingCopy& p, Checked& checked)
{
    auto& [attempts, reason, name, landed, alreadyPresent, success, underFinalName] = checked;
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
}

void VerifyStage::reportEntry(const PendingCopy& p, Checked checked)
{
    const auto& [attempts, reason, name, landed, alreadyPresent, success, underFinalName] = checked;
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
        result = EngineFileResult::make(p.fileID, p.dest.id, FileStatus::verified, hashText(p.srcHash), p.srcDelivery,
                                        QString(), attempts, name, landed, alreadyPresent);
        if (alreadyPresent)
            result.provenModified = PresenceCheck::modifiedNow(ctx_.fs, p.final, p.sizeBytes);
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

PublishBatch& VerifyStage::batchFor(const QUuid& dest)
{
    // Every destination has its batch from the start and the map never
    // changes after, so the verify queues look it up without a lock.
    return *batchOf_.at(dest);
}

bool VerifyStage::drainQueues(bool passOverLagging)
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

void VerifyStage::mergePipelined()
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

void VerifyStage::settleBatches(bool passOverLagging)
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

void VerifyStage::settleBatchOf(const QUuid& dest)
{
    if (!(drives_.leftBehind(dest) && batchFor(dest).underWay()))
        batchFor(dest).settleAll();
}

VerifyList VerifyStage::takeVerifyList(const std::optional<QUuid>& only)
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

void VerifyStage::verifyAll()
{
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
}

void VerifyStage::addParkedDrives(std::set<QUuid>& owing)
{
    std::lock_guard lock(verifyLock_);
    for (const PendingCopy& p : laggedPipelined_)
        owing.insert(p.dest.id);
}

void VerifyStage::verifyRound(VerifyList list, bool mayDefer)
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

void VerifyStage::flushFolders()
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

void VerifyStage::stopQueues()
{
    readBehind_.reset();
    verifyQueues_.clear();
    verifyQueueStore_.clear();
}

void VerifyStage::dropBatches()
{
    publishBatches_.clear();
}

} // namespace tolvane
