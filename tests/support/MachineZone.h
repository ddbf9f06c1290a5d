#pragma once

// Included once by each test binary that reads dates "in the machine's zone".

#include "recognition/CaptureTime.h"

#include <QByteArray>

#include <chrono>
#include <ctime>

namespace tolvane::testsupport {

// Every reading in the machine's zone is tested away from UTC, in a zone
// without daylight saving, so a result that ignores the zone shows.
inline constexpr const char* pinnedZone = "Asia/Kolkata";

inline const bool machineZonePinned = [] {
    qputenv("TZ", pinnedZone);
    ::tzset();
    // Reading a movie's date must not depend on how busy the machine is;
    // the cut-off itself is tested with a stand-in that never answers.
    CaptureTime::setContainerWait(std::chrono::milliseconds(60000));
    return true;
}();

// Moves the machine to another zone for one test and back to the pinned one
// after it, for cases that need a zone with daylight saving.
class ScopedMachineZone {
public:
    explicit ScopedMachineZone(const char* zone)
    {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~ScopedMachineZone()
    {
        qputenv("TZ", pinnedZone);
        ::tzset();
    }
    ScopedMachineZone(const ScopedMachineZone&) = delete;
    ScopedMachineZone& operator=(const ScopedMachineZone&) = delete;
};

} // namespace tolvane::testsupport
