/*
 * Condenses the volume facts for a path into a small record of the device behind it, and carries
 * that record to and from JSON. observe() turns empty texts into absent fields and takes the bus
 * word and the internal flag from DeviceLink. Absence is kept throughout: summary() and toJson()
 * skip absent fields, and fromJson() accepts their lack.
 */
#include "devices/DeviceObservation.h"

#include "devices/DeviceLink.h"
#include "foundation/VolumeFacts.h"

#include <QStringList>

namespace tolvane {

namespace {

std::optional<QString> present(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Names the offending key in the message, so a reader can tell which field broke the record.
Error malformed(const char* key)
{
    return Error{QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                     .arg(QString::fromLatin1(key)),
                 0};
}

} // namespace

std::optional<DeviceObservation> DeviceObservation::observe(const QString& path, const VolumeFactsReader& reader)
{
    const auto facts = reader.facts(path);
    if (!facts || facts->deviceName.isEmpty())
        return std::nullopt;
    // DeviceLink::isInternal() takes device facts rather than volume facts, so the shared fields
    // are copied over.
    BlockDeviceFacts device;
    device.deviceName = facts->deviceName;
    device.wholeDisk = facts->wholeDisk;
    device.removable = facts->removable;
    device.rotational = facts->rotational;
    device.transport = facts->transport;
    device.bus = facts->bus;
    device.sdCard = facts->sdCard;

    DeviceObservation o;
    o.model = present(facts->model);
    o.vendor = present(facts->vendor);
    o.protocolName = DeviceLink::protocolName(facts->transport);
    o.revision = present(facts->revision);
    o.isInternal = DeviceLink::isInternal(device);
    o.bsdName = present(facts->deviceName);
    // A device that names neither what it is nor how it hangs on the machine
    // tells the run record nothing worth keeping.
    if (!o.model && !o.protocolName)
        return std::nullopt;
    return o;
}

std::optional<DeviceObservation> DeviceObservation::observe(const QString& path)
{
    return observe(path, VolumeFactsReader::system());
}

QString DeviceObservation::summary() const
{
    QStringList parts;
    // The order of this list is the order shown: with no vendor, a model "X1" on USB gives "X1 ·
    // USB".
    for (const auto* part : {&vendor, &model, &protocolName}) {
        if (*part)
            parts << **part;
    }
    return parts.isEmpty() ? QStringLiteral("—") : parts.join(QStringLiteral(" · "));
}

nlohmann::json DeviceObservation::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    const auto put = [&object](const char* key, const std::optional<QString>& value) {
        if (value)
            object[key] = value->toStdString();
    };
    put("model", model);
    put("vendor", vendor);
    put("protocolName", protocolName);
    put("revision", revision);
    // Tests presence, not the value, so a known false is written and stays distinct from unknown.
    if (isInternal)
        object["isInternal"] = *isInternal;
    put("bsdName", bsdName);
    return object;
}

// Missing and null keys leave a field absent, and unknown keys are ignored, but one value of the
// wrong type fails the whole record. An empty object is accepted and gives an observation with
// every field absent, which observe() itself would not return.
Result<DeviceObservation> DeviceObservation::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(malformed("device"));
    DeviceObservation o;
    // Pairs each key with the field of o it fills; the keys must stay the same as those toJson()
    // writes.
    const std::pair<const char*, std::optional<QString>*> texts[] = {
        {"model", &o.model}, {"vendor", &o.vendor}, {"protocolName", &o.protocolName},
        {"revision", &o.revision}, {"bsdName", &o.bsdName},
    };
    for (const auto& [key, target] : texts) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            continue;
        if (!it->is_string())
            return std::unexpected(malformed(key));
        *target = QString::fromStdString(it->get<std::string>());
    }
    const auto internal = object.find("isInternal");
    if (internal != object.end() && !internal->is_null()) {
        if (!internal->is_boolean())
            return std::unexpected(malformed("isInternal"));
        o.isInternal = internal->get<bool>();
    }
    return o;
}

} // namespace tolvane
