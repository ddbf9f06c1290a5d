#pragma once

#include "copy/DeviceIO.h"
#include "copy/FileFlush.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace tolvane {

class DriveWatch;
class FileSystem;

// Writes one byte stream to several open files at once: one thread per
// destination, fed from a small pool of aligned blocks, so the reader runs at
// most a pool ahead of the slowest live destination. A destination whose write
// fails turns dead with its reason; the others go on.
//
// A writer serves one copy pass at a time (begin ... finish). Its threads and
// blocks outlive the pass: a run keeps one writer for all its passes, so a card
// of 20,000 stills starts one thread per destination, not one per file and
// destination. The threads leave when the writer is destroyed.
//
// A destination whose write or flush does not come back (a hung drive) is
// left behind once the run's DriveWatch gives up on it: the reader and
// finish() stop waiting for it, and its thread, if it ever returns, removes
// the copy's temporary, closes the descriptor and leaves. No thread is ever
// joined.
//
// Long before that, a lane that holds up the pass while its drive lags (see
// DriveWatch::lagging) and another lane of the pass goes on is left behind
// for this pass alone (laggedBehind()): the reader goes on feeding the
// others, and the copy on that drive is the caller's to make again later.
// A drive that is only slow answers every block and is waited for as before.
//
// The three locks (pool, queues, state) are never held together; the watch's
// own lock may be taken inside one of them, never the other way round.
class FanoutWriter {
public:
    struct Destination {
        QUuid id;
        int fd = -1;        // opened, flushed and closed by the caller
        bool direct = false; // the descriptor has O_DIRECT
        // The copy's temporary: a lane left behind removes it once its call
        // comes back, unless the name no longer holds that file.
        QString temp = {};
    };

    // blockCount below 2 becomes 2. With `sharedPool`, its buffers are used as
    // the blocks (the run keeps them for every pass) and never freed here.
    // No pass is open until begin().
    FanoutWriter(FileSystem& fs, qint64 blockSize, int blockCount,
                 const std::vector<AlignedBuffer*>* sharedPool = nullptr);
    // A writer whose first pass is already begun with `dests`.
    FanoutWriter(FileSystem& fs, std::vector<Destination> dests, qint64 blockSize, int blockCount,
                 const std::vector<AlignedBuffer*>* sharedPool = nullptr);
    // Finishes an open pass, then lets the threads go. Never waits for a
    // thread: one stuck in the kernel keeps what it uses alive by itself.
    ~FanoutWriter();

    // Lanes announce every write and flush to `watch`; acquire() and finish()
    // stop waiting for a lane whose drive the watch gives up on, and leave it
    // behind (see abandoned()). acquire() also gives up, answering none, when
    // `stop` holds. `fsOwner` keeps the file system alive for a thread that
    // comes back from the kernel after the writer is gone.
    void watchWith(std::shared_ptr<DriveWatch> watch, std::function<bool()> stop,
                   std::shared_ptr<FileSystem> fsOwner = nullptr);

    // Opens a pass over these destinations (ids unique). A destination met for
    // the first time gets its thread; the others keep theirs. Every count,
    // failure and flush of the last pass is forgotten.
    void begin(std::vector<Destination> dests);
    FanoutWriter(const FanoutWriter&) = delete;
    FanoutWriter& operator=(const FanoutWriter&) = delete;

    // A free block to fill; waits until one is free. None when the stop test
    // of watchWith() holds while it waits.
    char* acquire();
    // Hands the filled block to every live destination. An address that is
    // not one of the pool's blocks is ignored.
    void submit(char* address, qint64 length);
    // As submit, but the block stays out of the pool until release() as well:
    // the caller goes on reading it (to hash it) while the drives write it.
    void submitHeld(char* address, qint64 length);
    void release(char* address);
    // Every destination dead with this reason (an earlier reason stays).
    void failAll(const QString& reason);
    // True when every one of the ids is dead; true for none.
    bool allDead(const std::vector<QUuid>& ids) const;
    // Ends the pass: waits for every writer of the pass to write (or skip)
    // what it was given, and returns the first failure of each dead
    // destination. With `flush`, each writer thread flushes its own descriptor
    // (dead ones too) when its queue is empty, so the drives flush in
    // parallel; see flushOutcome. Called again without a new begin(), it only
    // returns the failures.
    std::map<QUuid, QString> finish(bool flush = false);
    // The flush made by finish(true); none when no flush was asked for.
    std::optional<FileFlush::Outcome> flushOutcome(const QUuid& id) const;
    qint64 written(const QUuid& id) const;
    // Whether the destination's descriptor still has O_DIRECT (a tail written
    // through the cache turns it off).
    bool stillDirect(const QUuid& id) const;
    // The destination's thread was left behind in a write or flush that did
    // not come back: the descriptor now belongs to that thread, which closes
    // it if the call ever returns. The caller must not touch the descriptor,
    // nor anything else on that drive it could hang on.
    bool abandoned(const QUuid& id) const;
    // Of those, a lane left behind only because its drive lagged while the
    // others went on: nothing failed, the copy is simply not made in this pass.
    bool laggedBehind(const QUuid& id) const;

    int blockCount() const;
    // Pool sizes: enough for small files, and for a run of large ones, where
    // blocks read ahead carry the writers through stalls of the card's reads.
    static constexpr int shallowPoolBlocks = 4;
    static constexpr int deepPoolBlocks = 16;
    // "fanout." + the first 8 characters of the id's upper-case text: Linux
    // thread names hold 15 characters.
    static QString threadName(const QUuid& id);

private:
    struct Block {
        char* ptr = nullptr;
        qint64 length = 0;
        int remaining = 0;
    };

    // One destination's thread and what it is given in the current pass.
    // Guarded by queueLock (`leftBehind` is also read by its thread alone).
    struct Lane {
        QUuid id;
        int fd = -1;
        bool direct = false;
        QString temp;
        bool inPass = false;
        quint64 donePass = 0;    // the last pass whose queue it emptied
        Block* current = nullptr; // the block it is writing now
        bool flushing = false;
        std::atomic<bool> leftBehind{false};
        std::deque<Block*> queue;
    };

    // Everything the threads touch. Each thread holds it, so a thread that
    // comes back from a hung drive after the writer is gone finds it intact.
    struct Shared {
        explicit Shared(FileSystem& f) : fs(f) {}
        FileSystem& fs;
        std::shared_ptr<FileSystem> fsOwner;
        std::shared_ptr<DriveWatch> watch; // set before the first pass
        std::function<bool()> stop;

        std::vector<std::unique_ptr<AlignedBuffer>> owned;
        std::vector<std::unique_ptr<Block>> pool;

        std::mutex poolLock;
        std::condition_variable poolWake;
        std::vector<Block*> free;

        std::mutex queueLock;
        std::condition_variable queueWake;
        std::condition_variable passDone;
        std::map<QUuid, std::unique_ptr<Lane>> lanes;
        std::vector<std::unique_ptr<Lane>> leftBehind; // lanes whose threads were abandoned
        quint64 pass = 0;     // the current (or last) pass
        bool closed = true;   // the current pass takes no more blocks
        bool leaving = false; // the threads are to leave
        bool flushOnClose = false;

        mutable std::mutex stateLock;
        std::map<QUuid, QString> failures;
        std::set<QUuid> dead;
        std::set<QUuid> abandoned;
        std::set<QUuid> lagged;
        std::map<QUuid, qint64> written;
        std::map<QUuid, bool> direct;
        std::map<QUuid, FileFlush::Outcome> flushed;
    };

    Block* blockAt(char* address) const;
    void hand(Block* block, qint64 length, int holds);
    static void writerLoop(const std::shared_ptr<Shared>& s, Lane* lane);
    static void recycle(Shared& s, Block* block);
    // Leaves the lanes of the current pass that the watch gave up on behind.
    // Called with queueLock held (it is released and taken again).
    bool leaveGivenUp(std::unique_lock<std::mutex>& queueLock);
    // Leaves the lanes of the current pass whose drives lag behind, as long as
    // another lane of the pass goes on. Called with queueLock held (it is
    // released and taken again).
    bool leaveLagging(std::unique_lock<std::mutex>& queueLock);
    void abandon(Lane* lane, std::unique_lock<std::mutex>& queueLock, bool lagged = false);
    // A lane's thread back from a call after the lane was left behind: the
    // copy's temporary goes (if the name still holds it) and the descriptor
    // is closed. Called with queueLock held; returns with it released.
    static void leave(Shared& s, Lane* lane, int fd, std::unique_lock<std::mutex>& queueLock);

    std::shared_ptr<Shared> s_;
    const qint64 blockSize_;
    std::vector<Destination> dests_; // of the current pass; changed only by the caller's thread
    bool finished_ = true; // no pass open
};

} // namespace tolvane
