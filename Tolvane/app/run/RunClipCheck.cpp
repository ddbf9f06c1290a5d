/*
 * Hands clips to Screening with FFmpeg tools, two time limits and a thread count, and returns its
 * report to the caller in the same call. Both kinds of check keep the machine awake while they
 * read. Overlapping checks share one locked count of readers.
 */
#include "app/run/RunClipCheck.h"

#include "clipcheck/ScreeningRun.h"
#include "foundation/UserDefaults.h"
#include "recognition/FFmpegTools.h"

#include <algorithm>
#include <thread>

namespace tolvane::app {

ScreeningClipCheck::ScreeningClipCheck(ScanwiseActivity& activity, UserDefaults& settings, SleepInhibitor* awake)
    : activity_(activity), settings_(settings), awake_(awake)
{
}

void ScreeningClipCheck::holdAwake(bool hold)
{
    if (!awake_)
        return;
    // Checks of two runs (or an owed one) may overlap: the first holds, the
    // last releases.
    std::lock_guard guard(awakeLock_);
    // Every hold needs its matching release: with two checks the count goes 0, 1, 2, 1, 0, and
    // only the first and last steps reach the inhibitor.
    if (hold && reading_++ == 0)
        (void)awake_->hold(QStringLiteral("Checking clips"));
    else if (!hold && --reading_ == 0)
        awake_->release();
}

int ScreeningClipCheck::decodeThreads() const
{
    const qint64 chosen = settings_.integer(QStringLiteral("scanwiseDecodeThreads")).value_or(0);
    // Zero and negative settings fall through to the automatic width; the cap applies before
    // narrowing to int.
    if (chosen >= 1)
        return int(std::min<qint64>(chosen, 64));
    // hardware_concurrency() may return 0 when the count is unknown.
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, cores / Screening::decodeWidth);
}

bool ScreeningClipCheck::canCheck(const QString& path, FileRole role) const
{
    return Screening::canCheck(path, role, FFmpegTools::locate());
}

ScreeningReport ScreeningClipCheck::run(const ClipCheckOrder& order)
{
    const Screening::RunTools tools(FFmpegTools::locate(), probeTimeout, decodeTimeout, decodeThreads());
    Screening::RunCallbacks callbacks;
    callbacks.progress = order.progress;
    callbacks.onClip = order.onClip;
    holdAwake(true);
    ScreeningReport report = Screening::run(order.files, order.deep, tools, {}, callbacks, order.stop);
    holdAwake(false);
    return report;
}

// Unlike run(), passes no stop token or callbacks.
ScreeningReport ScreeningClipCheck::openOnly(const std::vector<ReportFile>& files)
{
    const Screening::RunTools tools(FFmpegTools::locate(), probeTimeout, decodeTimeout, decodeThreads());
    holdAwake(true);
    ScreeningReport report = Screening::openOnly(files, tools);
    holdAwake(false);
    return report;
}

void ScreeningClipCheck::stopAll()
{
    Screening::stopAll();
}

} // namespace tolvane::app
