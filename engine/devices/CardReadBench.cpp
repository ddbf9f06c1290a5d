/*
 * Times how fast a list of files can be read and, on request, hashes each file on the way. The
 * full measure() does the work through a MeasureIO that supplies both files and clock; the shorter
 * overload runs it on PosixMeasureIO. Passes over the list repeat only under a time budget.
 * CardFit::fits is a separate piece of arithmetic.
 */
#include "devices/CardReadBench.h"

#include "devices/MeasureIO.h"
#include "foundation/XXH64.h"

#include <chrono>
#include <cmath>
#include <memory>

namespace tolvane {

namespace CardReadBench {

std::optional<Reading> measure(const QStringList& files, qint64 byteLimit, double timeBudgetSeconds, bool takePrints,
                               const std::function<bool()>& shouldContinue, const std::function<void(qint64)>& progress,
                               MeasureIO& io)
{
    if (files.isEmpty())
        return std::nullopt;
    AlignedBuffer buffer(blockBytes);
    if (!buffer)
        return std::nullopt;

    const bool timed = timeBudgetSeconds > 0;
    // A time budget replaces byteLimit altogether. The cap is compared between blocks, so with
    // full 8 MiB reads a limit of 20 MiB stops at 24 MiB.
    const qint64 cap = timed ? timedCap : byteLimit;
    const auto start = io.now();
    const auto elapsed = [&] { return std::chrono::duration<double>(io.now() - start).count(); };
    const auto keepGoing = [&] { return !shouldContinue || shouldContinue(); };

    Reading reading;
    qint64 total = 0;
    double lastReport = 0;
    bool finished = false;
    while (!finished) {
        const qint64 passStart = total;
        for (const QString& path : files) {
            if (total >= cap || (timed && elapsed() >= timeBudgetSeconds)) {
                finished = true;
                break;
            }
            if (!keepGoing())
                return std::nullopt;
            std::unique_ptr<MeasureFile> file = io.openForReading(path);
            if (!file)
                continue;
            std::unique_ptr<XXH64::Streaming> print;
            // A path that already has its print is not hashed again on later passes; one cut short
            // starts afresh.
            if (takePrints && !reading.fingerprints.contains(path))
                print = std::make_unique<XXH64::Streaming>(0);
            for (;;) {
                // Leaves only this file; the check at the top of the file loop then ends the whole
                // run.
                if (timed && elapsed() >= timeBudgetSeconds)
                    break;
                if (!keepGoing())
                    return std::nullopt;
                const qint64 got = file->read(buffer.data(), blockBytes);
                if (got < 0)
                    break;
                if (got == 0) {
                    // Only a read of 0 bytes shows the end of the file, so a file left early gets
                    // no print.
                    if (print)
                        reading.fingerprints[path] = XXH64::hex(print->digest());
                    break;
                }
                if (print)
                    print->update(buffer.data(), got);
                total += got;
                if (progress) {
                    const double now = elapsed();
                    // Reports the average since the start, at most every quarter second:
                    // 100,000,000 bytes after 0.3 s gives 333.
                    if (now > 0 && now - lastReport >= 0.25) {
                        const double mbs = double(total) / now / 1e6;
                        if (std::isfinite(mbs))
                            progress(qint64(std::trunc(mbs)));
                        lastReport = now;
                    }
                }
                if (total >= cap)
                    break;
            }
        }
        // A timed bench goes round again while a pass still reads anything.
        if (!timed || total == passStart)
            finished = true;
    }

    const double seconds = elapsed();
    if (total < smallestReading || !(seconds > 0))
        return std::nullopt;
    const double mbs = double(total) / seconds / 1e6;
    // Written as negations so that a NaN is refused too.
    if (!(mbs > 1) || !(mbs < 50000))
        return std::nullopt;
    reading.mbs = mbs;
    reading.bytes = total;
    reading.seconds = seconds;
    reading.sustained = timed;
    return reading;
}

std::optional<Reading> measure(const QStringList& files, qint64 byteLimit, double timeBudgetSeconds, bool takePrints,
                               const std::function<bool()>& shouldContinue, const std::function<void(qint64)>& progress)
{
    PosixMeasureIO io;
    return measure(files, byteLimit, timeBudgetSeconds, takePrints, shouldContinue, progress, io);
}

} // namespace CardReadBench

bool CardFit::fits(double room, double size, double reserve)
{
    // Strict: with room 100 and reserve 10, size 89 fits and 90 does not.
    return room > 0 && size > 0 && size < room - reserve;
}

} // namespace tolvane
