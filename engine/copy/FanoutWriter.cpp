#include "copy/FanoutWriter.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidText.h"

namespace tolvane {

FanoutWriter::FanoutWriter(FileSystem& fs, qint64 blockSize, int blockCount,
                           const std::vector<AlignedBuffer*>* sharedPool)
    : fs_(fs), blockSize_(blockSize)
{
    const int count = std::max(blockCount, 2);
    for (int i = 0; i < count; ++i) {
        auto block = std::make_unique<Block>();
        if (sharedPool && size_t(i) < sharedPool->size() && (*sharedPool)[size_t(i)]->size() >= blockSize_) {
            block->ptr = (*sharedPool)[size_t(i)]->data();
        } else {
            owned_.push_back(std::make_unique<AlignedBuffer>(blockSize_));
            block->ptr = owned_.back()->data();
        }
        free_.push_back(block.get());
        pool_.push_back(std::move(block));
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
    shutDown();
}

void FanoutWriter::shutDown()
{
    {
        std::lock_guard lock(queueLock_);
        leaving_ = true;
    }
    queueWake_.notify_all();
    // A write that never returns keeps its thread, and this wait with it;
    // the run gate lets later runs give up on this one.
    for (auto& [id, lane] : lanes_) {
        if (lane->thread.joinable())
            lane->thread.join();
    }
}

void FanoutWriter::begin(std::vector<Destination> dests)
{
    if (!finished_)
        finish();
    dests_ = std::move(dests);
    {
        std::lock_guard lock(stateLock_);
        failures_.clear();
        dead_.clear();
        written_.clear();
        direct_.clear();
        flushed_.clear();
        for (const Destination& d : dests_) {
            written_[d.id] = 0;
            direct_[d.id] = d.direct;
        }
    }
    {
        // Every block is free between passes, even one a caller took and
        // never handed back.
        std::lock_guard lock(poolLock_);
        free_.clear();
        for (const auto& b : pool_) {
            b->length = 0;
            b->remaining = 0;
            free_.push_back(b.get());
        }
    }
    {
        std::lock_guard lock(queueLock_);
        ++pass_;
        closed_ = false;
        flushOnClose_ = false;
        for (auto& [id, lane] : lanes_)
            lane->inPass = false;
        for (const Destination& d : dests_) {
            std::unique_ptr<Lane>& lane = lanes_[d.id];
            const bool fresh = !lane;
            if (fresh) {
                lane = std::make_unique<Lane>();
                lane->id = d.id;
            }
            lane->fd = d.fd;
            lane->direct = d.direct;
            lane->inPass = true;
            lane->queue.clear();
            if (fresh) {
                Lane* own = lane.get();
                own->thread = std::thread([this, own] {
                    setCurrentThreadName(threadName(own->id));
                    writerLoop(own);
                });
            }
        }
    }
    finished_ = false;
}

QString FanoutWriter::threadName(const QUuid& id)
{
    return QStringLiteral("fanout.") + uuidText(id).left(8);
}

char* FanoutWriter::acquire()
{
    std::unique_lock lock(poolLock_);
    poolWake_.wait(lock, [&] { return !free_.empty(); });
    Block* block = free_.back();
    free_.pop_back();
    return block->ptr;
}

FanoutWriter::Block* FanoutWriter::blockAt(char* address) const
{
    for (const auto& b : pool_) {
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
        std::lock_guard lock(queueLock_);
        last = --block->remaining <= 0;
    }
    if (last)
        recycle(block);
}

void FanoutWriter::hand(Block* block, qint64 length, int holds)
{
    // The empty block that ends a file only goes back to the pool: waking
    // every writer for it would cost each small file a round of wake-ups.
    if (length == 0 && holds == 0) {
        recycle(block);
        return;
    }
    block->length = length;
    std::vector<QUuid> live;
    {
        std::lock_guard lock(stateLock_);
        for (const Destination& d : dests_) {
            if (!dead_.contains(d.id))
                live.push_back(d.id);
        }
    }
    if (live.empty() && holds == 0) {
        recycle(block);
        return;
    }
    {
        std::lock_guard lock(queueLock_);
        block->remaining = int(live.size()) + holds;
        for (const QUuid& id : live)
            lanes_[id]->queue.push_back(block);
    }
    queueWake_.notify_all();
}

void FanoutWriter::failAll(const QString& reason)
{
    {
        std::lock_guard lock(stateLock_);
        for (const Destination& d : dests_) {
            if (dead_.insert(d.id).second)
                failures_.try_emplace(d.id, reason);
        }
    }
    std::lock_guard lock(queueLock_);
    queueWake_.notify_all();
}

bool FanoutWriter::allDead(const std::vector<QUuid>& ids) const
{
    for (const QUuid& id : ids) {
        std::lock_guard lock(stateLock_);
        if (!dead_.contains(id))
            return false;
    }
    return true;
}

std::map<QUuid, QString> FanoutWriter::finish(bool flush)
{
    if (!finished_) {
        finished_ = true;
        {
            std::lock_guard lock(queueLock_);
            flushOnClose_ = flush;
            closed_ = true;
        }
        queueWake_.notify_all();
        // A write that never returns keeps its thread, and this wait with it;
        // the run gate lets later runs give up on this one.
        std::unique_lock lock(queueLock_);
        passDone_.wait(lock, [&] {
            for (const auto& [id, lane] : lanes_) {
                if (lane->inPass && lane->donePass != pass_)
                    return false;
            }
            return true;
        });
    }
    std::lock_guard lock(stateLock_);
    return failures_;
}

qint64 FanoutWriter::written(const QUuid& id) const
{
    std::lock_guard lock(stateLock_);
    auto it = written_.find(id);
    return it == written_.end() ? 0 : it->second;
}

std::optional<FileFlush::Outcome> FanoutWriter::flushOutcome(const QUuid& id) const
{
    std::lock_guard lock(stateLock_);
    auto it = flushed_.find(id);
    if (it == flushed_.end())
        return std::nullopt;
    return it->second;
}

bool FanoutWriter::stillDirect(const QUuid& id) const
{
    std::lock_guard lock(stateLock_);
    auto it = direct_.find(id);
    return it != direct_.end() && it->second;
}

void FanoutWriter::recycle(Block* block)
{
    {
        std::lock_guard lock(poolLock_);
        free_.push_back(block);
    }
    poolWake_.notify_one();
}

void FanoutWriter::writerLoop(Lane* lane)
{
    const QUuid id = lane->id;
    for (;;) {
        Block* block = nullptr;
        int fd = -1;
        {
            std::unique_lock lock(queueLock_);
            const auto passEnds = [&] { return closed_ && lane->inPass && lane->donePass != pass_; };
            queueWake_.wait(lock, [&] { return !lane->queue.empty() || passEnds() || leaving_; });
            if (lane->queue.empty()) {
                if (!passEnds())
                    return; // leaving
                const bool flush = flushOnClose_;
                const quint64 pass = pass_;
                fd = lane->fd;
                lock.unlock();
                if (flush) {
                    const FileFlush::Outcome out = FileFlush::flushDescriptor(fs_, fd);
                    std::lock_guard state(stateLock_);
                    flushed_[id] = out;
                }
                lock.lock();
                lane->donePass = pass;
                lock.unlock();
                passDone_.notify_all();
                continue;
            }
            block = lane->queue.front();
            lane->queue.pop_front();
            fd = lane->fd;
        }
        bool isDead;
        qint64 offset;
        bool direct;
        {
            std::lock_guard lock(stateLock_);
            isDead = dead_.contains(id);
            offset = written_[id];
            direct = direct_[id];
        }
        if (!isDead) {
            const auto failure = writeAll(fs_, fd, block->ptr, block->length, offset, direct, [&](qint64 n) {
                std::lock_guard lock(stateLock_);
                written_[id] += n;
            });
            std::lock_guard lock(stateLock_);
            direct_[id] = direct;
            if (failure) {
                dead_.insert(id);
                failures_.try_emplace(id, *failure);
            }
        }
        bool last;
        {
            std::lock_guard lock(queueLock_);
            last = --block->remaining <= 0;
        }
        if (last)
            recycle(block);
    }
}

} // namespace tolvane
