// The shared card fixtures, compiled into this test binary.
#include "CardFixtures.cpp"

#include <QByteArray>

#include <ctime>

namespace {
// Every reading "in the machine's zone" is tested away from UTC, in a zone
// without daylight saving, so a result that ignores the zone shows.
const bool zonePinned = [] {
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    return true;
}();
} // namespace
