#pragma once

#include "foundation/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tolvane {

class VolumeFactsReader;

// What the system says about the physical device behind a volume: model,
// vendor, the bus it hangs on, firmware revision, whether it is built in, and
// the kernel name of the volume's block device. Kept in run records for the
// source and each destination. Equal field by field.
struct DeviceObservation {
    std::optional<QString> model;
    std::optional<QString> vendor;
    std::optional<QString> protocolName; // "USB", "SATA", "PCI-Express", "Secure Digital" …
    std::optional<QString> revision;
    std::optional<bool> isInternal;
    std::optional<QString> bsdName;      // "sdb1", "nvme0n1p2", "mmcblk0p1"

    // The device behind the volume holding path; none when no block device
    // can be described, or when it names neither a model nor a bus.
    static std::optional<DeviceObservation> observe(const QString& path);
    static std::optional<DeviceObservation> observe(const QString& path, const VolumeFactsReader& reader);

    // "vendor · model · protocol", the present ones; "—" when none is.
    QString summary() const;

    // Keys "bsdName", "isInternal", "model", "protocolName", "revision",
    // "vendor", each only when present; an empty object when none is.
    nlohmann::json toJson() const;
    static Result<DeviceObservation> fromJson(const nlohmann::json& object);

    bool operator==(const DeviceObservation&) const = default;
};

} // namespace tolvane
