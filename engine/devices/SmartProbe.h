#pragma once

#include "devices/SmartReading.h"

#include <QString>

#include <functional>
#include <optional>

// Turns a kernel block-device name ("sdb1", "nvme0n1p2") into a health
// reading. The reliability ledger asks it for the source and every
// destination after each run, on the ledger's own queue, never on the deck's
// thread.
namespace tolvane::SmartProbe {

using Reader = std::function<SmartReading(const std::optional<QString>& deviceName)>;

// The reading of that device. No name, or an empty one, is absent with no
// device; a name that is not a block device of this machine is absent with
// that device. Every other name goes to the installed reader.
SmartReading read(const std::optional<QString>& deviceName);

// The reader that asks the device itself. Until one is installed, a device
// that exists reads as not supported, with the reason "no SMART reader on
// this system", so a run record never claims health values nobody read.
// An empty reader restores that.
void setReader(Reader reader);

// Where block devices are looked up (a fixture tree in tests); "/" by default.
void setSystemRoot(const QString& root);

} // namespace tolvane::SmartProbe
