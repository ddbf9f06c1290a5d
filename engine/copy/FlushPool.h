#pragma once

#include "copy/FileFlush.h"
#include "foundation/DriveIdentity.h"

#include <QString>
#include <QUuid>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane {

class DriveWatch;
class FileSystem;

// Flushes written copies behind the copy: a card of small stills would
// otherwise wait for one flush per copy before reading the next file. Each
// copy's flush outcome is a future its verification waits for: no copy is
// read back, let alone called verified, before a flush that covered it has
// succeeded.
//
// On drives whose file system can be flushed whole (FileSystem::
// flushesWholeDrive), copies are flushed together: their write-back is
// started a few copies at a time as they are handed in, and the copies of a
// drive gather until there are `batch` of them (or the first has waited
// `gatherFor`, or room is needed); then one drive flush covers every copy
// whose write-back it waited for. A copy counts as flushed only when its own
// write-back reported no error and the drive flush that followed succeeded;
// a failed drive flush fails every copy it was to cover. Elsewhere several
// copies are flushed at once, each with its own flush.
//
// A flush that a hung drive keeps in the kernel keeps its thread; once the
// watch gives up on that drive the pool stops counting its copies, starts
// another thread in its place and never waits for it again. Nothing more is
// asked of a drive given up on: its copies fail and their descriptors are
// closed aside. Until then one drive holds at most half the room and three
// quarters of the threads, so the flushes of the other drives never queue
// behind a drive that stopped answering.
class FlushPool {
public:
    // `maxInFlight`: copies handed in and not yet flushed and closed (each
    // holds its descriptor open until then).
    FlushPool(FileSystem& fs, int threads, int maxInFlight, int batch = 64,
              std::chrono::milliseconds gatherFor = std::chrono::milliseconds(200));
    // Waits for every flush handed in, but for those on a drive given up on.
    // Never joins a thread.
    ~FlushPool();
    FlushPool(const FlushPool&) = delete;
    FlushPool& operator=(const FlushPool&) = delete;

    // Flushes announce themselves to `watch`, and waits stop for a drive it
    // gives up on. `fsOwner` keeps the file system alive for a flush that
    // comes back from the kernel after the pool is gone.
    void watchWith(std::shared_ptr<DriveWatch> watch, std::shared_ptr<FileSystem> fsOwner = nullptr);

    // Flushes the descriptor, drops the copy from the page cache and closes
    // it. Waits while too many flushes are in flight. A copy for a drive
    // already given up on is not flushed (its outcome is a failed flush) and
    // its descriptor is closed aside.
    // With `giveUp`, a wait for room ends once it holds: the copy is not
    // taken (the future is not valid) and the descriptor stays the caller's.
    // `writeBackStarted`: the caller started the copy's write-back itself
    // (FileSystem::startWriteBack); the pool still waits for all of it.
    // `fileSystem`: the file system of the descriptor, as the caller just
    // looked at it; none: the pool looks.
    std::shared_future<FileFlush::Outcome> flushAndClose(int fd, const QUuid& drive = {},
                                                         const std::function<bool()>& giveUp = {},
                                                         bool writeBackStarted = false,
                                                         const std::optional<DriveIdentity>& fileSystem = std::nullopt);
    // Flushes what is gathering now, for someone waiting on one of its copies.
    void expedite();
    // Waits until every flush handed in so far is done or left behind; with
    // `passOver`, but for those of the drives it names.
    void drain(const std::function<bool(const QUuid&)>& passOver = {});
    // A copy given up on before its flush: on a thread of its own, its
    // temporary is removed (if the name still holds that file) and the
    // descriptor closed. The watch counts it owed until then.
    void closeAside(int fd, const QUuid& drive, const QString& temp);
    // Lets go of the flushes stuck on drives the watch gives up on, each
    // thread replaced by a fresh one. The pool's own waits do this; a caller
    // that waits for a flush's outcome does it too, so its flush is never
    // queued for good behind threads a hung drive keeps.
    void leaveStuck();

private:
    using Clock = std::chrono::steady_clock;
    struct Copy {
        int fd = -1;
        QUuid drive;
        std::promise<FileFlush::Outcome> promise;
        enum class WriteBack { waiting, starting, settled } writeBack = WriteBack::waiting;
        bool done = false; // its outcome is given
    };
    using CopyPtr = std::shared_ptr<Copy>;
    struct Gathering {
        std::vector<CopyPtr> gathering; // waiting for the next drive flush
        std::vector<CopyPtr> unstarted; // their write-back not yet asked for
        Clock::time_point since;        // when the first of them came
    };
    struct Job {
        enum class Kind { single, startWriteBack, batch } kind = Kind::single;
        std::vector<CopyPtr> copies;
        QUuid drive;
    };
    struct Running {
        QUuid drive;
        int holds = 0; // copies of the job still counted in flight
    };
    struct Shared {
        Shared(FileSystem& f, int max, int threads, size_t b, std::chrono::milliseconds g)
            : fs(f),
              maxInFlight(max),
              maxPerDrive(std::max(1, max / 2)),
              threadsPerDrive(std::max(1, threads - threads / 4)),
              batch(b),
              gatherFor(g)
        {
        }
        FileSystem& fs;
        std::shared_ptr<FileSystem> fsOwner;
        std::shared_ptr<DriveWatch> watch;
        const int maxInFlight;
        const int maxPerDrive;     // copies of one drive in flight
        const int threadsPerDrive; // jobs of one drive under way
        const size_t batch;
        const std::chrono::milliseconds gatherFor;
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable room;
        std::condition_variable writeBackDone;
        std::deque<Job> jobs;
        // Copies gathering, by the file system they live on and destination.
        std::map<std::pair<quint64, QUuid>, Gathering> drives;
        quint64 nextSerial = 0;
        int inFlight = 0;                 // copies handed in, neither done nor left behind
        std::map<QUuid, int> inFlightOf;  // the same, by drive
        std::map<quint64, Running> running; // jobs under way, by serial
        std::map<QUuid, int> runningOf;   // jobs under way, by drive
        std::set<quint64> leftBehind;     // jobs stuck on a drive given up on
        int threadsStarted = 0;
        bool stopping = false;
        // Whether each file system met so far can be flushed whole, by mount
        // and device: a mount keeps its kind of file system while it lasts,
        // and asking the kernel for every copy of a card of stills cost a
        // call each.
        std::mutex kindsLock;
        std::map<std::pair<quint64, quint64>, bool> wholeDriveKinds;
    };
    using SharedPtr = std::shared_ptr<Shared>;

    static void startThread(const SharedPtr& s);
    static void loop(const SharedPtr& s);
    static void dispatchLocked(Shared& s, Gathering& d, const QUuid& drive);
    static void dispatchAllLocked(Shared& s);
    // Dispatches the gatherings that waited long enough; returns when the
    // next one will have.
    static std::optional<Clock::time_point> dispatchDueLocked(Shared& s);
    static void leaveStuckLocked(const SharedPtr& s);
    // Waits on `s.room` for `done`, dispatching what gathers and giving up on
    // stuck flushes as the watch says.
    // With `giveUp`: false once it holds, the wait unfinished.
    static bool waitRoom(const SharedPtr& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                         const std::function<bool()>& giveUp = {});
    static void countIn(Shared& s, const QUuid& drive, int n); // under the lock
    // The first job whose drive may take another thread; none: jobs.end().
    static std::deque<Job>::iterator nextJobLocked(Shared& s);
    static void runSingle(const SharedPtr& s, quint64 serial, DriveWatch* watch, const CopyPtr& copy);
    static void runStartWriteBack(const SharedPtr& s, DriveWatch* watch, const std::vector<CopyPtr>& copies);
    static void runBatch(const SharedPtr& s, quint64 serial, DriveWatch* watch, const QUuid& drive,
                         const std::vector<CopyPtr>& copies);
    // Drops the copy from the page cache when it is flushed, closes it, and
    // gives it its outcome and its room back.
    static void settle(const SharedPtr& s, quint64 serial, DriveWatch* watch, const CopyPtr& copy,
                       FileFlush::Outcome out);
    static void release(const SharedPtr& s, quint64 serial, const CopyPtr& copy, FileFlush::Outcome out);
    // The same for every copy of a batch, each with its outcome, under one
    // hold of the lock and with one wake-up of those waiting for room.
    static void releaseAll(const SharedPtr& s, quint64 serial, const std::vector<CopyPtr>& copies,
                           const std::vector<FileFlush::Outcome>& outcomes);
    // Drops a flushed copy from the page cache and closes it: its outcome,
    // failed when the close reports an error.
    static FileFlush::Outcome close(DriveWatch* watch, Shared& s, const Copy& copy, FileFlush::Outcome out);
    // A copy nothing more is asked for: failed, its descriptor closed aside.
    static void abandon(const SharedPtr& s, quint64 serial, const CopyPtr& copy);

    SharedPtr s_;
};

} // namespace tolvane
