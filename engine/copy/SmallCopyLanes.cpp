#include "copy/SmallCopyLanes.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "copy/FileSystem.h"
#include "copy/FlushPool.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <thread>

namespace tolvane {

SmallCopyLanes::SmallCopyLanes(FileSystem& fs, std::shared_ptr<FileSystem> fsOwner, std::shared_ptr<DriveWatch> watch,
                               std::shared_ptr<FlushPool> flushPool, std::map<QUuid, DriveIdentity> driveIdentities,
                               int threadsPerDrive)
    : s_(std::make_shared<Shared>(fs))
{
    s_->fsOwner = std::move(fsOwner);
    s_->watch = std::move(watch);
    s_->flushPool = std::move(flushPool);
    s_->driveIdentities = std::move(driveIdentities);
    s_->threadsPerDrive = std::max(1, threadsPerDrive);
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

std::shared_future<SmallCopyLanes::Copy> SmallCopyLanes::write(const CopyTarget& target, Bytes bytes,
                                                               const std::optional<SourceAttributes>& attributes)
{
    Job job{target, std::move(bytes), attributes, {}};
    std::shared_future<Copy> future = job.promise.get_future().share();
    const QUuid drive = target.dest.id;
    std::shared_ptr<Lane> lane;
    {
        std::lock_guard guard(s_->lock);
        auto& slot = s_->lanes[drive];
        if (!slot) {
            slot = std::make_shared<Lane>();
            for (int i = 0; i < s_->threadsPerDrive; ++i) {
                std::thread([s = s_, lane = slot, drive, i] {
                    // "small." + 6 characters of the drive + the thread's number.
                    setCurrentThreadName(QStringLiteral("small.") + uuidText(drive).left(6) + QString::number(i));
                    loop(s, lane);
                }).detach();
            }
        }
        lane = slot;
    }
    {
        std::lock_guard guard(lane->lock);
        lane->jobs.push_back(std::move(job));
    }
    lane->wake.notify_one();
    return future;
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
        job->promise.set_value(run(s, madeFolders, *job));
    }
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
    if (gone()) {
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
    const OpenedTarget& o = *opened;
    if (gone()) {
        fs.close(o.fd);
        out.leftBehind = true;
        return out;
    }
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
    if (gone()) {
        fs.close(o.fd);
        out.leftBehind = true;
        return out;
    }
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
    if (gone()) {
        fs.close(o.fd);
        out.leftBehind = true;
        return out;
    }
    out.written = WrittenCopy{o.dest, o.tempPath, o.finalPath, s.flushPool->flushAndClose(o.fd, id)};
    return out;
}

} // namespace tolvane
