/*
 * Keeps, per drive, a count of operations in flight and the time of the last answer, and judges
 * silence from the two. The threads doing the work report through begin, progress and end, while
 * waiting threads poll givenUp, the one call that sets the marks the const queries read. Marks are
 * never cleared here, so a drive once given up on stays so even if it answers later.
 */
#include "copy/DriveWatch.h"

#include <algorithm>

namespace tolvane {

// The limit is initialised first because the other two are capped by it: a limit of 0 becomes 1
// ms, and so does any lag.
DriveWatch::DriveWatch(std::chrono::milliseconds limit, std::function<bool()> abandon,
                       std::optional<std::chrono::milliseconds> lag, std::optional<std::chrono::milliseconds> grace)
    : limit_(std::max(limit, std::chrono::milliseconds(1))),
      grace_(std::min(limit_, grace.value_or(stopGrace))),
      lag_(std::clamp(lag.value_or(limit_), std::chrono::milliseconds(1), limit_)),
      abandon_(std::move(abandon))
{
}

DriveWatch::Drive& DriveWatch::drive(const QUuid& id)
{
    {
        std::shared_lock guard(drivesLock_);
        if (auto it = drives_.find(id); it != drives_.end())
            return *it->second;
    }
    std::unique_lock guard(drivesLock_);
    auto& slot = drives_[id];
    // Another thread may have added the drive between the two locks, so the slot is tested again.
    if (!slot)
        slot = std::make_unique<Drive>();
    return *slot; // never erased: the reference stays good
}

DriveWatch::Drive* DriveWatch::find(const QUuid& id) const
{
    std::shared_lock guard(drivesLock_);
    auto it = drives_.find(id);
    return it == drives_.end() ? nullptr : it->second.get();
}

void DriveWatch::begin(const QUuid& id)
{
    Drive& d = drive(id);
    std::lock_guard guard(d.lock);
    // Only the first operation restarts the clock; one begun while others hang must not hide their
    // silence.
    if (d.inFlight++ == 0)
        d.lastAnswer = Clock::now(); // idle time is not silence
}

void DriveWatch::end(const QUuid& id)
{
    Drive& d = drive(id);
    std::lock_guard guard(d.lock);
    d.inFlight = std::max(0, d.inFlight - 1);
    d.lastAnswer = Clock::now();
}

void DriveWatch::progress(const QUuid& id)
{
    Drive& d = drive(id);
    std::lock_guard guard(d.lock);
    d.lastAnswer = Clock::now();
}

bool DriveWatch::givenUp(const QUuid& id)
{
    // Asked before any lock is taken, so the callback never runs under one.
    const bool abandoning = abandon_ && abandon_();
    Drive* d = find(id);
    if (!d)
        return false;
    Clock::time_point lastAnswer;
    {
        std::lock_guard guard(d->lock);
        if (d->leftBehind)
            return true;
        if (d->inFlight == 0)
            return false;
        const Clock::time_point now = Clock::now();
        if (now - d->lastAnswer >= limit_) {
            d->dropped = true;
            d->leftBehind = true;
            return true;
        }
        if (!abandoning)
            return false;
        lastAnswer = d->lastAnswer;
    }
    const Clock::time_point now = Clock::now();
    Clock::time_point since;
    {
        std::lock_guard guard(abandonLock_);
        if (!abandonSeen_)
            abandonSeen_ = now;
        // The grace runs from the later of the two times. With a grace of 2 s, a stop first seen
        // at 10 s and a last answer at 9 s, the drive is left behind from 12 s; an answer at 11 s
        // moves that to 13 s.
        since = std::max(*abandonSeen_, lastAnswer);
    }
    if (now - since < grace_)
        return false;
    std::lock_guard guard(d->lock);
    // `dropped` stays unset: the stop, not the limit, decided this.
    d->leftBehind = true;
    return true;
}

bool DriveWatch::marked(const QUuid& id, bool Drive::*mark) const
{
    const Drive* d = find(id);
    if (!d)
        return false;
    std::lock_guard guard(d->lock);
    return d->*mark;
}

bool DriveWatch::dropped(const QUuid& id) const
{
    return marked(id, &Drive::dropped);
}

std::set<QUuid> DriveWatch::droppedDrives() const
{
    std::set<QUuid> out;
    std::shared_lock guard(drivesLock_);
    for (const auto& [id, d] : drives_) {
        // Taken inside the map lock; no method takes the two in the opposite order.
        std::lock_guard driveGuard(d->lock);
        if (d->dropped)
            out.insert(id);
    }
    return out;
}

bool DriveWatch::leftBehind(const QUuid& id) const
{
    return marked(id, &Drive::leftBehind);
}

bool DriveWatch::lagging(const QUuid& id) const
{
    const Drive* d = find(id);
    if (!d)
        return false;
    std::lock_guard guard(d->lock);
    return d->inFlight > 0 && Clock::now() - d->lastAnswer >= lag_;
}

bool DriveWatch::idle(const QUuid& id) const
{
    const Drive* d = find(id);
    if (!d)
        return true;
    std::lock_guard guard(d->lock);
    return d->inFlight == 0 && d->owed == 0;
}

void DriveWatch::owe(const QUuid& id)
{
    Drive& d = drive(id);
    std::lock_guard guard(d.lock);
    ++d.owed;
}

void DriveWatch::repaid(const QUuid& id)
{
    Drive& d = drive(id);
    std::lock_guard guard(d.lock);
    d.owed = std::max(0, d.owed - 1);
}

} // namespace tolvane
