#include "copy/FanoutWriter.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"
#include "foundation/UuidText.h"

namespace tolvane {

FanoutWriter::FanoutWriter(FileSystem& fs, std::vector<Destination> dests, qint64 blockSize, int blockCount,
                           const std::vector<AlignedBuffer*>* sharedPool)
    : fs_(fs), blockSize_(blockSize), dests_(std::move(dests))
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
    for (const Destination& d : dests_) {
        queues_[d.id];
        written_[d.id] = 0;
        direct_[d.id] = d.direct;
    }
    for (size_t i = 0; i < dests_.size(); ++i) {
        threads_.emplace_back([this, i] {
            setCurrentThreadName(threadName(dests_[i].id));
            writerLoop(i);
        });
    }
}

FanoutWriter::~FanoutWriter()
{
    if (!finished_)
        finish();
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

void FanoutWriter::submit(char* address, qint64 length)
{
    Block* block = nullptr;
    for (const auto& b : pool_) {
        if (b->ptr == address) {
            block = b.get();
            break;
        }
    }
    if (!block)
        return;
    block->length = length;
    std::vector<QUuid> live;
    {
        std::lock_guard lock(stateLock_);
        for (const Destination& d : dests_) {
            if (!dead_.contains(d.id))
                live.push_back(d.id);
        }
    }
    if (live.empty()) {
        recycle(block);
        return;
    }
    {
        std::lock_guard lock(queueLock_);
        block->remaining = int(live.size());
        for (const QUuid& id : live)
            queues_[id].push_back(block);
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
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
        {
            std::lock_guard lock(poolLock_);
            free_.clear();
        }
        pool_.clear();
        owned_.clear();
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

void FanoutWriter::writerLoop(size_t index)
{
    const Destination dest = dests_[index];
    bool direct = dest.direct;
    for (;;) {
        Block* block = nullptr;
        {
            std::unique_lock lock(queueLock_);
            auto& queue = queues_[dest.id];
            queueWake_.wait(lock, [&] { return !queue.empty() || closed_; });
            if (queue.empty()) {
                const bool flush = flushOnClose_;
                lock.unlock();
                if (flush) {
                    const FileFlush::Outcome out = FileFlush::flushDescriptor(fs_, dest.fd);
                    std::lock_guard state(stateLock_);
                    flushed_[dest.id] = out;
                }
                return;
            }
            block = queue.front();
            queue.pop_front();
        }
        bool isDead;
        qint64 offset;
        {
            std::lock_guard lock(stateLock_);
            isDead = dead_.contains(dest.id);
            offset = written_[dest.id];
        }
        if (!isDead) {
            const auto failure = writeAll(fs_, dest.fd, block->ptr, block->length, offset, direct, [&](qint64 n) {
                std::lock_guard lock(stateLock_);
                written_[dest.id] += n;
            });
            std::lock_guard lock(stateLock_);
            direct_[dest.id] = direct;
            if (failure) {
                dead_.insert(dest.id);
                failures_.try_emplace(dest.id, *failure);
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
