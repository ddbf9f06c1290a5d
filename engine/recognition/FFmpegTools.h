#pragma once

// The programs' location lives in the foundation, where the rewrap engine
// (built before recognition) finds it too.
#include "foundation/FFmpegTools.h"
