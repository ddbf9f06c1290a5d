/*
 * Decides whether a written copy may take its final name, and gives it that name. Blocks pass from
 * a DeviceReader through readThrough into one or two hashers, readBack packs the digests and the
 * way the read ended, and publishRead compares them before any rename. A taken name leads to
 * nameClash, which hashes the file already there, and from there to setAsideEmpty if that file is
 * empty. A copy that fails its check is unlinked, while a verified one whose rename fails stays
 * under its temporary name, which the reason gives. Codes from the renames are positive errno
 * values; createExclusive returns them negated.
 */
#include "copy/Publisher.h"

#include "copy/DeviceIO.h"
#include "copy/ErrnoWords.h"
#include "copy/NextFreeFileURL.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/XXH64.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

namespace tolvane {

namespace {

QString nameOf(const QString& path)
{
    return PathText::lastComponent(path);
}

// Both forms name the temporary file, because on this path the verified copy still exists and the
// user has to find it. Only last path components are shown.
QString finalizeReason(int code, bool placeholderLeft, const QString& tempPath, const QString& finalPath)
{
    if (placeholderLeft) {
        return QStringLiteral("Couldn't finalize file (") + errnoWords(code)
            + QStringLiteral(") — an EMPTY placeholder was left at ") + nameOf(finalPath)
            + QStringLiteral(" and couldn't be removed (it is not your footage); the verified copy was kept as ")
            + nameOf(tempPath);
    }
    return QStringLiteral("Couldn't finalize file (") + errnoWords(code) + QStringLiteral(") — ")
        + PublishWords::keptMarker + nameOf(tempPath);
}

enum class ReadEnd { complete, readError, stopped };

// Reads a large file from the device with several direct reads under way at
// once, hashing the blocks in order as they come: one read at a time leaves
// the drive idle while a block is hashed, and most drives answer several
// requests faster than one. The file must end where it ended at opening: a
// copy that changes while it is read back is not read back.
ReadEnd readThroughParallel(DeviceReader& reader, XXH64::Streaming& xxh, DeliveryHasher* delivery,
                            const std::function<void(qint64)>* perBlock, const std::function<bool()>* shouldStop,
                            int* errorCode)
{
    // The ring has one buffer more than there are readers, so all three can be reading while the
    // fourth buffer is hashed.
    constexpr int readers = 3;
    constexpr qint64 ring = 4; // blocks read ahead of the hashing, at most
    const qint64 size = reader.sizeAtOpen();
    // Rounds up, so a tail shorter than a block counts as one: a file of two and a half blocks
    // gives 3.
    const qint64 blocks = (size + engineBlockSize - 1) / engineBlockSize;
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    for (qint64 i = 0; i < ring; ++i)
        buffers.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));

    struct Slot {
        qint64 block = -1;
        qint64 result = 0;
    };
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Slot> filled(static_cast<size_t>(ring)); // what each buffer of the ring holds
    // The next block to hand to a reader, and below it the count of blocks hashed. Both are
    // guarded by `lock`, and their distance never exceeds `ring`.
    qint64 nextRead = 0;
    qint64 nextHash = 0;
    bool quit = false;

    const auto readLoop = [&] {
        for (;;) {
            qint64 block;
            {
                std::unique_lock guard(lock);
                // A buffer may be refilled only once its old block is hashed. With nextHash at 2,
                // block 5 may be read into buffer 1, but block 6 must wait, since it would
                // overwrite buffer 2 while block 2 is being hashed.
                changed.wait(guard, [&] { return quit || nextRead >= blocks || nextRead < nextHash + ring; });
                if (quit || nextRead >= blocks)
                    return;
                // Taken under the lock, so each block goes to exactly one reader.
                block = nextRead++;
            }
            const qint64 offset = block * engineBlockSize;
            const qint64 left = size - offset;
            // The last request is rounded up to whole sectors, as direct reads need. If the
            // alignment were 4096, a tail of 5000 bytes would be asked for as 8192 and still
            // return 5000.
            const qint64 want = std::min(engineBlockSize, (left + sectorAlignment - 1) / sectorAlignment * sectorAlignment);
            const qint64 n = reader.readAt(buffers[size_t(block % ring)]->data(), want, offset);
            {
                std::lock_guard guard(lock);
                // Posted only after the read has returned, so whoever sees the block number under
                // the lock also sees its bytes. A failed read is posted too; otherwise the hashing
                // loop would wait for that block forever.
                filled[size_t(block % ring)] = {block, n};
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i)
        threads.emplace_back(readLoop);

    ReadEnd end = ReadEnd::complete;
    qint64 total = 0;
    for (qint64 block = 0; block < blocks; ++block) {
        Slot slot;
        {
            std::unique_lock guard(lock);
            // Reads may finish out of order, and a slot keeps its previous block's number until it
            // is refilled, so the wait is for this exact number and not just for a filled slot.
            changed.wait(guard, [&] { return filled[size_t(block % ring)].block == block; });
            slot = filled[size_t(block % ring)];
        }
        const qint64 expected = std::min(engineBlockSize, size - block * engineBlockSize);
        if (slot.result < 0) {
            *errorCode = int(-slot.result);
            end = ReadEnd::readError;
            break;
        }
        // A tail that has grown returns more than expected and ends here as well. No errno belongs
        // to this case, so EIO stands in.
        if (slot.result != expected) { // shorter than at opening
            *errorCode = EIO;
            end = ReadEnd::readError;
            break;
        }
        const char* data = buffers[size_t(block % ring)]->data();
        xxh.update(data, slot.result);
        if (delivery)
            delivery->update(data, slot.result);
        total += slot.result;
        {
            std::lock_guard guard(lock);
            // Releases the buffer to the readers, so it must come after both hashers are done with
            // `data`.
            nextHash = block + 1;
        }
        changed.notify_all();
        // Called on the thread that called in, in file order and without the lock held, so a slow
        // callback doesn't block a reader that is posting its result.
        if (perBlock && *perBlock)
            (*perBlock)(slot.result);
        if (shouldStop && *shouldStop && (*shouldStop)()) {
            end = ReadEnd::stopped;
            break;
        }
    }
    {
        std::lock_guard guard(lock);
        // Set under the lock so that a reader between testing its condition and going to sleep
        // can't miss the wake-up.
        quit = true;
    }
    changed.notify_all();
    // The readers use this function's locals by reference, so they must be gone before it returns,
    // whatever ended the loop.
    for (std::thread& t : threads)
        t.join();
    // If the file ended exactly on a sector boundary at opening, the reads can't notice bytes
    // added since; the size can.
    if (end == ReadEnd::complete && reader.sizeNow() != total) {
        *errorCode = EIO;
        end = ReadEnd::readError;
    }
    return end;
}

// Reads a whole file from the device, feeding both hashes.
ReadEnd readThrough(DeviceReader& reader, char* buffer, XXH64::Streaming& xxh, DeliveryHasher* delivery,
                    const std::function<void(qint64)>* perBlock, const std::function<bool()>* shouldStop,
                    int* errorCode)
{
    // Both callback pointers may be null, and the functions they point to may be empty, hence the
    // double tests. Asking here as well means a stop that is already known costs no read.
    if (shouldStop && *shouldStop && (*shouldStop)())
        return ReadEnd::stopped;
    // Up to two blocks, or without direct reads, the plain loop below does the work. The parallel
    // path brings its own buffers and leaves `buffer` untouched.
    if (reader.isDirect() && reader.sizeAtOpen() > 2 * engineBlockSize)
        return readThroughParallel(reader, xxh, delivery, perBlock, shouldStop, errorCode);
    for (;;) {
        const qint64 n = reader.read(buffer, engineBlockSize);
        if (n < 0) {
            *errorCode = int(-n);
            return ReadEnd::readError;
        }
        if (n == 0)
            return ReadEnd::complete;
        xxh.update(buffer, n);
        if (delivery)
            delivery->update(buffer, n);
        if (perBlock && *perBlock)
            (*perBlock)(n);
        // Asked after the last block too, so a stop at that point gives `stopped` even though
        // every byte was hashed.
        if (shouldStop && *shouldStop && (*shouldStop)())
            return ReadEnd::stopped;
    }
}

} // namespace

PublishOutcome Publisher::failed(QString reason)
{
    PublishOutcome out;
    out.reason = std::move(reason);
    return out;
}

// `ok` does not depend on the proof: whatever proveName finds travels in `name` and `landed`, and
// the caller has to look there.
PublishOutcome Publisher::provenOutcome(const QString& finalPath, bool alreadyPresent)
{
    PublishOutcome out;
    out.ok = true;
    out.alreadyPresent = alreadyPresent;
    if (proveNames_)
        std::tie(out.name, out.landed) = names_.proveName(finalPath);
    return out;
}

RenameResult Publisher::exclusiveRename(const QString& from, const QString& to)
{
    const int code = fs_.renameNoReplace(from, to);
    if (code == 0)
        return {0, false};
    // Only these two codes mean that the file system can't do the exclusive rename. Others, EEXIST
    // among them, go back to the caller as they are.
    if (code != EINVAL && code != ENOTSUP)
        return {code, false};
    // The exclusive create claims the name or fails if anything holds it, so the plain rename that
    // follows has only this empty placeholder to replace.
    const int fd = fs_.createExclusive(to);
    if (fd < 0)
        return {-fd, false};
    fs_.close(fd);
    const int renamed = fs_.rename(from, to);
    if (renamed == 0)
        return {0, false};
    return {renamed, fs_.unlink(to) != 0};
}

Publisher::ReadBack Publisher::readBack(FileSystem& fs, const QString& tempPath, char* buffer,
                                       const QString& expectedDelivery, HashKind deliveryKind,
                                       const std::function<void(qint64)>& perBlock,
                                       const std::function<bool()>& shouldStop)
{
    ReadBack out;
    DeviceReader reader(fs);
    if (reader.open(tempPath) != 0) {
        out.end = ReadBack::End::cantOpen;
        return out;
    }
    XXH64::Streaming xxh(0);
    std::unique_ptr<DeliveryHasher> delivery;
    // With xxh64 as the delivery kind the first hasher already covers it, so no second one is
    // made. publishChecked repeats this condition and the two must agree, or it would compare
    // against a digest never filled in.
    if (!expectedDelivery.isEmpty() && deliveryKind != HashKind::xxh64)
        delivery = DeliveryHasher::make(deliveryKind);
    const ReadEnd end = readThrough(reader, buffer, xxh, delivery.get(), &perBlock, &shouldStop, &out.code);
    out.throughDriver = reader.throughDriver();
    reader.close();
    switch (end) {
    case ReadEnd::complete:
        // Digests are taken only from a complete read; after any other end they keep their
        // defaults and mean nothing.
        out.end = ReadBack::End::complete;
        out.xxh = xxh.digest();
        if (delivery)
            out.delivery = delivery->finalize();
        break;
    case ReadEnd::readError:
        out.end = ReadBack::End::readError;
        break;
    case ReadEnd::stopped:
        out.end = ReadBack::End::stopped;
        break;
    }
    return out;
}

PublishOutcome Publisher::verifyAndPublish(const QString& tempPath, const QString& finalPath, quint64 expectedHash,
                                           const QString& expectedDelivery, char* buffer,
                                           const std::function<void(qint64)>& perBlock, HashKind deliveryKind,
                                           const std::function<bool()>& shouldStop)
{
    // A. Read back from the drive.
    const ReadBack read = readBack(fs_, tempPath, buffer, expectedDelivery, deliveryKind, perBlock, shouldStop);
    // The read is over by now, so the same buffer can serve again if a name clash needs the
    // existing file read.
    return publishRead(read, tempPath, finalPath, expectedHash, expectedDelivery, buffer, deliveryKind);
}

PublishOutcome Publisher::publishRead(const ReadBack& read, const QString& tempPath, const QString& finalPath,
                                      quint64 expectedHash, const QString& expectedDelivery, char* buffer,
                                      HashKind deliveryKind)
{
    // nameClash sets this member several calls down, and it would otherwise carry over from the
    // previous file. Because it is shared without a lock, one Publisher must not publish from two
    // threads at once.
    clashThroughDriver_ = false;
    PublishOutcome out
        = publishChecked(read, tempPath, finalPath, expectedHash, expectedDelivery, buffer, deliveryKind);
    out.throughDriver = read.throughDriver || clashThroughDriver_;
    return out;
}

PublishOutcome Publisher::publishChecked(const ReadBack& read, const QString& tempPath, const QString& finalPath,
                                         quint64 expectedHash, const QString& expectedDelivery, char* buffer,
                                         HashKind deliveryKind)
{
    switch (read.end) {
    case ReadBack::End::cantOpen:
        fs_.unlink(tempPath);
        return failed(PublishWords::cantReadBack);
    case ReadBack::End::readError:
        fs_.unlink(tempPath);
        return failed(QStringLiteral("The copy couldn't be read back to verify (") + errnoWords(read.code)
                      + QStringLiteral(")"));
    case ReadBack::End::stopped:
        fs_.unlink(tempPath);
        return failed(QStringLiteral("Stopped"));
    case ReadBack::End::complete:
        break;
    }
    const bool wantDelivery = !expectedDelivery.isEmpty() && deliveryKind != HashKind::xxh64;
    const bool matches = read.xxh == expectedHash && (!wantDelivery || read.delivery == expectedDelivery);
    // The last point at which a bad copy is removed. From here on the copy is verified, and a
    // rename that fails leaves it in place.
    if (!matches) {
        fs_.unlink(tempPath);
        return failed(PublishWords::mismatch);
    }

    // B. Publish under the final name.
    const int renamed = fs_.renameNoReplace(tempPath, finalPath);
    if (renamed == 0)
        return provenOutcome(finalPath, false);
    if (renamed == EEXIST)
        return nameClash(tempPath, finalPath, expectedHash, expectedDelivery, buffer, deliveryKind);
    if (renamed != EINVAL && renamed != ENOTSUP)
        return failed(finalizeReason(renamed, false, tempPath, finalPath));
    const int fd = fs_.createExclusive(finalPath);
    // Something took the name after the rename was refused, so it gets the same comparison as a
    // clash found at once.
    if (fd == -EEXIST)
        return nameClash(tempPath, finalPath, expectedHash, expectedDelivery, buffer, deliveryKind);
    if (fd < 0)
        return failed(finalizeReason(-fd, false, tempPath, finalPath));
    fs_.close(fd);
    const int moved = fs_.rename(tempPath, finalPath);
    if (moved == 0)
        return provenOutcome(finalPath, false);
    const bool left = fs_.unlink(finalPath) != 0;
    return failed(finalizeReason(moved, left, tempPath, finalPath));
}

// Settles a taken name: an identical file counts as delivered, a different one is left alone and
// the new copy removed, and an empty one is moved aside to make room.
PublishOutcome Publisher::nameClash(const QString& tempPath, const QString& finalPath, quint64 expectedHash,
                                    const QString& expectedDelivery, char* buffer, HashKind deliveryKind)
{
    // C.1
    auto st = fs_.lstat(finalPath);
    // A name that has vanished since the clash ends here too; the rename is not tried again.
    if (!st || !st->isRegular) {
        fs_.unlink(tempPath);
        return failed(PublishWords::notPlainFile);
    }
    // C.2 The file already there, read whole from the drive.
    DeviceReader reader(fs_);
    if (reader.open(finalPath) != 0) {
        fs_.unlink(tempPath);
        return failed(PublishWords::unreadableExisting);
    }
    XXH64::Streaming xxh(0);
    std::unique_ptr<DeliveryHasher> delivery;
    if (!expectedDelivery.isEmpty() && deliveryKind != HashKind::xxh64)
        delivery = DeliveryHasher::make(deliveryKind);
    int code = 0;
    // No callbacks are passed, so this read reports no progress and can't be stopped midway.
    const ReadEnd end = readThrough(reader, buffer, xxh, delivery.get(), nullptr, nullptr, &code);
    clashThroughDriver_ = reader.throughDriver();
    reader.close();
    if (end != ReadEnd::complete) {
        fs_.unlink(tempPath);
        return failed(PublishWords::unreadableExisting);
    }
    // C.3 The same file is already delivered.
    if (xxh.digest() == expectedHash && (!delivery || delivery->finalize() == expectedDelivery)) {
        // The file already there serves as the delivery, so the copy is surplus. An empty source
        // meeting an empty file also ends here and sets nothing aside.
        fs_.unlink(tempPath);
        return provenOutcome(finalPath, true);
    }
    // C.4
    auto now = fs_.lstat(finalPath);
    // The size is looked up afresh after the read, so a file that has gained bytes meanwhile is
    // treated as different and stays where it is.
    if (now && now->isRegular && now->size == 0)
        return setAsideEmpty(tempPath, finalPath);
    fs_.unlink(tempPath);
    return failed(PublishWords::differentExisting);
}

PublishOutcome Publisher::setAsideEmpty(const QString& tempPath, const QString& finalPath)
{
    const auto exists = [this](const QString& p) { return fs_.lstat(p).has_value(); };
    RenameResult moved{EEXIST, false};
    QString aside;
    // A name found free can be taken before the rename reaches it. Only that case, EEXIST, is
    // tried again with a newly chosen name, three times at most.
    for (int attempt = 0; attempt < 3; ++attempt) {
        aside = nextFreeFileURL(finalPath + QStringLiteral(".found-empty"), exists);
        moved = exclusiveRename(finalPath, aside);
        if (moved.code != EEXIST)
            break;
    }
    // The copy stays under its temporary name here, unlike after a clash with a different file,
    // where it is removed.
    if (moved.code != 0) {
        QString reason = QStringLiteral("An empty file with that name is already there and couldn't be moved aside (")
            + errnoWords(moved.code) + QStringLiteral(") — nothing was replaced; ") + PublishWords::keptMarker
            + nameOf(tempPath) + QStringLiteral(".");
        if (moved.placeholderLeft) {
            reason += QStringLiteral(" An empty placeholder was also left at ") + nameOf(aside)
                + QStringLiteral(" and couldn't be removed.");
        }
        return failed(reason);
    }
    TPLog::journal(QStringLiteral("PUBLISH · an empty file already named ") + nameOf(finalPath)
                   + QStringLiteral(" was set aside as ") + nameOf(aside));
    // Exclusive again, since the name may have been taken once it was freed. That ends as a
    // failure with the verified copy kept, without a second comparison, and the empty file stays
    // aside.
    const RenameResult published = exclusiveRename(tempPath, finalPath);
    if (published.code == 0)
        return provenOutcome(finalPath, false);
    return failed(finalizeReason(published.code, published.placeholderLeft, tempPath, finalPath));
}

} // namespace tolvane
