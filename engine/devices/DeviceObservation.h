#pragma once

#include "foundation/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tolvane {

class VolumeFactsReader;

// What the system says about the physical device behind a volume: it names
// the reader or drive that took part in a run, in the run record and the
// card history, and gives the SMART probe its device name.
struct DeviceObservation {
    std::optional<QString> model;
    std::optional<QString> vendor;
    std::optional<QString> protocolName; // the bus: "USB", "SATA", "PCI-Express", "Secure Digital" …
    std::optional<QString> revision;     // firmware revision
    std::optional<bool> isInternal;      // built into the machine
    std::optional<QString> bsdName;      // kernel name of the volume's block device ("sdb1")

    // The device behind the volume that holds path (a volume, or any file or
    // folder on it; a path that no longer exists is judged by its nearest
    // existing parent). None when the volume has no block device, or the
    // system names neither its model nor its bus. Blocks on the file system.
    static std::optional<DeviceObservation> observe(const QString& path);
    static std::optional<DeviceObservation> observe(const QString& path, const VolumeFactsReader& reader);

    // The present ones of vendor, model and protocol joined with " · ";
    // "—" when all three are absent.
    QString summary() const;

    // Keys "model", "vendor", "protocolName", "revision", "isInternal",
    // "bsdName", each only when present.
    nlohmann::json toJson() const;
    static Result<DeviceObservation> fromJson(const nlohmann::json& object);

    bool operator==(const DeviceObservation&) const = default;
};

} // namespace tolvane
