#pragma once

#include "copy/FileFlush.h"

#include <QString>
#include <QUuid>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tolvane {

class DriveWatch;
class FileSystem;

// Flushes written copies behind the copy: a card of small stills would
// otherwise wait for one journal commit per copy before reading the next file.
// Several flushes run at once, so the file system commits them together. Each
// copy's flush outcome is a future its verification waits for: no copy is read
// back, let alone called verified, before its flush has succeeded.
//
// A flush that a hung drive keeps in the kernel keeps its thread; once the
// watch gives up on that drive the pool stops counting it, starts another
// thread in its place and never waits for it again.
class FlushPool {
public:
    FlushPool(FileSystem& fs, int threads, int maxInFlight);
    // Waits for every flush handed in, but for those on a drive given up on.
    // Never joins a thread.
    ~FlushPool();
    FlushPool(const FlushPool&) = delete;
    FlushPool& operator=(const FlushPool&) = delete;

    // Flushes announce themselves to `watch`, and waits stop for a drive it
    // gives up on. `fsOwner` keeps the file system alive for a flush that
    // comes back from the kernel after the pool is gone.
    void watchWith(std::shared_ptr<DriveWatch> watch, std::shared_ptr<FileSystem> fsOwner = nullptr);

    // Flushes the descriptor (the full-flush rule), drops the copy from the
    // page cache and closes it. Waits while too many flushes are in flight.
    // A copy for a drive already given up on is not flushed (its outcome is a
    // failed flush) and its descriptor is closed aside.
    std::shared_future<FileFlush::Outcome> flushAndClose(int fd, const QUuid& drive = {});
    // Waits until every flush handed in so far is done or left behind.
    void drain();
    // Lets go of the flushes stuck on drives the watch gives up on, each
    // thread replaced by a fresh one. The pool's own waits do this; a caller
    // that waits for a flush's outcome does it too, so its flush is never
    // queued for good behind threads a hung drive keeps.
    void leaveStuck();

private:
    struct Task {
        quint64 serial = 0;
        int fd = -1;
        QUuid drive;
        std::promise<FileFlush::Outcome> promise;
    };
    struct Shared {
        explicit Shared(FileSystem& f, int max) : fs(f), maxInFlight(max) {}
        FileSystem& fs;
        std::shared_ptr<FileSystem> fsOwner;
        std::shared_ptr<DriveWatch> watch;
        const int maxInFlight;
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable room;
        std::deque<Task> tasks;
        quint64 nextSerial = 0;
        int inFlight = 0;                 // handed in, neither done nor left behind
        std::map<quint64, QUuid> running; // flushes under way, by task
        std::set<quint64> leftBehind;     // flushes stuck on a drive given up on
        bool stopping = false;
    };

    static void startThread(const std::shared_ptr<Shared>& s, int number);
    static void loop(const std::shared_ptr<Shared>& s);
    // Waits on `s.room` for `done`; gives up on stuck flushes as the watch says.
    static void leaveStuckLocked(const std::shared_ptr<Shared>& s);
    static void waitRoom(const std::shared_ptr<Shared>& s, std::unique_lock<std::mutex>& lock,
                         const std::function<bool()>& done);

    std::shared_ptr<Shared> s_;
};

} // namespace tolvane
