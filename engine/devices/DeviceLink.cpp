/*
 * Translates the transport and removable facts of a block device into display words and an
 * internal-or-not answer, with none standing for unknown.
 */
#include "devices/DeviceLink.h"

#include "foundation/VolumeFacts.h"

namespace tolvane::DeviceLink {

// Matching is exact and in lower case; a name outside the table, such as "firewire", comes out as
// "FIREWIRE".
std::optional<QString> protocolName(const QString& transport)
{
    if (transport == u"usb")
        return QStringLiteral("USB");
    if (transport == u"nvme")
        return QStringLiteral("PCI-Express");
    if (transport == u"ata")
        return QStringLiteral("SATA");
    if (transport == u"mmc")
        return QStringLiteral("Secure Digital");
    if (transport == u"scsi")
        return QStringLiteral("SCSI");
    if (transport == u"virtio")
        return QStringLiteral("VirtIO");
    if (transport == u"virtual")
        return QStringLiteral("Virtual Interface");
    if (transport.isEmpty())
        return std::nullopt;
    // A bus udev named that the table does not know: its own word, upper-cased.
    return transport.toUpper();
}

std::optional<QString> cardType(const BlockDeviceFacts& device)
{
    if (device.sdCard)
        return QStringLiteral("Secure Digital");
    return std::nullopt;
}

std::optional<bool> isInternal(const BlockDeviceFacts& device)
{
    if (device.transport.isEmpty())
        return std::nullopt;
    // The bus decides before the removable flag, so a USB disk that reports itself as fixed still
    // counts as external.
    if (device.transport == u"usb" || device.transport == u"virtual")
        return false;
    if (device.removable == true)
        return false;
    return true;
}

} // namespace tolvane::DeviceLink
