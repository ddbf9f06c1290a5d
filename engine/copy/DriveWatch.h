#pragma once

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <set>

namespace tolvane {

// Notices a destination drive that stopped answering. Every write and flush a
// run makes on a drive is announced here; a drive with an operation in flight
// and none of its operations coming back for the time limit is dropped from
// the run as not responding. A thread stuck in the kernel cannot be freed,
// but nothing of the run waits for it any more: every wait on a drive asks
// givenUp() between short slices and walks away.
//
// The same test lets a hard stop end a run within seconds: once the run is to
// be abandoned, a drive that has not answered for the stop's short grace is
// left behind as well (it is not called "not responding" for that).
//
// Long before the limit, a drive silent for the shorter lag is lagging: the
// run stops waiting for it wherever other drives have work to do, and does
// what it set aside for that drive once the drive answers again (idle()).
// Lagging is no verdict: it ends with the drive's next answer.
class DriveWatch {
public:
    using Clock = std::chrono::steady_clock;

    // `abandon`: the run is being stopped and its work in flight is not wanted.
    // `lag`: silence that makes a drive lagging; none, or more than the limit:
    // the limit. `grace`: how long a stop waits for a drive mid-operation;
    // none: stopGrace (never more than the limit).
    explicit DriveWatch(std::chrono::milliseconds limit, std::function<bool()> abandon = {},
                        std::optional<std::chrono::milliseconds> lag = std::nullopt,
                        std::optional<std::chrono::milliseconds> grace = std::nullopt);
    DriveWatch(const DriveWatch&) = delete;
    DriveWatch& operator=(const DriveWatch&) = delete;

    // An operation on the drive begins, ends. Time with nothing in flight
    // never counts against a drive.
    void begin(const QUuid& drive);
    void end(const QUuid& drive);
    // Bytes went through: the drive is answering.
    void progress(const QUuid& drive);

    // Announces one operation for its scope.
    class Busy {
    public:
        Busy(DriveWatch* watch, const QUuid& drive) : watch_(watch), drive_(drive)
        {
            if (watch_)
                watch_->begin(drive_);
        }
        ~Busy()
        {
            if (watch_)
                watch_->end(drive_);
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        DriveWatch* watch_;
        QUuid drive_;
    };

    // True when nothing more is to be waited for on this drive: it was
    // dropped as not responding (which this call may decide now), or the run
    // is being abandoned and the drive has kept an operation for the grace.
    bool givenUp(const QUuid& drive);
    // Dropped as not responding (never undone within the run).
    bool dropped(const QUuid& drive) const;
    // Given up on, for either reason: nothing more is to be asked of it.
    bool leftBehind(const QUuid& drive) const;
    std::set<QUuid> droppedDrives() const;

    // An operation has been in flight on the drive, and none of its
    // operations has come back, for the lag. Never decides a drop.
    bool lagging(const QUuid& drive) const;
    // Nothing is in flight on the drive, and no thread left behind on it
    // still owes its clean-up: what was set aside for it can be done again
    // without meeting what is left of the first try.
    bool idle(const QUuid& drive) const;
    // A thread left behind on the drive will clean up after itself once its
    // call comes back (removing a temporary, closing a descriptor): owe()
    // when it is left, repaid() once it is done.
    void owe(const QUuid& drive);
    void repaid(const QUuid& drive);

    std::chrono::milliseconds limit() const { return limit_; }
    std::chrono::milliseconds lag() const { return lag_; }
    std::chrono::milliseconds grace() const { return grace_; }

    // How often a wait looks again.
    static constexpr std::chrono::milliseconds slice{50};
    // A hard stop waits at most this long for a drive that is in the middle
    // of an operation, or the limit when that is shorter.
    static constexpr std::chrono::milliseconds stopGrace{2000};

private:
    // Each drive keeps its own lock: the threads of one drive never wait for
    // those of another, and they announce several operations per copy.
    struct Drive {
        mutable std::mutex lock;
        int inFlight = 0;
        int owed = 0;
        Clock::time_point lastAnswer{};
        bool dropped = false;
        bool leftBehind = false;
    };
    Drive& drive(const QUuid& id);
    Drive* find(const QUuid& id) const;
    bool marked(const QUuid& id, bool Drive::*mark) const;

    const std::chrono::milliseconds limit_;
    const std::chrono::milliseconds grace_;
    const std::chrono::milliseconds lag_;
    const std::function<bool()> abandon_;

    mutable std::shared_mutex drivesLock_; // guards the map, not a drive's state
    std::map<QUuid, std::unique_ptr<Drive>> drives_;
    std::mutex abandonLock_;
    std::optional<Clock::time_point> abandonSeen_;
};

namespace DriveWords {
// The words the system has for a drive that stopped answering.
inline const QString notResponding = QStringLiteral("The drive stopped responding — check the cable");
} // namespace DriveWords

} // namespace tolvane
