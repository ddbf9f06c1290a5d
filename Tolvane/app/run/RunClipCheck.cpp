#include "app/run/RunClipCheck.h"

#include "clipcheck/ScreeningRun.h"
#include "foundation/UserDefaults.h"
#include "recognition/FFmpegTools.h"

#include <algorithm>
#include <thread>

namespace tolvane::app {

ScreeningClipCheck::ScreeningClipCheck(ScanwiseActivity& activity, UserDefaults& settings)
    : activity_(activity), settings_(settings)
{
}

int ScreeningClipCheck::decodeThreads() const
{
    const qint64 chosen = settings_.integer(QStringLiteral("scanwiseDecodeThreads")).value_or(0);
    if (chosen >= 1)
        return int(std::min<qint64>(chosen, 64));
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
    return Screening::run(order.files, order.deep, tools, {}, callbacks, order.stop);
}

ScreeningReport ScreeningClipCheck::openOnly(const std::vector<ReportFile>& files)
{
    const Screening::RunTools tools(FFmpegTools::locate(), probeTimeout, decodeTimeout, decodeThreads());
    return Screening::openOnly(files, tools);
}

void ScreeningClipCheck::stopAll()
{
    Screening::stopAll();
}

} // namespace tolvane::app
