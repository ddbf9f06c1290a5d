/*
 * Copies blocks filled by one caller to several descriptors, each served by a detached thread of
 * its own. The caller takes a block with acquire(), fills it and passes it to submit() or
 * submitHeld(); hand() queues the same pointer on each live lane and counts the takers, and
 * whoever brings the count to zero returns the block to the pool. begin() opens a pass, and
 * finish() closes it and waits for its lanes. Stuck lanes are abandoned only from inside those two
 * waits, acquire() and finish(), on the caller's thread. The state the threads share outlives the
 * writer while a thread holds it.
 */
#include "copy/FanoutWriter.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidText.h"

namespace tolvane {

FanoutWriter::FanoutWriter(FileSystem& fs, qint64 blockSize, int blockCount,
                           const std::vector<AlignedBuffer*>* sharedPool)
    : s_(std::make_shared<Shared>(fs)), blockSize_(blockSize)
{
    const int count = std::max(blockCount, 2);
    for (int i = 0; i < count; ++i) {
        auto block = std::make_unique<Block>();
        // A shared buffer serves only if it holds a whole block. With four blocks wanted and two
        // large enough buffers shared, blocks 0 and 1 borrow them, and blocks 2 and 3 get memory
        // owned by the shared state.
        if (sharedPool && size_t(i) < sharedPool->size() && (*sharedPool)[size_t(i)]->size() >= blockSize_) {
            block->ptr = (*sharedPool)[size_t(i)]->data();
        } else {
            s_->owned.push_back(std::make_unique<AlignedBuffer>(blockSize_));
            block->ptr = s_->owned.back()->data();
        }
        s_->free.push_back(block.get());
        s_->pool.push_back(std::move(block));
    }
}

FanoutWriter::FanoutWriter(FileSystem& fs, std::vector<Destination> dests, qint64 blockSize, int blockCount,
                           const std::vector<AlignedBuffer*>* sharedPool)
    : FanoutWriter(fs, blockSize, blockCount, sharedPool)
{
    begin(std::move(dests));
}

FanoutWriter::~FanoutWriter()
{
    if (!finished_)
        finish();
    {
        std::lock_guard lock(s_->queueLock);
        s_->leaving = true;
    }
    // The threads leave on their own and are never joined: one that a hung
    // drive keeps in the kernel holds the shared state until it comes back
    // (if ever), so nothing here waits for a drive.
    s_->queueWake.notify_all();
}

void FanoutWriter::watchWith(std::shared_ptr<DriveWatch> watch, std::function<bool()> stop,
                             std::shared_ptr<FileSystem> fsOwner)
{
    // Has to come before the first begin(): acquire() and the writer threads read the watch and
    // the stop test without this lock.
    std::lock_guard lock(s_->queueLock);
    s_->watch = std::move(watch);
    s_->stop = std::move(stop);
    s_->fsOwner = std::move(fsOwner);
}

void FanoutWriter::begin(std::vector<Destination> dests)
{
    if (!finished_)
        finish();
    dests_ = std::move(dests);
    Shared& s = *s_;
    {
        std::lock_guard lock(s.stateLock);
        s.failures.clear();
        s.dead.clear();
        s.abandoned.clear();
        s.lagged.clear();
        s.written.clear();
        s.direct.clear();
        s.flushed.clear();
        for (const Destination& d : dests_) {
            s.written[d.id] = 0;
            s.direct[d.id] = d.direct;
        }
    }
    {
        // Every block is free between passes, even one a caller took and
        // never handed back.
        std::lock_guard lock(s.poolLock);
        s.free.clear();
        for (const auto& b : s.pool) {
            b->length = 0;
            b->remaining = 0;
            s.free.push_back(b.get());
        }
    }
    {
        std::lock_guard lock(s.queueLock);
        // A new number makes every lane's donePass stale at once, so none has to be reset: a lane
        // that ended pass 4 is unfinished again in pass 5. A fresh lane's 0 does not match either,
        // as the first pass is 1.
        ++s.pass;
        s.closed = false;
        s.flushOnClose = false;
        for (auto& [id, lane] : s.lanes)
            lane->inPass = false;
        for (const Destination& d : dests_) {
            std::unique_ptr<Lane>& lane = s.lanes[d.id];
            const bool fresh = !lane;
            if (fresh) {
                lane = std::make_unique<Lane>();
                lane->id = d.id;
            }
            lane->fd = d.fd;
            lane->direct = d.direct;
            lane->temp = d.temp;
            lane->inPass = true;
            lane->queue.clear();
            if (fresh) {
                // The thread keeps a bare pointer to its lane. That holds because a lane is not
                // destroyed before the shared state: abandon() moves it to leftBehind instead of
                // deleting it.
                Lane* own = lane.get();
                std::thread([shared = s_, own] {
                    setCurrentThreadName(threadName(own->id));
                    writerLoop(shared, own);
                }).detach();
            }
        }
    }
    finished_ = false;
}

QString FanoutWriter::threadName(const QUuid& id)
{
    return QStringLiteral("fanout.") + uuidText(id).left(8);
}

int FanoutWriter::blockCount() const
{
    return int(s_->pool.size());
}

char* FanoutWriter::acquire()
{
    Shared& s = *s_;
    std::unique_lock lock(s.poolLock);
    const auto hasFree = [&] { return !s.free.empty(); };
    for (;;) {
        // Neither the watch nor the stop test signals poolWake, so with either one set the wait is
        // cut into slices, and both are asked after a slice that brought no block.
        if (!s.watch && !s.stop) {
            s.poolWake.wait(lock, hasFree);
        } else if (!s.poolWake.wait_for(lock, DriveWatch::slice, hasFree)) {
            // Every block may be held by a drive that stopped answering.
            lock.unlock();
            // The pool lock is off here because abandoning a lane ends in recycle(), which takes
            // it; holding on to it would lock this thread against itself.
            if (s.stop && s.stop())
                return nullptr;
            {
                std::unique_lock queue(s.queueLock);
                leaveGivenUp(queue);
                leaveLagging(queue);
            }
            lock.lock();
            continue;
        }
        Block* block = s.free.back();
        s.free.pop_back();
        return block->ptr;
    }
}

FanoutWriter::Block* FanoutWriter::blockAt(char* address) const
{
    for (const auto& b : s_->pool) {
        if (b->ptr == address)
            return b.get();
    }
    return nullptr;
}

void FanoutWriter::submit(char* address, qint64 length)
{
    if (Block* block = blockAt(address))
        hand(block, length, 0);
}

void FanoutWriter::submitHeld(char* address, qint64 length)
{
    // The caller's hold counts like one more writer: with three live destinations the count starts
    // at 4, and the block is free after three writes and one release(), in whatever order they
    // come.
    if (Block* block = blockAt(address))
        hand(block, length, 1);
}

void FanoutWriter::release(char* address)
{
    Block* block = blockAt(address);
    if (!block)
        return;
    bool last;
    {
        std::lock_guard lock(s_->queueLock);
        last = --block->remaining <= 0;
    }
    if (last)
        recycle(*s_, block);
}

void FanoutWriter::hand(Block* block, qint64 length, int holds)
{
    // The empty block that ends a file only goes back to the pool: waking
    // every writer for it would cost each small file a round of wake-ups.
    Shared& s = *s_;
    if (length == 0 && holds == 0) {
        recycle(s, block);
        return;
    }
    block->length = length;
    std::vector<QUuid> live;
    {
        std::lock_guard lock(s.stateLock);
        for (const Destination& d : dests_) {
            if (!s.dead.contains(d.id))
                live.push_back(d.id);
        }
    }
    if (live.empty() && holds == 0) {
        recycle(s, block);
        return;
    }
    bool last = false;
    {
        // The count and the queues change under one lock. Could a lane finish its share before the
        // next lane was counted, the count would reach 0 and the block would be refilled while
        // others still had to write it.
        std::lock_guard lock(s.queueLock);
        block->remaining = holds;
        for (const QUuid& id : live) {
            // A lane left behind since the look at `dead` gets nothing.
            auto lane = s.lanes.find(id);
            if (lane == s.lanes.end() || !lane->second)
                continue;
            lane->second->queue.push_back(block);
            ++block->remaining;
        }
        last = block->remaining <= 0;
    }
    if (last)
        recycle(s, block);
    s.queueWake.notify_all();
}

void FanoutWriter::failAll(const QString& reason)
{
    Shared& s = *s_;
    {
        std::lock_guard lock(s.stateLock);
        for (const Destination& d : dests_) {
            // Only a destination that was not dead yet gets the reason. One left behind for
            // lagging therefore stays without a failure, and a write error recorded earlier is
            // kept.
            if (s.dead.insert(d.id).second)
                s.failures.try_emplace(d.id, reason);
        }
    }
    std::lock_guard lock(s.queueLock);
    s.queueWake.notify_all();
}

bool FanoutWriter::allDead(const std::vector<QUuid>& ids) const
{
    for (const QUuid& id : ids) {
        std::lock_guard lock(s_->stateLock);
        if (!s_->dead.contains(id))
            return false;
    }
    return true;
}

std::map<QUuid, QString> FanoutWriter::finish(bool flush)
{
    Shared& s = *s_;
    if (!finished_) {
        finished_ = true;
        {
            std::lock_guard lock(s.queueLock);
            s.flushOnClose = flush;
            s.closed = true;
        }
        s.queueWake.notify_all();
        std::unique_lock lock(s.queueLock);
        // An abandoned lane is gone from the map, so it no longer counts here and cannot hold up
        // the end of the pass.
        const auto allDone = [&] {
            for (const auto& [id, lane] : s.lanes) {
                if (lane->inPass && lane->donePass != s.pass)
                    return false;
            }
            return true;
        };
        if (!s.watch) {
            // Without a watch a write that never returns keeps this wait with it.
            s.passDone.wait(lock, allDone);
        } else {
            while (!s.passDone.wait_for(lock, DriveWatch::slice, allDone)) {
                leaveGivenUp(lock);
                leaveLagging(lock);
            }
        }
    }
    std::lock_guard lock(s.stateLock);
    return s.failures;
}

bool FanoutWriter::leaveGivenUp(std::unique_lock<std::mutex>& queueLock)
{
    Shared& s = *s_;
    if (!s.watch)
        return false;
    // Gathered first because abandon() erases from the map and drops the lock in between, which
    // would upset a running iteration. Idle lanes are passed over: their threads are in no call
    // that could hang.
    std::vector<Lane*> busy;
    for (const auto& [id, lane] : s.lanes) {
        if (lane->inPass && (lane->current || lane->flushing))
            busy.push_back(lane.get());
    }
    bool any = false;
    for (Lane* lane : busy) {
        if (s.watch->givenUp(lane->id)) {
            abandon(lane, queueLock);
            any = true;
        }
    }
    return any;
}

bool FanoutWriter::leaveLagging(std::unique_lock<std::mutex>& queueLock)
{
    Shared& s = *s_;
    if (!s.watch)
        return false;
    std::set<QUuid> dead;
    queueLock.unlock();
    {
        std::lock_guard state(s.stateLock);
        dead = s.dead;
    }
    queueLock.lock();
    // Only while another drive of the pass goes on: a pass whose drives all
    // lag, or that writes one drive only, gains nothing by leaving one.
    std::vector<Lane*> lagging;
    // With drives A, B and C, where B lags inside a write and A answers, B is left behind. If all
    // three lag, none is. A dead lane counts on neither side, since its blocks are skipped anyway.
    bool othersGoOn = false;
    for (const auto& [id, lane] : s.lanes) {
        if (!lane->inPass || dead.contains(id))
            continue;
        if (s.watch->lagging(id)) {
            if (lane->current || lane->flushing)
                lagging.push_back(lane.get());
        } else if (!s.watch->leftBehind(id)) {
            othersGoOn = true;
        }
    }
    if (!othersGoOn || lagging.empty())
        return false;
    for (Lane* lane : lagging)
        abandon(lane, queueLock, true);
    return true;
}

void FanoutWriter::abandon(Lane* lane, std::unique_lock<std::mutex>& queueLock, bool lagged)
{
    Shared& s = *s_;
    const QUuid id = lane->id;
    // Came back meanwhile: nothing to leave behind.
    if (!lane->current && !lane->flushing)
        return;
    // Set under the queue lock, where the writer checks it after a call: the thread either
    // completes its step as usual or finds itself left behind, never both.
    lane->leftBehind = true;
    // Its thread owes the clean-up of the copy once the call comes back.
    if (s.watch)
        s.watch->owe(id);
    std::vector<Block*> freed;
    const auto letGo = [&](Block* b) {
        if (--b->remaining <= 0)
            freed.push_back(b);
    };
    // The block in the stuck call goes back to the pool as well: the kernel
    // only ever reads from it, so a later fill can at worst reach the copy
    // on the drive that was given up, which is never published.
    if (lane->current)
        letGo(lane->current);
    for (Block* b : lane->queue)
        letGo(b);
    lane->queue.clear();
    lane->current = nullptr;
    // The thread keeps its lane; the destination gets a fresh one if a later
    // pass ever names it again.
    auto it = s.lanes.find(id);
    if (it != s.lanes.end()) {
        s.leftBehind.push_back(std::move(it->second));
        s.lanes.erase(it);
    }
    queueLock.unlock();
    {
        std::lock_guard state(s.stateLock);
        s.dead.insert(id);
        s.abandoned.insert(id);
        // A lagging lane gets no entry in failures, so finish() does not report it and only
        // laggedBehind() tells. Otherwise a write error noted earlier stays; without one the
        // reason depends on whether the watch dropped the drive.
        if (lagged)
            s.lagged.insert(id);
        else
            s.failures.try_emplace(id, s.watch && s.watch->dropped(id) ? DriveWords::notResponding
                                                                       : QStringLiteral("Stopped"));
    }
    for (Block* b : freed)
        recycle(s, b);
    queueLock.lock();
    s.passDone.notify_all();
}

qint64 FanoutWriter::written(const QUuid& id) const
{
    std::lock_guard lock(s_->stateLock);
    auto it = s_->written.find(id);
    return it == s_->written.end() ? 0 : it->second;
}

std::optional<FileFlush::Outcome> FanoutWriter::flushOutcome(const QUuid& id) const
{
    std::lock_guard lock(s_->stateLock);
    auto it = s_->flushed.find(id);
    // There is also none for a destination left behind while flushing: its thread leaves before it
    // stores an outcome.
    if (it == s_->flushed.end())
        return std::nullopt;
    return it->second;
}

bool FanoutWriter::stillDirect(const QUuid& id) const
{
    std::lock_guard lock(s_->stateLock);
    auto it = s_->direct.find(id);
    return it != s_->direct.end() && it->second;
}

bool FanoutWriter::abandoned(const QUuid& id) const
{
    std::lock_guard lock(s_->stateLock);
    return s_->abandoned.contains(id);
}

bool FanoutWriter::laggedBehind(const QUuid& id) const
{
    std::lock_guard lock(s_->stateLock);
    return s_->lagged.contains(id);
}

void FanoutWriter::leave(Shared& s, Lane* lane, int fd, std::unique_lock<std::mutex>& queueLock)
{
    const QUuid id = lane->id;
    const QString temp = lane->temp;
    queueLock.unlock();
    {
        // Announced like any call on the drive, and owed until done: what is
        // set aside for this drive is not done again before this is over.
        DriveWatch::Busy busy(s.watch.get(), id);
        if (!temp.isEmpty()) {
            // The name is looked up again because another file may hold it by now; inode and
            // device must both match before it is removed. The descriptor has to stay open until
            // this comparison is done.
            const auto mine = s.fs.statOf(fd);
            const auto there = s.fs.lstat(temp);
            if (mine && there && mine->inode == there->inode && mine->device == there->device)
                s.fs.unlink(temp);
        }
        s.fs.close(fd);
    }
    if (s.watch)
        s.watch->repaid(id);
}

void FanoutWriter::recycle(Shared& s, Block* block)
{
    {
        std::lock_guard lock(s.poolLock);
        s.free.push_back(block);
    }
    s.poolWake.notify_one();
}

void FanoutWriter::writerLoop(const std::shared_ptr<Shared>& shared, Lane* lane)
{
    Shared& s = *shared;
    const QUuid id = lane->id;
    // Left behind in a call that did come back: the descriptor and the copy
    // are this thread's now, and nobody waits for anything else from it.
    const auto leaveNow = [&](std::unique_lock<std::mutex>& lock, int fd) { leave(s, lane, fd, lock); };
    for (;;) {
        Block* block = nullptr;
        int fd = -1;
        {
            std::unique_lock lock(s.queueLock);
            const auto passEnds = [&] { return s.closed && lane->inPass && lane->donePass != s.pass; };
            s.queueWake.wait(lock, [&] { return !lane->queue.empty() || passEnds() || s.leaving; });
            // Blocks come before the end of the pass: closing counts only once the queue is empty,
            // so whatever was handed over is written or skipped before the flush. The same goes
            // for leaving.
            if (lane->queue.empty()) {
                if (!passEnds())
                    return; // leaving
                const bool flush = s.flushOnClose;
                const quint64 pass = s.pass;
                fd = lane->fd;
                if (flush) {
                    lane->flushing = true;
                    lock.unlock();
                    FileFlush::Outcome out;
                    {
                        DriveWatch::Busy busy(s.watch.get(), id);
                        out = FileFlush::flushDescriptor(s.fs, fd);
                    }
                    lock.lock();
                    lane->flushing = false;
                    if (lane->leftBehind)
                        return leaveNow(lock, fd);
                    lock.unlock();
                    {
                        std::lock_guard state(s.stateLock);
                        // Stored before donePass is set, so that flushOutcome() has the answer
                        // once finish() returns. With flushing off again, the lane cannot be
                        // abandoned in between.
                        s.flushed[id] = out;
                    }
                    lock.lock();
                }
                lane->donePass = pass;
                lock.unlock();
                s.passDone.notify_all();
                continue;
            }
            block = lane->queue.front();
            lane->queue.pop_front();
            // Taken off the queue and made current under one lock, so abandon() finds the block in
            // exactly one of the two places and counts it down once.
            lane->current = block;
            fd = lane->fd;
        }
        bool isDead;
        qint64 offset;
        bool direct;
        {
            std::lock_guard lock(s.stateLock);
            isDead = s.dead.contains(id);
            // One lane writes the destination, in queue order, so the bytes counted so far are the
            // offset of the next block: after blocks of 1000 and 500 bytes it is 1500.
            offset = s.written[id];
            direct = s.direct[id];
        }
        if (!isDead) {
            std::optional<QString> failure;
            {
                DriveWatch::Busy busy(s.watch.get(), id);
                failure = writeAll(
                    s.fs, fd, block->ptr, block->length, offset, direct,
                    [&](qint64 n) {
                        if (s.watch)
                            s.watch->progress(id);
                        std::lock_guard lock(s.stateLock);
                        // A later pass may name the same destination again with a fresh lane.
                        // Bytes from a call left over from an earlier pass must not be added to
                        // its count, which would shift its offsets.
                        if (!lane->leftBehind)
                            s.written[id] += n;
                    },
                    [&] { return !lane->leftBehind; });
            }
            std::lock_guard lock(s.stateLock);
            if (!lane->leftBehind) {
                s.direct[id] = direct;
                if (failure) {
                    s.dead.insert(id);
                    s.failures.try_emplace(id, *failure);
                }
            }
        }
        bool last;
        {
            std::unique_lock lock(s.queueLock);
            // Leaves without touching the count: abandon() has already counted this block down,
            // and it may hold other data by now.
            if (lane->leftBehind)
                return leaveNow(lock, fd);
            lane->current = nullptr;
            last = --block->remaining <= 0;
        }
        if (last)
            recycle(s, block);
    }
}

} // namespace tolvane
