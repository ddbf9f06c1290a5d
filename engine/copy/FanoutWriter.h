#pragma once

#include "copy/FileFlush.h"

#include <QString>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace tolvane {

class AlignedBuffer;
class FileSystem;

// Writes one byte stream to several open files at once: one thread per
// destination, fed from a small pool of aligned blocks, so the reader runs at
// most a pool ahead of the slowest live destination. A destination whose write
// fails turns dead with its reason; the others go on. One writer serves one
// copy pass: created before the first read, finished after the last.
//
// The three locks (pool, queues, state) are never held together.
class FanoutWriter {
public:
    struct Destination {
        QUuid id;
        int fd = -1;        // opened, flushed and closed by the caller
        bool direct = false; // the descriptor has O_DIRECT
    };

    // blockCount below 2 becomes 2. With `sharedPool`, its buffers are used as
    // the blocks (the run keeps them for every pass) and never freed here.
    FanoutWriter(FileSystem& fs, std::vector<Destination> dests, qint64 blockSize, int blockCount,
                 const std::vector<AlignedBuffer*>* sharedPool = nullptr);
    ~FanoutWriter();
    FanoutWriter(const FanoutWriter&) = delete;
    FanoutWriter& operator=(const FanoutWriter&) = delete;

    // A free block to fill; waits until one is free.
    char* acquire();
    // Hands the filled block to every live destination. An address that is
    // not one of the pool's blocks is ignored.
    void submit(char* address, qint64 length);
    // Every destination dead with this reason (an earlier reason stays).
    void failAll(const QString& reason);
    // True when every one of the ids is dead; true for none.
    bool allDead(const std::vector<QUuid>& ids) const;
    // Closes the queues, waits for every writer to write (or skip) what it was
    // given and leave, and returns the first failure of each dead destination.
    // With `flush`, each writer thread flushes its own descriptor (dead ones
    // too) before it leaves, so the drives flush in parallel; see flushOutcome.
    std::map<QUuid, QString> finish(bool flush = false);
    // The flush made by finish(true); none when no flush was asked for.
    std::optional<FileFlush::Outcome> flushOutcome(const QUuid& id) const;
    qint64 written(const QUuid& id) const;
    // Whether the destination's descriptor still has O_DIRECT (a tail written
    // through the cache turns it off).
    bool stillDirect(const QUuid& id) const;

    int blockCount() const { return int(pool_.size()); }
    // "fanout." + the first 8 characters of the id's upper-case text: Linux
    // thread names hold 15 characters.
    static QString threadName(const QUuid& id);

private:
    struct Block {
        char* ptr = nullptr;
        qint64 length = 0;
        int remaining = 0;
    };

    void writerLoop(size_t index);
    void recycle(Block* block);

    FileSystem& fs_;
    const qint64 blockSize_;
    std::vector<Destination> dests_;
    std::vector<std::unique_ptr<AlignedBuffer>> owned_;
    std::vector<std::unique_ptr<Block>> pool_;

    std::mutex poolLock_;
    std::condition_variable poolWake_;
    std::vector<Block*> free_;

    std::mutex queueLock_;
    std::condition_variable queueWake_;
    std::map<QUuid, std::deque<Block*>> queues_;
    bool closed_ = false;

    mutable std::mutex stateLock_;
    std::map<QUuid, QString> failures_;
    std::set<QUuid> dead_;
    std::map<QUuid, qint64> written_;
    std::map<QUuid, bool> direct_;
    std::map<QUuid, FileFlush::Outcome> flushed_;
    bool flushOnClose_ = false; // written under queueLock_ before closed_

    std::vector<std::thread> threads_;
    bool finished_ = false;
};

} // namespace tolvane
