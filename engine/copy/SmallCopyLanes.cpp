#include "copy/SmallCopyLanes.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "copy/FileSystem.h"
#include "copy/FlushPool.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <algorithm>
#include <thread>

namespace tolvane {

SmallCopyLanes::SmallCopyLanes(FileSystem& fs, std::shared_ptr<FileSystem> fsOwner, std::shared_ptr<DriveWatch> watch,
                               std::shared_ptr<FlushPool> flushPool, std::map<QUuid, DriveIdentity> driveIdentities,
                               int threadsPerDrive, const std::vector<QUuid>& drives)
    : s_(std::make_shared<Shared>(fs))
{
    s_->fsOwner = std::move(fsOwner);
    s_->watch = std::move(watch);
    s_->flushPool = std::move(flushPool);
    s_->driveIdentities = std::move(driveIdentities);
    s_->threadsPerDrive = std::max(1, threadsPerDrive);
    std::set<QUuid> known(drives.begin(), drives.end());
    for (const auto& [drive, identity] : s_->driveIdentities)
        known.insert(drive);
    std::lock_guard guard(s_->lock);
    for (const QUuid& drive : known)
        s_->seated[drive] = startLane(s_, drive);
}

std::shared_ptr<SmallCopyLanes::Lane> SmallCopyLanes::startLane(const std::shared_ptr<Shared>& s, const QUuid& drive)
{
    auto& slot = s->lanes[drive];
    if (!slot) {
        slot = std::make_shared<Lane>();
        for (int i = 0; i < s->threadsPerDrive; ++i) {
            std::thread([s, lane = slot, drive, i] {
                // "small." + 6 characters of the drive + the thread's number.
                setCurrentThreadName(QStringLiteral("small.") + uuidText(drive).left(6) + QString::number(i));
                loop(s, lane);
            }).detach();
        }
    }
    return slot;
}

std::shared_ptr<SmallCopyLanes::Lane> SmallCopyLanes::laneOf(const QUuid& drive)
{
    if (auto it = s_->seated.find(drive); it != s_->seated.end())
        return it->second;
    std::lock_guard guard(s_->lock);
    return startLane(s_, drive);
}

SmallCopyLanes::~SmallCopyLanes()
{
    // The threads leave on their own; one stuck in the kernel holds the
    // shared state (the flush pool and the file system with it) until it
    // comes back.
    s_->leaving = true;
    std::lock_guard guard(s_->lock);
    for (auto& [drive, lane] : s_->lanes) {
        // Taken so that a thread between its test and its wait is not missed.
        std::lock_guard laneGuard(lane->lock);
        lane->wake.notify_all();
    }
}

SmallCopyLanes::TicketPtr SmallCopyLanes::write(const CopyTarget& target, Bytes bytes,
                                                const std::optional<SourceAttributes>& attributes)
{
    std::vector<Request> one;
    one.push_back({target, std::move(bytes), attributes});
    return write(std::move(one)).front();
}

std::vector<SmallCopyLanes::TicketPtr> SmallCopyLanes::write(std::vector<Request> requests)
{
    std::vector<TicketPtr> tickets;
    tickets.reserve(requests.size());
    // The copies of each drive, in the order given.
    std::vector<std::pair<std::shared_ptr<Lane>, std::vector<Job>>> byLane;
    for (Request& r : requests) {
        auto ticket = std::make_shared<Ticket>();
        ticket->drive = r.target.dest.id;
        std::shared_ptr<Lane> lane = laneOf(r.target.dest.id);
        ticket->lane = lane;
        Job job{std::move(r.target), std::move(r.bytes), std::move(r.attributes), {}, ticket};
        ticket->copy = job.promise.get_future().share();
        auto it = std::find_if(byLane.begin(), byLane.end(), [&](const auto& l) { return l.first == lane; });
        if (it == byLane.end()) {
            byLane.emplace_back(lane, std::vector<Job>{});
            it = std::prev(byLane.end());
        }
        it->second.push_back(std::move(job));
        tickets.push_back(std::move(ticket));
    }
    for (auto& [lane, jobs] : byLane) {
        const size_t n = jobs.size();
        {
            std::lock_guard guard(lane->lock);
            for (Job& job : jobs)
                lane->jobs.push_back(std::move(job));
        }
        if (n >= size_t(s_->threadsPerDrive)) {
            lane->wake.notify_all();
        } else {
            for (size_t i = 0; i < n; ++i)
                lane->wake.notify_one();
        }
    }
    return tickets;
}

bool SmallCopyLanes::leave(const TicketPtr& ticket)
{
    std::unique_lock guard(ticket->lock);
    if (ticket->done)
        return false;
    if (ticket->left)
        return true;
    ticket->left = true;
    if (ticket->begun) {
        // Its thread cleans up once its calls come back.
        if (s_->watch)
            s_->watch->owe(ticket->drive);
        return true;
    }
    // Not begun: taken from its lane, bytes and all. A thread that took it
    // just now sees that it was left before it begins.
    std::optional<Job> dropped;
    if (auto lane = ticket->lane.lock()) {
        std::lock_guard laneGuard(lane->lock);
        for (auto it = lane->jobs.begin(); it != lane->jobs.end(); ++it) {
            if (it->ticket == ticket) {
                dropped = std::move(*it);
                lane->jobs.erase(it);
                break;
            }
        }
    }
    guard.unlock();
    if (dropped) {
        Copy out;
        out.leftBehind = true;
        dropped->promise.set_value(std::move(out));
    }
    return true;
}

void SmallCopyLanes::loop(const std::shared_ptr<Shared>& sp, const std::shared_ptr<Lane>& lanePtr)
{
    Shared& s = *sp;
    Lane& lane = *lanePtr;
    std::set<QString> madeFolders;
    for (;;) {
        std::optional<Job> job;
        {
            std::unique_lock guard(lane.lock);
            lane.wake.wait(guard, [&] { return !lane.jobs.empty() || s.leaving; });
            if (lane.jobs.empty())
                return;
            job.emplace(std::move(lane.jobs.front()));
            lane.jobs.pop_front();
        }
        Ticket& ticket = *job->ticket;
        {
            std::lock_guard guard(ticket.lock);
            if (ticket.left) {
                Copy out;
                out.leftBehind = true;
                job->promise.set_value(std::move(out));
                continue;
            }
            ticket.begun = true;
        }
        Copy out = run(s, madeFolders, *job);
        bool left;
        {
            std::lock_guard guard(ticket.lock);
            left = ticket.left;
            if (!left)
                ticket.done = true;
        }
        if (left) {
            // Let go of once handed to the flush pool: the copy goes once
            // its flush is back, so it never meets the copy made again.
            if (out.written) {
                out.written->flushed.wait();
                DriveWatch::Busy busy(s.watch.get(), job->target.dest.id);
                const auto there = s.fs.lstat(out.written->tempPath);
                if (there && ticket.identity && there->inode == ticket.identity->inode
                    && there->device == ticket.identity->device)
                    s.fs.unlink(out.written->tempPath);
            }
            if (s.watch)
                s.watch->repaid(job->target.dest.id);
            out.written.reset();
            out.leftBehind = true;
        }
        job->promise.set_value(std::move(out));
    }
}

void SmallCopyLanes::cleanUp(Shared& s, const QUuid& drive, int fd, const QString& temp)
{
    DriveWatch::Busy busy(s.watch.get(), drive);
    const auto mine = s.fs.statOf(fd);
    const auto there = s.fs.lstat(temp);
    if (mine && there && mine->inode == there->inode && mine->device == there->device)
        s.fs.unlink(temp);
    s.fs.close(fd);
}

SmallCopyLanes::Copy SmallCopyLanes::run(Shared& s, std::set<QString>& madeFolders, Job& job)
{
    Copy out;
    FileSystem& fs = s.fs;
    DriveWatch* watch = s.watch.get();
    const QUuid id = job.target.dest.id;
    // Asked before every step: nothing more goes to a drive given up on. The
    // calls here are this thread's alone; nobody waits for it.
    const auto gone = [&] { return watch && watch->givenUp(id); };
    // Let go of by the run while it was under way: nothing of it stays.
    const auto left = [&] { return job.ticket->left.load(); };
    const auto leaveNow = [&](const OpenedTarget& o) {
        cleanUp(s, id, o.fd, o.tempPath);
        out.leftBehind = true;
        return out;
    };
    if (gone() || left()) {
        out.leftBehind = true;
        return out;
    }
    std::expected<OpenedTarget, QString> opened = std::unexpected(QString());
    const QString folder = PathText::deletingLastComponent(job.target.finalPath);
    const bool folderMade = madeFolders.contains(folder);
    {
        DriveWatch::Busy busy(watch, id);
        opened = openTarget(fs, job.target, job.bytes.length, s.driveIdentities, &out.createdFolders, folderMade);
    }
    if (opened && !folderMade)
        madeFolders.insert(folder);
    if (!opened) {
        out.reason = opened.error();
        out.leftBehind = gone();
        return out;
    }
    // From here on a copy nobody waits for any more is removed again.
    const OpenedTarget& o = *opened;
    if (gone() || left())
        return leaveNow(o);
    bool direct = o.direct;
    std::optional<QString> failure;
    {
        DriveWatch::Busy busy(watch, id);
        failure = writeAll(fs, o.fd, job.bytes.data.get(), job.bytes.length, 0, direct, [&](qint64 n) {
            out.landed += n;
            if (watch)
                watch->progress(id);
        });
    }
    // The bytes are on their way; the card's copy of them is no longer needed.
    job.bytes = {};
    if (gone() || left())
        return leaveNow(o);
    if (failure) {
        DriveWatch::Busy busy(watch, id);
        fs.close(o.fd);
        fs.unlink(o.tempPath);
        out.reason = *failure;
        return out;
    }
    // Dated before the flush, so the flush makes the date durable too.
    if (job.attributes) {
        DriveWatch::Busy busy(watch, id);
        if (const int code = fs.setModificationTimeOf(o.fd, job.attributes->mtimeSec, job.attributes->mtimeNsec);
            code != 0) {
            TPLog::journal(QStringLiteral("date-stamp failed for ") + PathText::lastComponent(o.finalPath)
                           + QStringLiteral(": ") + qt_error_string(code));
        }
    }
    if (gone() || left())
        return leaveNow(o);
    // Known before the hand-off, so that a copy let go of after it is
    // removed only while its name still holds it.
    if (auto st = fs.statOf(o.fd))
        job.ticket->identity = *st;
    // Its write-back is started here, by the drive's own thread: handed to
    // the flush pool, a card of stills cost a job, a lock and a wake-up there
    // for every few copies, and kept the pool's threads from the flushes.
    {
        DriveWatch::Busy busy(watch, id);
        fs.startWriteBack(o.fd);
    }
    if (gone() || left())
        return leaveNow(o);
    // The drive's room in the pool may be held by flushes that do not come
    // back: a copy let go of meanwhile is not waited for.
    auto flushed = s.flushPool->flushAndClose(o.fd, id, left, true, o.drive);
    if (!flushed.valid())
        return leaveNow(o);
    out.written = WrittenCopy{o.dest, o.tempPath, o.finalPath, std::move(flushed)};
    return out;
}

} // namespace tolvane
