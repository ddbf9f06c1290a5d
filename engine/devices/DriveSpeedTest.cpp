/*
 * Measures how fast a folder takes sequential writes by filling a temporary file there, and clears
 * away such files that earlier tests left behind. A run picks a file size from the free room,
 * sweeps stale files, creates its own file, writes one untimed block, then loops over timed writes
 * until enough bytes and time have gone by. Files, clocks and the journal are reached through a
 * MeasureIO; the overloads without one supply a PosixMeasureIO. A speed comes back only after a
 * last flush has succeeded.
 */
#include "devices/DriveSpeedTest.h"

#include "copy/ErrnoWords.h"
#include "devices/MeasureIO.h"
#include "foundation/PathText.h"
#include "foundation/UuidText.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tolvane::DriveSpeedTest {

namespace {

// run builds its file name from these two and sweepStale recognises leftovers by them, so after a
// change to either, files left under the old name are no longer swept.
const QString prefix = QStringLiteral(".tolvane-speedtest-");
const QString suffix = QStringLiteral(".tmp");

double secondsBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Whole MB/s, cut toward zero; none for a speed that is not a number.
std::optional<qint64> wholeMBs(qint64 bytes, double seconds)
{
    // 500,000,000 bytes in 3 s is 166.67, given as 166. Zero seconds divides to infinity or NaN,
    // which must be caught before the cast because converting either to an integer is undefined.
    const double mbs = (double(bytes) / 1e6) / seconds;
    if (!std::isfinite(mbs))
        return std::nullopt;
    return qint64(std::trunc(mbs));
}

} // namespace

bool isTestFileName(const QString& name)
{
    return name.startsWith(prefix) && name.endsWith(suffix);
}

std::optional<qint64> testFileSize(qint64 freeBytes, qint64 largestBytes)
{
    // Free room of zero or less counts as unknown; largestBytes then stands in for it, so the file
    // gets a quarter of largestBytes.
    const qint64 room = freeBytes > 0 ? freeBytes : largestBytes;
    const qint64 size = std::min(room / 4, largestBytes);
    // 256 MiB free gives exactly 64 MiB and passes; 200 MiB gives 50 MiB and is refused.
    if (size < smallestTestFile)
        return std::nullopt;
    return size;
}

std::optional<qint64> run(const QString& folder, qint64 minimumBytes, qint64 largestBytes, double durationSeconds,
                          const std::function<void(qint64)>& progress, const std::function<bool()>& shouldContinue,
                          MeasureIO& io)
{
    const auto size = testFileSize(io.freeBytes(folder), largestBytes);
    if (!size)
        return std::nullopt;
    sweepStale(folder, io.currentDate(), io);

    const QString path = PathText::appending(folder, prefix + newUuidText() + suffix);
    std::unique_ptr<MeasureFile> file = io.createTestFile(path);
    if (!file)
        return std::nullopt;
    // Every path that made the file removes it again.
    struct Cleanup {
        MeasureIO& io;
        const QString& path;
        std::unique_ptr<MeasureFile>& file;
        // Closes the file before unlinking it. cleanup is declared after path and file, so it is
        // destroyed before them and its references still hold.
        ~Cleanup()
        {
            file.reset();
            io.removeFile(path);
        }
    } cleanup{io, path, file};

    AlignedBuffer buffer(blockBytes);
    if (!buffer)
        return std::nullopt;
    std::memset(buffer.data(), 0xA5, size_t(blockBytes));

    // The warm-up block is neither counted nor timed; the timed writes start
    // over it, so the file stays within its size.
    if (file->write(buffer.data(), blockBytes) <= 0 || !file->sync() || !file->rewind())
        return std::nullopt;

    const auto start = io.now();
    qint64 total = 0, sinceSync = 0, sinceRewind = 0;
    qint64 reportedTotal = 0;
    double reportedElapsed = 0;
    for (;;) {
        if (shouldContinue && !shouldContinue())
            return std::nullopt;
        const qint64 wrote = file->write(buffer.data(), blockBytes);
        if (wrote <= 0)
            return std::nullopt;
        total += wrote;
        sinceSync += wrote;
        sinceRewind += wrote;

        if (progress) {
            const double elapsed = secondsBetween(start, io.now());
            // The clock is read before the syncs below, so the time a sync takes falls into the
            // next interval reported.
            if (elapsed > 0 && elapsed - reportedElapsed >= 0.25) {
                if (const auto speed = wholeMBs(total - reportedTotal, elapsed - reportedElapsed))
                    progress(*speed);
                reportedTotal = total;
                reportedElapsed = elapsed;
            }
        }
        if (sinceSync >= syncEvery) {
            if (!file->sync())
                return std::nullopt;
            sinceSync = 0;
        }
        if (sinceRewind >= *size) {
            // A file smaller than minimumBytes is filled once and the test ends there, whatever
            // the duration asks for. sinceRewind grows block by block: a size of 100 MiB is passed
            // at the 13th block, 104 MiB.
            if (*size < minimumBytes)
                break;
            // Flushed before the wrap, since blocks overwritten while still in memory could be
            // counted without ever reaching the drive.
            if (!file->sync() || !file->rewind())
                return std::nullopt;
            sinceRewind = 0;
            sinceSync = 0;
        }
        // Both must hold: a fast drive goes on until the time is up, a slow one until the bytes
        // are written.
        if (total >= minimumBytes && secondsBetween(start, io.now()) >= durationSeconds)
            break;
    }

    // Flushed before the last clock reading, so data still cached is paid for in the result.
    if (!file->sync())
        return std::nullopt;
    const double elapsed = secondsBetween(start, io.now());
    if (!(elapsed > 0))
        return std::nullopt;
    return wholeMBs(total, elapsed);
}

std::optional<qint64> run(const QString& folder, qint64 minimumBytes, qint64 largestBytes, double durationSeconds,
                          const std::function<void(qint64)>& progress, const std::function<bool()>& shouldContinue)
{
    PosixMeasureIO io;
    return run(folder, minimumBytes, largestBytes, durationSeconds, progress, shouldContinue, io);
}

void sweepStale(const QString& folder, const QDateTime& now, MeasureIO& io)
{
    const auto names = io.listNames(folder);
    if (!names)
        return;
    for (const QString& name : *names) {
        if (!isTestFileName(name))
            continue;
        const auto attributes = io.attributes(folder, name);
        // A folder or a link under a test file's name is not ours to remove.
        if (!attributes || !attributes->regularFile || !attributes->modified.isValid())
            continue;
        // Exactly one hour old still stays, and so does a file dated in the future, whose age
        // comes out negative.
        if (attributes->modified.msecsTo(now) <= staleAfterSeconds * 1000)
            continue;
        const int failure = io.unlinkRegularFile(folder, name);
        if (failure == 0)
            io.journal(QStringLiteral("SPEED TEST · swept a stale test file on ") + PathText::lastComponent(folder));
        else
            io.journal(QStringLiteral("SPEED TEST · couldn't sweep ") + name + QStringLiteral(": ")
                       + errnoWords(failure));
    }
}

void sweepStale(const QString& folder, const QDateTime& now)
{
    sweepStale(folder, now, PosixMeasureIO::shared());
}

} // namespace tolvane::DriveSpeedTest
