// Dates in these tests are read in a pinned machine zone.
#include "MachineZone.h"
