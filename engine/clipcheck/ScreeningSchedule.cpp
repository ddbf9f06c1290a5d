#include "clipcheck/ScreeningSchedule.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <signal.h>

namespace tolvane {

namespace ScreeningSchedule {

namespace {
int kindRank(const std::optional<bool>& solid)
{
    if (!solid)
        return 1;
    return *solid ? 0 : 2;
}
} // namespace

std::vector<Drive> readOrder(std::vector<Drive> drives)
{
    std::stable_sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) {
        const int ka = kindRank(a.solid), kb = kindRank(b.solid);
        if (ka != kb)
            return ka < kb;
        return a.mbs > b.mbs;
    });
    return drives;
}

bool mayRead(const std::optional<Drive>& drive, const std::optional<QString>& volumeName,
             const std::set<QString>& busyVolumes, qint64 cardMBs)
{
    if (!volumeName)
        return false;
    if (!busyVolumes.contains(*volumeName))
        return true;
    if (!drive || drive->solid != std::optional<bool>(true))
        return false;
    return drive->mbs >= 1 && cardMBs >= 1 && headroomFactor * double(cardMBs) <= double(drive->mbs);
}

bool isCopySlowed(qint64 copyMBs, qint64 cardMBs)
{
    return cardMBs > 0 && copyMBs > 0 && slowCopyFraction * double(cardMBs) > double(copyMBs);
}

std::optional<double> remainingSeconds(qint64 done, qint64 total, double secondsSpent)
{
    if (done > 0 && done < total && secondsSpent > 0)
        return secondsSpent / double(done) * double(total - done);
    return std::nullopt;
}

} // namespace ScreeningSchedule

namespace {
// Asked at every decoded frame, so it takes no lock.
std::atomic<bool> gateHeld{false};

std::mutex& registryLock()
{
    static auto* m = new std::mutex;
    return *m;
}
std::vector<pid_t>& registryList()
{
    static auto* list = new std::vector<pid_t>;
    return *list;
}
} // namespace

void ScreeningGate::setHeld(bool held)
{
    gateHeld.store(held);
}

bool ScreeningGate::isHeld()
{
    return gateHeld.load();
}

bool CheckProcesses::registerProcess(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::lock_guard lock(registryLock());
    auto& list = registryList();
    if (std::find(list.begin(), list.end(), pid) == list.end())
        list.push_back(pid);
    return true;
}

void CheckProcesses::unregisterProcess(pid_t pid)
{
    std::lock_guard lock(registryLock());
    auto& list = registryList();
    list.erase(std::remove(list.begin(), list.end(), pid), list.end());
}

std::vector<pid_t> CheckProcesses::registered()
{
    std::lock_guard lock(registryLock());
    return registryList();
}

namespace {
bool signalRegistered(pid_t pid, int signal)
{
    if (pid <= 0)
        return false;
    std::lock_guard lock(registryLock());
    const auto& list = registryList();
    if (std::find(list.begin(), list.end(), pid) == list.end())
        return false;
    // Sent under the lock: an unregistering decode cannot reap the child
    // and let its id be reused between the look-up and the signal.
    return ::kill(pid, signal) == 0;
}
} // namespace

bool CheckProcesses::pause(pid_t pid)
{
    return signalRegistered(pid, SIGSTOP);
}

bool CheckProcesses::resume(pid_t pid)
{
    return signalRegistered(pid, SIGCONT);
}

void CheckProcesses::stopAll()
{
    // Signalled under the lock: a child leaves the list before it is reaped,
    // so every id still listed is a live child of ours, never a reused id.
    std::lock_guard lock(registryLock());
    std::vector<pid_t> taken;
    taken.swap(registryList());
    for (const pid_t pid : taken) {
        if (pid <= 0 || ::kill(pid, 0) != 0)
            continue; // never signal a group or everyone; skip what has ended
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
    }
}

} // namespace tolvane
