#pragma once

#include "foundation/Error.h"

#include <QString>

#include <chrono>
#include <functional>

namespace tolvane {

class VolumeFactsReader;

struct EjectOptions {
    // The D-Bus address the disk service listens on; empty for the system bus.
    QString busAddress;
    // Unmounting waits for the volume's write-back, which on a slow stick
    // takes minutes; the other calls answer at once.
    std::chrono::milliseconds unmountTimeout{std::chrono::minutes(10)};
    std::chrono::milliseconds callTimeout{std::chrono::seconds(60)};
    const VolumeFactsReader* reader = nullptr;         // none: this machine
    std::function<void(const QString&)> journal;       // none: the run journal
};

// Eject through udisks2 over D-Bus: every mounted file system of the device
// that holds a path is unmounted (an encrypted one locked after), then the
// device is ejected (removable media in a reader) or powered off (a drive
// whose bus allows it). Synchronous; call it off the main thread.
namespace UDisksEject {

inline constexpr char service[] = "org.freedesktop.UDisks2";

// The service's refusal comes back with its own words; a busy volume carries
// code EBUSY. Once every file system is unmounted the eject has succeeded: a
// refused power-off only leaves a journal line, since the volume is safe to
// pull.
Result<void> eject(const QString& path, const EjectOptions& options = {});

} // namespace UDisksEject

} // namespace tolvane
