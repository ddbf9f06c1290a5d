#pragma once

#include "copy/CopyPass.h"
#include "copy/DeviceIO.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <deque>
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
class FlushPool;

// Writes the copies of small files behind the copy thread. A card of stills
// costs little per byte and much per file: making the temporary, writing it,
// dating it and handing it to the flush pool, once per file and destination.
// The copy thread reads and hashes a small file and hands its bytes here;
// a few threads of each destination write its copies while the copy thread
// goes on to the next files, so several copies of one destination are
// created at once.
//
// Each copy comes back as a WrittenCopy whose flush is under way in the
// flush pool (nothing is read back before that flush succeeded), or as the
// words of what went wrong. Every call on a drive is announced to the watch;
// a destination's threads are its own, so a drive that stops answering keeps
// only them, and whoever waits for a copy waits in slices and walks away
// from a drive the watch gives up on. Nothing more is asked of such a drive.
// A copy can also be let go of (leave()) while its drive merely lags: one not
// begun is dropped with its bytes, one under way is cleaned up by its own
// thread once its calls come back, so the copy can be made again later.
// No thread is ever joined.
class SmallCopyLanes {
    struct Lane;

public:
    struct Copy {
        std::optional<WrittenCopy> written;
        QString reason;        // not written: why
        bool leftBehind = false; // not written: the drive was given up on
        qint64 landed = 0;     // bytes that reached the temporary file
        std::vector<QString> createdFolders;
    };
    struct Bytes {
        std::shared_ptr<char[]> data;
        qint64 length = 0;
    };

    // `drives`: the destinations whose lanes are made now (with those of
    // `driveIdentities`); a lane for any other is made when first asked.
    SmallCopyLanes(FileSystem& fs, std::shared_ptr<FileSystem> fsOwner, std::shared_ptr<DriveWatch> watch,
                   std::shared_ptr<FlushPool> flushPool, std::map<QUuid, DriveIdentity> driveIdentities,
                   int threadsPerDrive, const std::vector<QUuid>& drives = {});
    // Lets the threads go once their queues are empty.
    ~SmallCopyLanes();
    SmallCopyLanes(const SmallCopyLanes&) = delete;
    SmallCopyLanes& operator=(const SmallCopyLanes&) = delete;

    // One copy handed to a drive's lane.
    class Ticket {
    public:
        std::shared_future<Copy> copy;

    private:
        friend class SmallCopyLanes;
        std::mutex lock;
        bool begun = false; // a thread took it
        bool done = false;  // its outcome is given
        std::atomic<bool> left = false;
        QUuid drive;
        std::weak_ptr<Lane> lane;
        std::optional<FileStat> identity; // of the copy handed to the flush pool
    };
    using TicketPtr = std::shared_ptr<Ticket>;

    TicketPtr write(const CopyTarget& target, Bytes bytes, const std::optional<SourceAttributes>& attributes);
    // Several copies at once, a ticket for each in their order. Each drive
    // takes its copies under one hold of its lock and wakes no more of its
    // threads than it has copies: a card of stills handed over a copy at a
    // time cost a lock and a wake-up for every copy and drive.
    struct Request {
        CopyTarget target;
        Bytes bytes;
        std::optional<SourceAttributes> attributes;
    };
    std::vector<TicketPtr> write(std::vector<Request> requests);
    // Lets go of the copy: nothing of it is waited for or reported any more,
    // and nothing of it stays on the drive once its thread is back (the watch
    // counts that clean-up owed until then). False when its outcome is given
    // already: that outcome stands.
    bool leave(const TicketPtr& ticket);

    // Files of this size or more are copied by the copy pass itself.
    static constexpr qint64 largest = engineBlockSize;

private:
    struct Job {
        CopyTarget target;
        Bytes bytes;
        std::optional<SourceAttributes> attributes;
        std::promise<Copy> promise;
        TicketPtr ticket;
    };
    // Each drive's lane keeps its own lock: its threads, the card readers
    // handing it copies and the other drives' threads never wait for each
    // other, and on a virtual machine every such wait is a costly call into
    // the kernel.
    struct Lane {
        std::mutex lock;
        std::deque<Job> jobs;
        std::condition_variable wake; // one of the drive's threads is woken per copy
    };
    struct Shared {
        Shared(FileSystem& f) : fs(f) {}
        FileSystem& fs;
        std::shared_ptr<FileSystem> fsOwner;
        std::shared_ptr<DriveWatch> watch;
        std::shared_ptr<FlushPool> flushPool;
        std::map<QUuid, DriveIdentity> driveIdentities;
        int threadsPerDrive = 1;
        // The lanes of the drives known at the start, made then and never
        // changed: the card readers find them without a lock, so a reader
        // the scheduler preempts holds none the others need.
        std::map<QUuid, std::shared_ptr<Lane>> seated;
        std::mutex lock; // guards `lanes` (not what a lane holds)
        std::map<QUuid, std::shared_ptr<Lane>> lanes; // never erased: each drive's threads keep theirs
        std::atomic<bool> leaving = false;
    };

    static void loop(const std::shared_ptr<Shared>& s, const std::shared_ptr<Lane>& lane);
    // A drive's lane with its threads started (under `lock`).
    static std::shared_ptr<Lane> startLane(const std::shared_ptr<Shared>& s, const QUuid& drive);
    std::shared_ptr<Lane> laneOf(const QUuid& drive);
    // `madeFolders`: the folders this thread made (or found) below the
    // drive's own folder this run. A card of stills fills a few folders, and
    // making them again for every copy costs a call into the kernel per
    // folder level; each thread keeps its own, so no copy waits for a lock.
    static Copy run(Shared& s, std::set<QString>& madeFolders, Job& job);
    // The copy was let go of while under way: its temporary goes (while the
    // name still holds that file) and its descriptor is closed.
    static void cleanUp(Shared& s, const QUuid& drive, int fd, const QString& temp);

    std::shared_ptr<Shared> s_;
};

} // namespace tolvane
