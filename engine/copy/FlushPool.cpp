#include "copy/FlushPool.h"

#include "copy/DriveWatch.h"
#include "copy/FileSystem.h"
#include "foundation/SerialQueue.h"

#include <sys/resource.h>

namespace tolvane {

namespace {

// Copies whose write-back one job starts.
constexpr size_t writeBackGroup = 8;

// Every copy in flight holds a descriptor: leave most of the process's
// allowance to everything else.
int descriptorsToSpare(int wanted)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return wanted;
    return int(std::min<rlim_t>(rlim_t(wanted), std::max<rlim_t>(16, limit.rlim_cur / 4)));
}

} // namespace

FlushPool::FlushPool(FileSystem& fs, int threads, int maxInFlight, int batch, std::chrono::milliseconds gatherFor)
    : s_(std::make_shared<Shared>(fs, descriptorsToSpare(std::max(1, maxInFlight)), std::max(1, threads),
                                  size_t(std::max(1, batch)), gatherFor))
{
    std::lock_guard guard(s_->lock);
    for (int i = 0; i < std::max(1, threads); ++i)
        startThread(s_);
}

FlushPool::~FlushPool()
{
    drain();
    {
        std::lock_guard guard(s_->lock);
        s_->stopping = true;
    }
    // The threads leave on their own; one stuck in the kernel holds the
    // shared state until it comes back.
    s_->wake.notify_all();
}

void FlushPool::watchWith(std::shared_ptr<DriveWatch> watch, std::shared_ptr<FileSystem> fsOwner)
{
    std::lock_guard guard(s_->lock);
    s_->watch = std::move(watch);
    s_->fsOwner = std::move(fsOwner);
}

void FlushPool::startThread(const SharedPtr& s)
{
    const int number = s->threadsStarted++;
    std::thread([s, number] {
        setCurrentThreadName(QStringLiteral("flush.") + QString::number(number));
        loop(s);
    }).detach();
}

bool FlushPool::waitRoom(const SharedPtr& s, std::unique_lock<std::mutex>& lock, const std::function<bool()>& done,
                         const std::function<bool()>& giveUp)
{
    while (!done()) {
        if (giveUp && giveUp())
            return false;
        // Copies gathering for a drive flush hold room: flush them now.
        dispatchAllLocked(*s);
        s->wake.notify_all();
        if (!s->watch && !giveUp) {
            s->room.wait(lock);
        } else {
            s->room.wait_for(lock, DriveWatch::slice);
            if (s->watch)
                leaveStuckLocked(s);
        }
    }
    return true;
}

void FlushPool::countIn(Shared& s, const QUuid& drive, int n)
{
    s.inFlight += n;
    if (!drive.isNull()) {
        int& mine = s.inFlightOf[drive];
        mine = std::max(0, mine + n);
    }
}

std::deque<FlushPool::Job>::iterator FlushPool::nextJobLocked(Shared& s)
{
    for (auto it = s.jobs.begin(); it != s.jobs.end(); ++it) {
        if (it->drive.isNull())
            return it;
        auto running = s.runningOf.find(it->drive);
        if (running == s.runningOf.end() || running->second < s.threadsPerDrive)
            return it;
    }
    return s.jobs.end();
}

void FlushPool::leaveStuck()
{
    std::lock_guard guard(s_->lock);
    if (s_->watch)
        leaveStuckLocked(s_);
    s_->room.notify_all();
}

void FlushPool::leaveStuckLocked(const SharedPtr& s)
{
    // Jobs on a drive given up on no longer count; a fresh thread takes the
    // place of each.
    int replaced = 0;
    for (auto it = s->running.begin(); it != s->running.end();) {
        if (!it->second.drive.isNull() && s->watch->givenUp(it->second.drive)) {
            s->leftBehind.insert(it->first);
            countIn(*s, it->second.drive, -it->second.holds);
            int& drive = s->runningOf[it->second.drive];
            drive = std::max(0, drive - 1);
            it = s->running.erase(it);
            ++replaced;
        } else {
            ++it;
        }
    }
    for (int i = 0; i < replaced; ++i)
        startThread(s);
}

std::shared_future<FileFlush::Outcome> FlushPool::flushAndClose(int fd, const QUuid& drive,
                                                                const std::function<bool()>& giveUp,
                                                                bool writeBackStarted,
                                                                const std::optional<DriveIdentity>& fileSystem)
{
    auto copy = std::make_shared<Copy>();
    copy->fd = fd;
    copy->drive = drive;
    // Only started: the batch still waits for the write-back and its errors.
    if (writeBackStarted)
        copy->writeBack = Copy::WriteBack::settled;
    std::shared_future<FileFlush::Outcome> future = copy->promise.get_future().share();
    std::shared_ptr<DriveWatch> watch;
    {
        std::lock_guard guard(s_->lock);
        watch = s_->watch;
    }
    DriveWatch* w = drive.isNull() ? nullptr : watch.get();
    if (w && w->givenUp(drive)) {
        // Never a call on a drive given up on from a thread anyone waits
        // for: even a close can hang there.
        std::thread([s = s_, fd] { s->fs.close(fd); }).detach();
        copy->promise.set_value(FileFlush::Outcome{false, true});
        return future;
    }
    // Which file system, and whether it can be flushed whole; asked before
    // taking the lock, as both are calls into the kernel.
    std::optional<quint64> wholeDrive;
    {
        DriveWatch::Busy busy(w, drive);
        if (!fileSystem) {
            if (s_->fs.flushesWholeDrive(fd)) {
                if (auto id = s_->fs.identityOf(fd))
                    wholeDrive = id->mountId != 0 ? id->mountId : id->device;
            }
        } else {
            const std::pair<quint64, quint64> key{fileSystem->mountId, fileSystem->device};
            std::optional<bool> whole;
            {
                std::lock_guard kinds(s_->kindsLock);
                if (auto known = s_->wholeDriveKinds.find(key); known != s_->wholeDriveKinds.end())
                    whole = known->second;
            }
            if (!whole) {
                whole = s_->fs.flushesWholeDrive(fd);
                std::lock_guard kinds(s_->kindsLock);
                s_->wholeDriveKinds[key] = *whole;
            }
            if (*whole)
                wholeDrive = fileSystem->mountId != 0 ? fileSystem->mountId : fileSystem->device;
        }
    }
    {
        std::unique_lock guard(s_->lock);
        Shared& s = *s_;
        // One drive never takes more than its share, so a drive whose
        // flushes do not come back cannot take the room of the others.
        const auto room = [&] {
            if (s.inFlight >= s.maxInFlight)
                return false;
            if (drive.isNull())
                return true;
            auto mine = s.inFlightOf.find(drive);
            return mine == s.inFlightOf.end() || mine->second < s.maxPerDrive;
        };
        if (!waitRoom(s_, guard, room, giveUp))
            return {};
        countIn(s, drive, 1);
        // One thread woken per job: waking them all, or one for every copy
        // of a card of stills, costs more than the work.
        if (!wholeDrive) {
            s.jobs.push_back({Job::Kind::single, {copy}, drive});
            s.wake.notify_one();
        } else {
            Gathering& d = s.drives[{*wholeDrive, drive}];
            if (d.gathering.empty()) {
                d.since = Clock::now();
                // A thread waiting for nothing in particular must now wake
                // when this gathering is due.
                s.wake.notify_one();
            }
            d.gathering.push_back(copy);
            if (!writeBackStarted)
                d.unstarted.push_back(copy);
            if (d.unstarted.size() >= writeBackGroup) {
                s.jobs.push_back({Job::Kind::startWriteBack, {}, drive});
                s.jobs.back().copies.swap(d.unstarted);
                s.wake.notify_one();
            }
            if (d.gathering.size() >= s.batch) {
                dispatchLocked(s, d, drive);
                s.wake.notify_one();
            }
        }
    }
    return future;
}

void FlushPool::dispatchLocked(Shared& s, Gathering& d, const QUuid& drive)
{
    if (d.gathering.empty())
        return;
    Job job{Job::Kind::batch, {}, drive};
    job.copies.swap(d.gathering);
    d.unstarted.clear(); // the batch starts their write-back itself
    s.jobs.push_back(std::move(job));
}

void FlushPool::dispatchAllLocked(Shared& s)
{
    for (auto& [key, d] : s.drives)
        dispatchLocked(s, d, key.second);
}

std::optional<FlushPool::Clock::time_point> FlushPool::dispatchDueLocked(Shared& s)
{
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [key, d] : s.drives) {
        if (d.gathering.empty())
            continue;
        const auto due = d.since + s.gatherFor;
        if (due <= now)
            dispatchLocked(s, d, key.second);
        else if (!next || due < *next)
            next = due;
    }
    return next;
}

void FlushPool::expedite()
{
    {
        std::lock_guard guard(s_->lock);
        dispatchAllLocked(*s_);
    }
    s_->wake.notify_all();
}

void FlushPool::drain(const std::function<bool(const QUuid&)>& passOver)
{
    std::unique_lock guard(s_->lock);
    Shared& s = *s_;
    if (!passOver) {
        waitRoom(s_, guard, [&] { return s.inFlight == 0; });
        return;
    }
    const auto done = [&] {
        int counted = 0;
        int left = s.inFlight;
        for (const auto& [drive, n] : s.inFlightOf) {
            counted += n;
            if (n > 0 && !passOver(drive))
                return false;
        }
        return left - counted <= 0; // copies without a drive are always waited for
    };
    waitRoom(s_, guard, done, [] { return false; });
}

void FlushPool::closeAside(int fd, const QUuid& drive, const QString& temp)
{
    std::shared_ptr<DriveWatch> watch;
    {
        std::lock_guard guard(s_->lock);
        watch = s_->watch;
    }
    DriveWatch* w = drive.isNull() ? nullptr : watch.get();
    if (w)
        w->owe(drive);
    std::thread([s = s_, watch, w, fd, drive, temp] {
        {
            DriveWatch::Busy busy(w, drive);
            if (!temp.isEmpty()) {
                const auto mine = s->fs.statOf(fd);
                const auto there = s->fs.lstat(temp);
                if (mine && there && mine->inode == there->inode && mine->device == there->device)
                    s->fs.unlink(temp);
            }
            s->fs.close(fd);
        }
        if (w)
            w->repaid(drive);
    }).detach();
}

void FlushPool::loop(const SharedPtr& sp)
{
    Shared& s = *sp;
    for (;;) {
        Job job;
        quint64 serial = 0;
        std::shared_ptr<DriveWatch> watch;
        {
            std::unique_lock guard(s.lock);
            std::deque<Job>::iterator pick;
            for (;;) {
                const auto next = dispatchDueLocked(s);
                pick = nextJobLocked(s);
                if (pick != s.jobs.end() || (s.stopping && s.jobs.empty()))
                    break;
                // Jobs of drives that have all their threads wait for one of
                // them to come back (or to be left behind).
                if (next)
                    s.wake.wait_until(guard, *next);
                else if (!s.jobs.empty())
                    s.wake.wait_for(guard, DriveWatch::slice);
                else
                    s.wake.wait(guard);
            }
            if (pick == s.jobs.end())
                return;
            job = std::move(*pick);
            s.jobs.erase(pick);
            serial = s.nextSerial++;
            // Write-back jobs hold no room: their copies' batch does.
            const int holds = job.kind == Job::Kind::startWriteBack ? 0 : int(job.copies.size());
            s.running[serial] = Running{job.drive, holds};
            if (!job.drive.isNull())
                ++s.runningOf[job.drive];
            watch = s.watch;
        }
        DriveWatch* w = job.drive.isNull() ? nullptr : watch.get();
        if (w && w->givenUp(job.drive)) {
            // Nothing more is asked of the drive; the batch of copies whose
            // write-back was to start here fails them.
            if (job.kind != Job::Kind::startWriteBack) {
                for (const CopyPtr& copy : job.copies)
                    abandon(sp, serial, copy);
            }
        } else {
            switch (job.kind) {
            case Job::Kind::single:
                runSingle(sp, serial, w, job.copies.front());
                break;
            case Job::Kind::startWriteBack:
                runStartWriteBack(sp, w, job.copies);
                break;
            case Job::Kind::batch:
                runBatch(sp, serial, w, job.drive, job.copies);
                break;
            }
        }
        {
            std::lock_guard guard(s.lock);
            // Another thread took this one's place while it was stuck.
            if (s.leftBehind.erase(serial) > 0)
                return;
            s.running.erase(serial);
            if (!job.drive.isNull()) {
                int& drive = s.runningOf[job.drive];
                drive = std::max(0, drive - 1);
            }
        }
        s.room.notify_all();
        // A job that waited for this drive's threads may start now.
        s.wake.notify_one();
    }
}

void FlushPool::release(const SharedPtr& s, quint64 serial, const CopyPtr& copy, FileFlush::Outcome out)
{
    {
        std::lock_guard guard(s->lock);
        if (copy->done)
            return;
        copy->done = true;
        // A job left behind gave its room back when it was.
        if (!s->leftBehind.contains(serial)) {
            countIn(*s, copy->drive, -1);
            if (auto it = s->running.find(serial); it != s->running.end())
                --it->second.holds;
        }
    }
    copy->promise.set_value(out);
    s->room.notify_all();
}

FileFlush::Outcome FlushPool::close(DriveWatch* watch, Shared& s, const Copy& copy, FileFlush::Outcome out)
{
    DriveWatch::Busy busy(watch, copy.drive);
    // Nothing of the copy stays in the page cache: its read-back must
    // come from the drive.
    if (out.ok)
        s.fs.dropCache(copy.fd);
    // A drive that writes back late may report what went wrong at close.
    if (const int closed = s.fs.close(copy.fd); closed != 0 && out.ok) {
        out.ok = false;
        out.error = closed;
    }
    return out;
}

void FlushPool::settle(const SharedPtr& s, quint64 serial, DriveWatch* watch, const CopyPtr& copy,
                       FileFlush::Outcome out)
{
    release(s, serial, copy, close(watch, *s, *copy, out));
}

void FlushPool::releaseAll(const SharedPtr& s, quint64 serial, const std::vector<CopyPtr>& copies,
                           const std::vector<FileFlush::Outcome>& outcomes)
{
    std::vector<bool> mine(copies.size(), false);
    {
        std::lock_guard guard(s->lock);
        const bool counted = !s->leftBehind.contains(serial);
        auto running = s->running.find(serial);
        for (size_t i = 0; i < copies.size(); ++i) {
            Copy& copy = *copies[i];
            if (copy.done)
                continue;
            copy.done = true;
            mine[i] = true;
            // A job left behind gave its room back when it was.
            if (counted) {
                countIn(*s, copy.drive, -1);
                if (running != s->running.end())
                    --running->second.holds;
            }
        }
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        if (mine[i])
            copies[i]->promise.set_value(outcomes[i]);
    }
    s->room.notify_all();
}

void FlushPool::abandon(const SharedPtr& s, quint64 serial, const CopyPtr& copy)
{
    {
        std::lock_guard guard(s->lock);
        if (copy->done)
            return;
        // No write-back is started on it from now on.
        if (copy->writeBack == Copy::WriteBack::waiting)
            copy->writeBack = Copy::WriteBack::settled;
    }
    // Never a call on a drive given up on from a thread anyone waits for:
    // even a close can hang there.
    std::thread([s, fd = copy->fd] { s->fs.close(fd); }).detach();
    release(s, serial, copy, FileFlush::Outcome{false, true});
}

void FlushPool::runSingle(const SharedPtr& s, quint64 serial, DriveWatch* watch, const CopyPtr& copy)
{
    FileFlush::Outcome out;
    {
        DriveWatch::Busy busy(watch, copy->drive);
        out = FileFlush::flushDescriptor(s->fs, copy->fd);
    }
    settle(s, serial, watch, copy, out);
}

void FlushPool::runStartWriteBack(const SharedPtr& s, DriveWatch* watch, const std::vector<CopyPtr>& copies)
{
    for (const CopyPtr& copy : copies) {
        // The batch that covers the copy may already be past it, and may
        // even have closed its descriptor: then there is nothing to start.
        {
            std::lock_guard guard(s->lock);
            if (copy->writeBack != Copy::WriteBack::waiting)
                continue;
            copy->writeBack = Copy::WriteBack::starting;
        }
        if (!(watch && watch->givenUp(copy->drive))) {
            DriveWatch::Busy busy(watch, copy->drive);
            s->fs.startWriteBack(copy->fd);
        }
        {
            std::lock_guard guard(s->lock);
            copy->writeBack = Copy::WriteBack::settled;
        }
        s->writeBackDone.notify_all();
    }
}

void FlushPool::runBatch(const SharedPtr& s, quint64 serial, DriveWatch* watch, const QUuid& drive,
                         const std::vector<CopyPtr>& copies)
{
    const auto gaveUp = [&] { return watch && watch->givenUp(drive); };
    // 1. The write-back of every copy not yet started, all of it under way
    // before the first wait.
    runStartWriteBack(s, watch, copies);
    // 2. Each copy's own write-back, waited for: its errors are the copy's
    // alone. A write-back another thread is stuck starting on a drive given
    // up on is not waited for.
    std::vector<int> errors(copies.size(), 0);
    bool given = false;
    for (size_t i = 0; i < copies.size() && !given; ++i) {
        {
            std::unique_lock guard(s->lock);
            const auto started = [&] { return copies[i]->writeBack != Copy::WriteBack::starting; };
            if (!watch) {
                s->writeBackDone.wait(guard, started);
            } else {
                while (!s->writeBackDone.wait_for(guard, DriveWatch::slice, started)) {
                    if (gaveUp()) {
                        given = true;
                        break;
                    }
                }
            }
            if (given)
                break;
            copies[i]->writeBack = Copy::WriteBack::settled;
        }
        if (gaveUp()) {
            given = true;
            break;
        }
        DriveWatch::Busy busy(watch, drive);
        errors[i] = s->fs.awaitWriteBack(copies[i]->fd);
    }
    // 3. One flush of the drive once all of it is written: it covers every
    // copy of the batch, their sizes and blocks included.
    int flushed = 0;
    if (!given && !gaveUp()) {
        DriveWatch::Busy busy(watch, drive);
        flushed = s->fs.flushDrive(copies.front()->fd);
    } else {
        given = true;
    }
    if (given || gaveUp()) {
        for (const CopyPtr& copy : copies)
            abandon(s, serial, copy);
        return;
    }
    std::vector<FileFlush::Outcome> outcomes;
    outcomes.reserve(copies.size());
    for (size_t i = 0; i < copies.size(); ++i) {
        const int error = errors[i] != 0 ? errors[i] : flushed;
        outcomes.push_back(close(watch, *s, *copies[i], FileFlush::Outcome{error == 0, true, error}));
    }
    // The batch's room comes back at once: a card of stills settles a few
    // hundred copies per drive flush, and a lock taken and every waiter woken
    // for each of them kept the writers and the other flushes waiting on
    // each other longer than the flush itself took.
    releaseAll(s, serial, copies, outcomes);
}

} // namespace tolvane
