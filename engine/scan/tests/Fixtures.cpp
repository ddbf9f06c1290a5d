// The shared card fixtures, compiled into this test binary.
#include "CardFixtures.cpp"

#include "recognition/CaptureTime.h"

#include <QByteArray>

#include <ctime>

namespace {
// Every reading "in the machine's zone" is tested away from UTC, in a zone
// without daylight saving, so a result that ignores the zone shows.
const bool zonePinned = [] {
    qputenv("TZ", "Asia/Kolkata");
    ::tzset();
    // Reading a movie's date must not depend on how busy the machine is;
    // the cut-off itself is tested with a stand-in that never answers.
    tolvane::CaptureTime::setContainerWait(std::chrono::milliseconds(60000));
    return true;
}();
} // namespace
