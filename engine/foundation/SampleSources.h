#pragma once

#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"

#include <vector>

// The built-in sample source and drives, from which papers can be shown
// before any card has been copied. Made once per process on first use.
namespace tolvane::SampleSources {

// "SATURN": a camera card of ten MXF clips, no card identifier, no camera name.
const SourceCard& card();

// Two drives without volume or verdict: an SSD "SAMSUNG · 9F3A2E" (1000 GB,
// 300 GB free) and a spinning "LACIE · 7B1D8C" (2000 GB, 880 GB free).
const std::vector<DestinationDrive>& drives();

} // namespace tolvane::SampleSources
