#pragma once

// The papers' size wording lives with the drive facts, which word a lane's
// space the same way; the papers keep reaching it here.
#include "foundation/SizeText.h"
