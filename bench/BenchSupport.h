#pragma once
// What every benchmark measures with: wall and processor time of a step, the
// page cache dropped between runs, and the figures it prints.
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace tolvane::bench {

struct Cost {
    double wall = 0; // seconds
    double cpu = 0;  // seconds, this process and its reaped children
};

inline double cpuSeconds()
{
    const auto seconds = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    rusage self{}, children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    return seconds(self) + seconds(children);
}

inline Cost measure(const std::function<void()>& body)
{
    const double cpu = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    body();
    return Cost{double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};
}

// The run of median wall time (the upper one of an even count).
inline Cost median(std::vector<Cost> costs)
{
    if (costs.empty())
        return {};
    std::sort(costs.begin(), costs.end(), [](const Cost& a, const Cost& b) { return a.wall < b.wall; });
    return costs[costs.size() / 2];
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// Written-back pages first, then the cache dropped (root only; else nothing).
inline void dropCaches()
{
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        (void)!::write(fd, "3\n", 2);
        ::close(fd);
    }
}

// Decimal megabytes per second.
inline double rate(qint64 bytes, double seconds)
{
    return seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
}

inline const char* verdict(bool pass)
{
    return pass ? "PASS" : "FAIL";
}

} // namespace tolvane::bench
