#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>

namespace tolvane {

class MeasureIO;

// How fast a card gives up its data, read straight from the medium (never
// from the page cache), in MB/s; optionally with the xxHash64 of every file
// read to its end.
namespace CardReadBench {

inline constexpr qint64 blockBytes = 8LL << 20;
inline constexpr qint64 timedCap = 32LL << 30;
inline constexpr qint64 smallestReading = 16LL << 20;

struct Reading {
    double mbs = 0;          // bytes / seconds / 10^6
    qint64 bytes = 0;
    double seconds = 0;      // monotonic time from start to end
    bool sustained = false;  // ran on a time budget, re-reading the files until it ran out
    std::map<QString, QString> fingerprints; // path -> xxHash64, 16 lower-case hex digits

    bool operator==(const Reading&) const = default;
};

// Reads the files in order: with a time budget (above 0) round and round
// until it runs out (at most 32 GiB), otherwise once up to byteLimit.
// Unreadable files are passed over. None when there was nothing to read,
// under 16 MiB was read, the speed is implausible (not above 1 or not below
// 50,000 MB/s) or shouldContinue stopped it. Runs on the caller's thread, and
// so do both callbacks.
std::optional<Reading> measure(const QStringList& files, qint64 byteLimit, double timeBudgetSeconds, bool takePrints,
                               const std::function<bool()>& shouldContinue, const std::function<void(qint64)>& progress);
std::optional<Reading> measure(const QStringList& files, qint64 byteLimit, double timeBudgetSeconds, bool takePrints,
                               const std::function<bool()>& shouldContinue, const std::function<void(qint64)>& progress,
                               MeasureIO& io);

} // namespace CardReadBench

// Whether something fits in a room while a reserve stays free (one unit for
// all three): room > 0, size > 0 and size < room − reserve.
namespace CardFit {
bool fits(double room, double size, double reserve);
} // namespace CardFit

} // namespace tolvane
