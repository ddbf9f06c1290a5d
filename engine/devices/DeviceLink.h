#pragma once

#include <QString>

#include <optional>

namespace tolvane {

struct BlockDeviceFacts;

// The words the system uses for how a disk is attached, taken from the bus
// the kernel found it on: "USB", "SATA", "PCI-Express" (NVMe), "Secure
// Digital", "SCSI", "VirtIO", "Virtual Interface" (loop, device-mapper, RAM
// disks). Device facts show it as the protocol, SMART readings as the link.
namespace DeviceLink {

// The word for a transport of the volume-facts layer; none when unknown.
std::optional<QString> protocolName(const QString& transport);

// "Secure Digital" for an SD or MMC card, in a built-in slot or behind a
// USB reader; none otherwise.
std::optional<QString> cardType(const BlockDeviceFacts& device);

// Built into the machine: a disk on an internal bus that is not removable.
// USB, virtual devices and removable media are not; none when the bus is
// unknown.
std::optional<bool> isInternal(const BlockDeviceFacts& device);

} // namespace DeviceLink

} // namespace tolvane
