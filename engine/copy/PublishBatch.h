#pragma once

#include "copy/JobResult.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class DriveWatch;
class FileSystem;
class NameProver;

// Copies that were given their final names wait here until those names are
// safe to report. A rename reaches the drive only when the folder that holds
// it is flushed: a drive pulled before that comes back with the copy under
// its temporary name, or under no name at all. So a pair is reported only
// after its folder has been flushed (the first time, together with the
// folders above it up to the drive, since a folder the run made is itself a
// new name in its parent), and after the name the drive stored has been
// proven. A folder whose flush fails fails the pairs published in it, then
// and for the rest of the run: a flush that failed once proves nothing later.
//
// Pairs are settled in batches, so a card of stills costs one folder flush
// per batch, not one per file; where the drive's file system can be flushed
// whole (FileSystem::flushesWholeDrive), one flush of the drive covers every
// folder of the batch on it, and a failed one fails the drive's pairs in the
// same way. On drives that do not keep names as given,
// where proving a name takes a listing of its folder, a folder is listed
// again only once at least a quarter more names wait than its last listing
// held (and never for fewer than `names`), so the listing work grows with the
// number of files and not with its square. Every name is proven by settleAll.
//
// A batch that is due is flushed and proven on a thread of its own while
// the caller goes on (a folder flush is mostly the drive's latency); its
// pairs are delivered by the next call that finds it done, and settleAll
// waits for every one. Only settleAll ever waits for a batch under way: a
// batch due meanwhile waits for the next call. A run keeps one batch per
// drive, so a drive that stops answering holds only its own pairs.
//
// Thread-safe: pairs come from the verify queues and from the run's own
// thread. Each pair is delivered exactly once, on a thread that calls in;
// one settle runs at a time.
class PublishBatch {
public:
    struct Pair {
        EngineFileResult result; // as the publish left it: verified, or flagged by a later check
        QString finalPath;
        QString driveRoot;    // the destination's volume; empty: only the file's own folder is flushed
        bool renamed = false; // the publish gave the name; false: an identical file already had it
        qint64 bytes = 0;
        QUuid drive; // the destination, for the run's drives left behind
        std::function<void(EngineFileResult)> deliver;
    };
    // Words for a drive the run left behind (dropped as not responding, or
    // abandoned by a stop); nothing when the drive is still in the run.
    using LeftBehind = std::function<std::optional<QString>(const QUuid&)>;
    struct Limits {
        size_t pairs = 256;                 // pairs held that call for a settle
        qint64 bytes = 268435456;           // or bytes held (one large clip is settled at once)
        std::chrono::milliseconds age{500}; // or the oldest pair held this long
        size_t names = 64;                  // the fewest names one listing of a folder proves
    };

    PublishBatch(FileSystem& fs, NameProver& names, Limits limits);
    PublishBatch(FileSystem& fs, NameProver& names) : PublishBatch(fs, names, Limits{}) {}
    ~PublishBatch(); // settles whatever is still held
    PublishBatch(const PublishBatch&) = delete;
    PublishBatch& operator=(const PublishBatch&) = delete;

    // A drive left behind is never asked to flush a folder or list one: that
    // could hang the settle. Its pairs are flagged with the words given.
    void skipLeftBehind(LeftBehind leftBehind);
    // Every flush and listing of this batch is announced to `watch` as the
    // destination `drive`'s.
    void watchWith(std::shared_ptr<DriveWatch> watch, const QUuid& drive);

    // Takes a published pair; settles the pairs held when that is due.
    void add(Pair pair);
    // Settles the pairs held when the oldest has waited long enough.
    void settleIfDue();
    // Flushes, proves and delivers every pair held, now.
    void settleAll();
    // A batch is being flushed and proven on its own thread.
    bool underWay();

private:
    using Clock = std::chrono::steady_clock;

    bool dueLocked() const;
    void settle(bool everything);
    // Flushes and proves what `taken` and the pairs still unproven need;
    // the pairs that are ready to be reported. Under settleLock_.
    std::vector<Pair> work(std::vector<Pair> taken, bool everything);
    // Delivers the batch under way when it is done, or (`wait`) once it is.
    void collect(bool wait);
    // Flushes the folder unless its flush failed before; false when it is
    // not known to be on the drive.
    bool flushFolder(const QString& folder);
    // The folder's new names are on the drive (and, the first time, the
    // folder's own entry up to the drive root).
    bool makeDurable(const QString& folder, const QString& root);
    // Which folders' new names are on the drive: folder -> its root.
    std::map<QString, bool> flushFolders(const std::map<QString, QString>& folders);

    FileSystem& fs_;
    NameProver& names_;
    const Limits limits_;
    LeftBehind leftBehind_;
    std::shared_ptr<DriveWatch> watch_;
    QUuid drive_;

    std::mutex lock_; // the pairs held
    std::vector<Pair> unflushed_;
    qint64 unflushedBytes_ = 0;
    std::optional<Clock::time_point> oldest_;

    std::mutex settleLock_; // one settle at a time; guards what follows
    std::vector<Pair> unproven_; // flushed, waiting for their folder's listing
    std::set<QString> failedFolders_;
    std::set<quint64> failedDrives_;
    std::set<QString> rootedFolders_; // flushed together with every folder above them

    std::mutex flightLock_; // the batch under way
    std::future<std::vector<Pair>> inFlight_;
};

} // namespace tolvane
