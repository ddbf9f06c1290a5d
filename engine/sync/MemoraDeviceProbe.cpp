/*
 * Describes the device behind a path by joining two lookups made through one reader: the facts of
 * the mounted volume, then an observation of the hardware. Either can come back empty without
 * losing what the other found, so the caller gets a record and never an error.
 */
#include "sync/MemoraDeviceProbe.h"

#include "devices/DeviceObservation.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <algorithm>

namespace tolvane::MemoraDeviceProbe {

std::optional<QString> cleanSerial(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    // A serial of nothing but zeros tells no device apart, so "0000" gives none, while " 0012 "
    // gives "0012" with its zeros kept.
    if (t.isEmpty() || std::all_of(t.begin(), t.end(), [](QChar c) { return c == QLatin1Char('0'); }))
        return std::nullopt;
    return t;
}

std::optional<QString> hardwareSerial(const QHash<QString, QString>& udevProperties)
{
    // Tried in this order, and a key with a blank or all-zero value does not end the search:
    // "0000" under the first and "AB12" under the second gives "AB12".
    for (const char* key : {"ID_USB_SERIAL_SHORT", "ID_SERIAL_SHORT", "ID_SCSI_SERIAL"}) {
        const auto it = udevProperties.constFind(QString::fromLatin1(key));
        if (it == udevProperties.constEnd())
            continue;
        if (auto serial = cleanSerial(*it))
            return serial;
    }
    return std::nullopt;
}

MemoraDevice probe(const QString& path, const QString& role)
{
    return probe(path, role, VolumeFactsReader::system());
}

MemoraDevice probe(const QString& path, const QString& role, const VolumeFactsReader& reader)
{
    MemoraDevice d;
    d.role = role;
    const auto facts = reader.facts(path);
    if (facts) {
        d.volumeUUID = facts->uuid;
        d.capacityBytes = facts->totalBytes;
        // The mount's own type stands in when the facts name no file system.
        d.filesystem = facts->fileSystem.isEmpty() ? facts->mount.fsType : facts->fileSystem;
        if (const auto name = facts->volumeName())
            d.label = *name;
        if (!facts->deviceName.isEmpty())
            d.hardwareSerial = hardwareSerial(reader.udevProperties(facts->mount.major, facts->mount.minor));
    } else {
        // The file system could not be asked: present, and empty.
        d.filesystem = QString();
    }
    // Reached both when the volume has no name and when its facts could not be read.
    if (d.label.isEmpty())
        d.label = PathText::lastComponent(path);
    if (const auto seen = DeviceObservation::observe(path, reader)) {
        d.model = seen->model;
        d.vendor = seen->vendor;
        d.connection = seen->protocolName;
    }
    return d;
}

} // namespace tolvane::MemoraDeviceProbe
