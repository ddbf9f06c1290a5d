#include "copy/DriveWatch.h"

namespace tolvane {

DriveWatch::DriveWatch(std::chrono::milliseconds limit, std::function<bool()> abandon)
    : limit_(std::max(limit, std::chrono::milliseconds(1))),
      grace_(std::min(limit_, stopGrace)),
      abandon_(std::move(abandon))
{
}

void DriveWatch::begin(const QUuid& drive)
{
    std::lock_guard guard(lock_);
    Drive& d = drives_[drive];
    if (d.inFlight++ == 0)
        d.lastAnswer = Clock::now(); // idle time is not silence
}

void DriveWatch::end(const QUuid& drive)
{
    std::lock_guard guard(lock_);
    Drive& d = drives_[drive];
    d.inFlight = std::max(0, d.inFlight - 1);
    d.lastAnswer = Clock::now();
}

void DriveWatch::progress(const QUuid& drive)
{
    std::lock_guard guard(lock_);
    drives_[drive].lastAnswer = Clock::now();
}

bool DriveWatch::givenUp(const QUuid& drive)
{
    const bool abandoning = abandon_ && abandon_();
    std::lock_guard guard(lock_);
    if (leftBehind_.contains(drive))
        return true;
    auto it = drives_.find(drive);
    if (it == drives_.end() || it->second.inFlight == 0)
        return false;
    const Clock::time_point now = Clock::now();
    const Clock::duration silent = now - it->second.lastAnswer;
    if (silent >= limit_) {
        dropped_.insert(drive);
        leftBehind_.insert(drive);
        return true;
    }
    if (abandoning) {
        if (!abandonSeen_)
            abandonSeen_ = now;
        const Clock::time_point since = std::max(*abandonSeen_, it->second.lastAnswer);
        if (now - since >= grace_) {
            leftBehind_.insert(drive);
            return true;
        }
    }
    return false;
}

bool DriveWatch::dropped(const QUuid& drive) const
{
    std::lock_guard guard(lock_);
    return dropped_.contains(drive);
}

std::set<QUuid> DriveWatch::droppedDrives() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

bool DriveWatch::leftBehind(const QUuid& drive) const
{
    std::lock_guard guard(lock_);
    return leftBehind_.contains(drive);
}

} // namespace tolvane
