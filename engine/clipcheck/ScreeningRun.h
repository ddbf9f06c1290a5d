#pragma once

#include "clipcheck/FullDecode.h"
#include "clipcheck/OpenCheck.h"
#include "clipcheck/ScreeningSchedule.h"
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "recognition/FFmpegTools.h"
#include "report/ClipCheckFacts.h"
#include "report/ReportData.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

// The clip-check run over the delivered copy of a finished offload: every
// verified file is opened, every clip that opened is timed, and clips are
// decoded, all of them in deep mode ("Scanwise"), the last clip of each card
// folder in quick mode ("QC"). One report comes back.
namespace tolvane::Screening {

// Clip key -> findings of a full decode that finished in an earlier run.
using DoneDecodes = std::map<QString, std::vector<ScreeningFinding>>;

// The programs the run reads clips with, and how long each child may take.
// None of these has a default: without the programs engine formats are not
// checked, and a child without a time-out can hold the check for ever.
struct RunTools {
    std::optional<FFmpegPrograms> programs;
    std::chrono::milliseconds probeTimeout;
    std::chrono::milliseconds decodeTimeout;
    int decodeThreads;
    RunTools(std::optional<FFmpegPrograms> programs, std::chrono::milliseconds probeTimeout,
             std::chrono::milliseconds decodeTimeout, int decodeThreads)
        : programs(std::move(programs)), probeTimeout(probeTimeout), decodeTimeout(decodeTimeout),
          decodeThreads(decodeThreads)
    {
    }
};

struct RunCallbacks {
    // (clips decoded so far, clips to decode); may arrive on any thread, and
    // a later call may carry a smaller count.
    std::function<void(qint64, qint64)> progress;
    // (clip key, findings of its full decode; empty for a clean clip).
    std::function<void(const QString&, const std::vector<ScreeningFinding>&)> onClip;
};

// How many checks of each kind read the delivery drive at once.
inline constexpr int openWidth = 8;
inline constexpr int timingWidth = 4;
inline constexpr int decodeWidth = 2;

struct OpenPhase {
    ScreeningReport report;
    std::set<QString> notCheckedKeys;
};

// The open check of every verified, delivered file. It runs to the end even
// after a stop: each check is short and bounded by its time-out.
OpenPhase openPhase(const std::vector<ReportFile>& files, const RunTools& tools);

// The report of the open phase alone.
ScreeningReport openOnly(const std::vector<ReportFile>& files, const RunTools& tools);

// The whole run. `done` holds decodes of an earlier run; they are not run
// again, and their findings are reported only for clips that are still
// decode targets of this run. A stop ends the timing and decode phases: the
// running children are killed and the report tells how far it came.
ScreeningReport run(const std::vector<ReportFile>& files, bool deep, const RunTools& tools, const DoneDecodes& done,
                    const RunCallbacks& callbacks, std::stop_token stop = {});

// The copy each file is read from: the first drive in read order
// (solid-state and faster first) on which the engine verified that file and
// planned an output. A file without such a drive keeps the landing it had.
// Files are matched to the plan by their saved name; the first planned file
// of a name counts.
std::vector<ReportFile> chooseCopies(std::vector<ReportFile> files, const CopyJob& job, const JobResult& result,
                                     const std::vector<ScreeningSchedule::Drive>& drives);

// The quit guard: stops every decoder child of every run.
void stopAll();

} // namespace tolvane::Screening
