#pragma once

#include "history/MemoraDevice.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tolvane {

class VolumeFactsReader;

// What a run's register says of one device that took part in it, read
// through the volume-facts layer (the mount table, sysfs and udev): the
// volume's UUID, name, capacity and file system, and the device's model,
// vendor, bus and serial number. A fact that cannot be read stays absent;
// a volume's creation date is not something Linux keeps, so it always is.
namespace MemoraDeviceProbe {

// The device of the volume that holds path (a volume, or any folder on it).
// Never fails: a device with the role and a label comes back whatever the
// system answers. Blocks on the file system.
MemoraDevice probe(const QString& path, const QString& role);
MemoraDevice probe(const QString& path, const QString& role, const VolumeFactsReader& reader);

// The serial number in a block device's udev properties: the USB bridge's
// first, then the disk's own; none when neither carries one.
std::optional<QString> hardwareSerial(const QHash<QString, QString>& udevProperties);

// Trimmed; none for none, an empty text or a run of zeros.
std::optional<QString> cleanSerial(const std::optional<QString>& text);

} // namespace MemoraDeviceProbe

} // namespace tolvane
