#include "devices/DeviceObservation.h"

#include "foundation/JsonRecord.h"
#include "foundation/PathText.h"
#include "foundation/VolumeFacts.h"

#include <QFile>
#include <QStringList>

namespace tolvane {

namespace {

std::optional<QString> nonEmpty(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// The bus words people know from drive enclosures and system reports.
std::optional<QString> protocolFor(const VolumeFacts& facts)
{
    if (facts.sdCard && facts.transport == u"mmc")
        return QStringLiteral("Secure Digital");
    const QString t = facts.transport;
    if (t == u"usb")
        return QStringLiteral("USB");
    if (t == u"nvme")
        return QStringLiteral("PCI-Express");
    if (t == u"mmc")
        return QStringLiteral("Secure Digital");
    if (t == u"ata")
        return QStringLiteral("SATA");
    if (t == u"scsi")
        return QStringLiteral("SCSI");
    if (t == u"virtio")
        return QStringLiteral("VirtIO");
    if (t == u"virtual")
        return QStringLiteral("Virtual Interface");
    return nonEmpty(facts.bus.toUpper());
}

QString firstLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).section(QChar(u'\n'), 0, 0).trimmed();
}

// The disk's firmware revision: "rev" for SCSI-like disks, "firmware_rev"
// for NVMe controllers, "fwrev" for memory cards.
std::optional<QString> revisionOf(const VolumeFactsReader& reader, const QString& wholeDisk)
{
    if (!PathText::isSafeComponent(wholeDisk))
        return std::nullopt;
    const QString device = PathText::appending(reader.root(), QStringLiteral("sys/class/block/") + wholeDisk + QStringLiteral("/device"));
    for (const char* name : {"rev", "firmware_rev", "fwrev"}) {
        const QString value = firstLine(device + QLatin1Char('/') + QLatin1String(name));
        if (!value.isEmpty())
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<DeviceObservation> DeviceObservation::observe(const QString& path)
{
    return observe(path, VolumeFactsReader::system());
}

std::optional<DeviceObservation> DeviceObservation::observe(const QString& path, const VolumeFactsReader& reader)
{
    const std::optional<VolumeFacts> facts = reader.facts(path);
    if (!facts || facts->deviceName.isEmpty())
        return std::nullopt;
    DeviceObservation o;
    o.model = nonEmpty(facts->model);
    o.vendor = nonEmpty(facts->vendor);
    o.protocolName = protocolFor(*facts);
    if (!o.model && !o.protocolName)
        return std::nullopt;
    o.revision = revisionOf(reader, facts->wholeDisk);
    const bool external = facts->transport == u"usb" || facts->sdCard || facts->transport == u"virtual"
                          || facts->removable.value_or(false);
    o.isInternal = !external;
    o.bsdName = facts->deviceName;
    return o;
}

QString DeviceObservation::summary() const
{
    QStringList parts;
    for (const auto* field : {&vendor, &model, &protocolName})
        if (*field)
            parts << **field;
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

nlohmann::json DeviceObservation::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    if (bsdName)
        object["bsdName"] = bsdName->toStdString();
    if (isInternal)
        object["isInternal"] = *isInternal;
    if (model)
        object["model"] = model->toStdString();
    if (protocolName)
        object["protocolName"] = protocolName->toStdString();
    if (revision)
        object["revision"] = revision->toStdString();
    if (vendor)
        object["vendor"] = vendor->toStdString();
    return object;
}

Result<DeviceObservation> DeviceObservation::fromJson(const nlohmann::json& object)
{
    using namespace JsonRecord;
    return decode([&] {
        objectValue(object, "device");
        DeviceObservation o;
        o.model = optionalText(object, "model");
        o.vendor = optionalText(object, "vendor");
        o.protocolName = optionalText(object, "protocolName");
        o.revision = optionalText(object, "revision");
        o.isInternal = optionalBool(object, "isInternal");
        o.bsdName = optionalText(object, "bsdName");
        return o;
    });
}

} // namespace tolvane
