#pragma once

#include <QUuid>

#include <sys/types.h>

#include <optional>
#include <set>
#include <vector>

#include <QString>

// How the clip check shares the destination drives with a running copy: which
// drive it reads from, whether it may read a drive the copy is writing, and
// the process-wide switch with which the copy side holds every check.
namespace tolvane {

namespace ScreeningSchedule {

struct Drive {
    QUuid id;
    std::optional<bool> solid; // none: kind not measured
    qint64 mbs;                // measured write speed; 0 or less: not measured

    Drive(QUuid id, std::optional<bool> solid, qint64 mbs) : id(id), solid(solid), mbs(mbs) {}
    bool operator==(const Drive&) const = default;
};

// A busy drive must be at least twice as fast as the card to share it.
inline constexpr double headroomFactor = 2.0;
// A copy below this share of the card's speed counts as slowed.
inline constexpr double slowCopyFraction = 0.85;

// Solid-state first, then unknown, then spinning; faster first within a kind;
// input order among equals.
std::vector<Drive> readOrder(std::vector<Drive> drives);
bool mayRead(const std::optional<Drive>& drive, const std::optional<QString>& volumeName,
             const std::set<QString>& busyVolumes, qint64 cardMBs);
bool isCopySlowed(qint64 copyMBs, qint64 cardMBs);
std::optional<double> remainingSeconds(qint64 done, qint64 total, double secondsSpent);

} // namespace ScreeningSchedule

namespace ScreeningGate {
void setHeld(bool held);
bool isHeld();
} // namespace ScreeningGate

// The running decoder children, so that quitting can stop them all. Only a
// child that was actually started is ever entered: a process id of 0 or less
// is refused, because signalling it would reach our own process group or
// every process we may signal.
namespace CheckProcesses {
bool registerProcess(pid_t pid);
void unregisterProcess(pid_t pid);
std::vector<pid_t> registered();
// Pause and resume a registered child (the hold gate). Only a child still in
// the list is signalled, so a finished or never-started decode is never hit.
bool pause(pid_t pid);
bool resume(pid_t pid);
// Empties the list, then wakes each still-running child (one paused by the
// hold gate must run to receive the stop) and asks it to end.
void stopAll();
} // namespace CheckProcesses

} // namespace tolvane
