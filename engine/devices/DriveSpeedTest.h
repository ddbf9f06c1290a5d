#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace tolvane {

class MeasureIO;

// How fast a destination takes a long sequential write, in MB/s (10^6 bytes
// a second). A hidden test file of 0xA5 bytes is written past the page cache
// in 8 MiB blocks, forced to the medium after an untimed warm-up, every GiB
// and before the last time reading, and removed afterwards. The file never
// grows past a quarter of the free room (at most the largest size, rounded
// up to whole blocks): writing wraps to its start instead.
namespace DriveSpeedTest {

inline constexpr qint64 blockBytes = 8LL << 20;
inline constexpr qint64 smallestTestFile = 64LL << 20;
inline constexpr qint64 syncEvery = 1LL << 30;
inline constexpr qint64 staleAfterSeconds = 3600;

// The name of a test file: ".tolvane-speedtest-<UUID>.tmp".
bool isTestFileName(const QString& name);

// The test file's size for a volume with that much free room; none when it
// would be under 64 MiB (then nothing is written).
std::optional<qint64> testFileSize(qint64 freeBytes, qint64 largestBytes);

// Runs on the caller's thread, and so do both callbacks. Progress (at most
// every 0.25 s) gets the speed of the interval since the last report;
// shouldContinue is asked before every write. None when no measurement was
// made: too little room, a file that cannot be made, a failed write or flush,
// a stop, or no time measured.
std::optional<qint64> run(const QString& folder, qint64 minimumBytes, qint64 largestBytes, double durationSeconds,
                          const std::function<void(qint64)>& progress, const std::function<bool()>& shouldContinue);
std::optional<qint64> run(const QString& folder, qint64 minimumBytes, qint64 largestBytes, double durationSeconds,
                          const std::function<void(qint64)>& progress, const std::function<bool()>& shouldContinue,
                          MeasureIO& io);

// Removes test files left in folder by a test that never finished, once they
// are more than an hour older than now; younger ones may belong to a test
// still running. Only regular files go, with unlink. Never fails; journals
// what it removed or could not.
void sweepStale(const QString& folder, const QDateTime& now);
void sweepStale(const QString& folder, const QDateTime& now, MeasureIO& io);

} // namespace DriveSpeedTest

} // namespace tolvane
