#pragma once

#include "clipcheck/OpenCheck.h"

#include <optional>
#include <vector>

// The timing check: the frame timing of one clip from its packet time
// stamps, without decoding it. It names frames missing from the sequence, a
// frame count that does not match the header, and a spacing that wanders.
namespace tolvane::Screening {

// None: the clip was not timed (the header run gave nothing, could not be
// run, or was stopped). Otherwise up to three findings, in the order missing
// frames, frame count, variable frame rate; key left empty for the run.
std::optional<std::vector<ScreeningFinding>> timingCheck(const QString& name, const QString& path,
                                                         const ProbeTool& probe, const std::optional<QString>& source,
                                                         std::stop_token stop = {});

// The same from the two probe answers: the stream header facts
// (default=nw=1) and the packet times (csv=p=0).
std::optional<std::vector<ScreeningFinding>> judgeTiming(const QString& name, const std::optional<QString>& source,
                                                         const std::optional<QString>& header,
                                                         const QString& packets);

} // namespace tolvane::Screening
