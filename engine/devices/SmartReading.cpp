#include "devices/SmartReading.h"

#include "foundation/JsonRecord.h"

#include <algorithm>

namespace tolvane {

using namespace JsonRecord;

// ---- Values -------------------------------------------------------------

std::optional<SmartReading::Attribute> SmartReading::Values::attribute(qint64 id) const
{
    const auto it = std::find_if(attributes.begin(), attributes.end(), [&](const Attribute& a) { return a.id == id; });
    if (it == attributes.end())
        return std::nullopt;
    return *it;
}

std::optional<qint64> SmartReading::Values::lifePercent() const
{
    if (bus == Bus::nvme) {
        if (!percentUsed)
            return std::nullopt;
        return std::clamp<qint64>(100 - *percentUsed, 0, 100);
    }
    if (solidState != true)
        return std::nullopt;
    // The wear counters SSD makers use, in the order they are trusted; a
    // normalized value above 100 is not a percentage and is passed over.
    for (qint64 id : {231, 202, 169, 233, 177}) {
        const std::optional<Attribute> a = attribute(id);
        if (a && a->normalized <= 100)
            return a->normalized;
    }
    return std::nullopt;
}

std::optional<SmartReading::Values::SectorHealth> SmartReading::Values::sectorHealth() const
{
    if (bus != Bus::sata || solidState == true)
        return std::nullopt;
    const auto rawOf = [&](qint64 id) -> std::optional<quint64> {
        if (const auto a = attribute(id))
            return a->raw;
        return std::nullopt;
    };
    SectorHealth health;
    health.reallocated = rawOf(5);
    health.pending = rawOf(197);
    health.offlineUncorrectable = rawOf(198);
    health.uncorrectableErrors = rawOf(187);
    health.powerOnHours = rawOf(9);
    if (!health.reallocated && !health.pending && !health.offlineUncorrectable && !health.uncorrectableErrors)
        return std::nullopt;
    return health;
}

SmartReading::Values::SectorHealth::Tier SmartReading::Values::SectorHealth::tier() const
{
    if (uncorrectableErrors.value_or(0) > 0)
        return Tier::critical;
    if (reallocated.value_or(0) > 0 || pending.value_or(0) > 0 || offlineUncorrectable.value_or(0) > 0)
        return Tier::worn;
    return Tier::clean;
}

quint64 SmartReading::Values::SectorHealth::badSectors() const
{
    return reallocated.value_or(0) + pending.value_or(0) + offlineUncorrectable.value_or(0);
}

QString SmartReading::Values::SectorHealth::tierWord(Tier tier)
{
    switch (tier) {
    case Tier::clean: return QStringLiteral("clean");
    case Tier::worn: return QStringLiteral("worn");
    case Tier::critical: return QStringLiteral("critical");
    }
    return {};
}

// ---- Constructors and words -------------------------------------------

SmartReading SmartReading::reported(Values values, std::optional<QString> device, std::optional<QString> link,
                                    std::optional<Medium> medium)
{
    if (!medium) {
        if (values.bus == Bus::nvme)
            medium = Medium::solidState;
        else if (values.solidState)
            medium = *values.solidState ? Medium::solidState : Medium::rotational;
    }
    SmartReading r;
    r.availability = Availability::reported;
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    r.measured = std::move(values);
    return r;
}

SmartReading SmartReading::unsupported(QString reason, std::optional<QString> device, std::optional<QString> link,
                                       std::optional<Medium> medium)
{
    SmartReading r;
    r.availability = Availability::notSupported;
    r.reason = std::move(reason);
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

SmartReading SmartReading::blocked(std::optional<QString> device, std::optional<QString> link,
                                   std::optional<Medium> medium)
{
    SmartReading r;
    r.availability = Availability::blockedByBridge;
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

SmartReading SmartReading::absent(std::optional<QString> device, std::optional<QString> link)
{
    SmartReading r;
    r.availability = Availability::absent;
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

QString SmartReading::memoryCardReason()
{
    return QStringLiteral("a memory card in a reader — no SMART inside it");
}

QString SmartReading::word(Availability availability)
{
    switch (availability) {
    case Availability::notSupported: return QStringLiteral("unsupported");
    case Availability::reported: return QStringLiteral("reported");
    case Availability::blockedByBridge: return QStringLiteral("blocked");
    case Availability::absent: return QStringLiteral("absent");
    }
    return {};
}

QString SmartReading::mediumWord(Medium medium)
{
    switch (medium) {
    case Medium::solidState: return QStringLiteral("ssd");
    case Medium::rotational: return QStringLiteral("hdd");
    case Medium::memoryCard: return QStringLiteral("card");
    }
    return {};
}

QString SmartReading::busWord(Bus bus)
{
    return bus == Bus::nvme ? QStringLiteral("nvme") : QStringLiteral("sata");
}

std::optional<SmartReading::Values> SmartReading::reportedValues() const
{
    if (availability != Availability::reported)
        return std::nullopt;
    return measured;
}

// ---- Journal line --------------------------------------------------------

namespace {

const QString dash = QStringLiteral("-");

QString orDash(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? *text : dash;
}

QString blanksToUnderscores(const QString& text)
{
    QString out = text;
    out.replace(QChar(u' '), QChar(u'_'));
    return out;
}

template <class T>
QString numberOrDash(const std::optional<T>& value)
{
    return value ? QString::number(*value) : dash;
}

} // namespace

QString SmartReading::journalLine(const QString& job, const QString& role) const
{
    const std::optional<Values> v = reportedValues();
    const auto attributeField = [&](qint64 id) {
        if (!v)
            return dash;
        const std::optional<Attribute> a = v->attribute(id);
        return a ? QString::number(a->raw) + QLatin1Char('/') + QString::number(a->normalized) : dash;
    };
    QString attrs = dash;
    if (v && !v->attributes.empty()) {
        QStringList parts;
        for (const Attribute& a : v->attributes)
            parts << QStringLiteral("%1:%2/%3/%4").arg(a.id).arg(a.raw).arg(a.normalized).arg(a.worst);
        attrs = parts.join(QLatin1Char(';'));
    }
    const QString linkText = link ? blanksToUnderscores(*link) : QString();
    const QString why = availability == Availability::notSupported && !reason.isEmpty() ? blanksToUnderscores(reason)
                                                                                         : dash;
    const auto field = [&](auto&& get) -> QString { return v ? get(*v) : dash; };

    QString line = QStringLiteral("SMART1 job=") + (job.isEmpty() ? dash : job);
    line += QStringLiteral(" role=") + role;
    line += QStringLiteral(" dev=") + orDash(device);
    line += QStringLiteral(" avail=") + word(availability);
    line += QStringLiteral(" link=") + (linkText.isEmpty() ? dash : linkText);
    line += QStringLiteral(" bus=") + field([](const Values& x) { return busWord(x.bus); });
    line += QStringLiteral(" temp=") + field([](const Values& x) { return numberOrDash(x.tempC); });
    line += QStringLiteral(" used=") + field([](const Values& x) { return numberOrDash(x.percentUsed); });
    line += QStringLiteral(" spare=") + field([](const Values& x) { return numberOrDash(x.availableSparePct); });
    line += QStringLiteral(" warn=") + field([](const Values& x) { return numberOrDash(x.criticalWarning); });
    line += QStringLiteral(" mediaerr=") + field([](const Values& x) { return numberOrDash(x.mediaErrors); });
    line += QStringLiteral(" unsafeshut=") + field([](const Values& x) { return numberOrDash(x.unsafeShutdowns); });
    line += QStringLiteral(" attr5=") + attributeField(5);
    line += QStringLiteral(" attr187=") + attributeField(187);
    line += QStringLiteral(" attr197=") + attributeField(197);
    line += QStringLiteral(" attr198=") + attributeField(198);
    line += QStringLiteral(" attrs=") + attrs;
    line += QStringLiteral(" page=") + field([](const Values& x) {
        return x.rawPage ? QString::number(x.rawPage->size()) : dash;
    });
    line += QStringLiteral(" why=") + why;
    line += QStringLiteral(" medium=") + (medium ? mediumWord(*medium) : dash);
    return line;
}

// ---- JSON ------------------------------------------------------------------

nlohmann::json SmartReading::toJson() const
{
    Json object = Json::object();
    object["state"] = word(availability).toStdString();
    if (availability == Availability::notSupported)
        object["reason"] = reason.toStdString();
    if (device)
        object["device"] = device->toStdString();
    if (link)
        object["link"] = link->toStdString();
    if (medium)
        object["medium"] = mediumWord(*medium).toStdString();
    if (availability == Availability::reported && measured) {
        const Values& v = *measured;
        Json values = Json::object();
        values["bus"] = busWord(v.bus).toStdString();
        if (v.tempC)
            values["tempC"] = *v.tempC;
        if (v.percentUsed)
            values["percentUsed"] = *v.percentUsed;
        if (v.availableSparePct)
            values["availableSparePct"] = *v.availableSparePct;
        if (v.criticalWarning)
            values["criticalWarning"] = *v.criticalWarning;
        if (v.mediaErrors)
            values["mediaErrors"] = *v.mediaErrors;
        if (v.unsafeShutdowns)
            values["unsafeShutdowns"] = *v.unsafeShutdowns;
        Json attributes = Json::array();
        for (const Attribute& a : v.attributes)
            attributes.push_back(Json{{"id", a.id}, {"normalized", a.normalized}, {"worst", a.worst}, {"raw", a.raw}});
        values["attributes"] = std::move(attributes);
        if (v.rawPage)
            values["rawPage"] = v.rawPage->toBase64().toStdString();
        if (v.solidState)
            values["solidState"] = *v.solidState;
        object["values"] = std::move(values);
    }
    return object;
}

namespace {

SmartReading::Values readValues(const Json& object)
{
    SmartReading::Values v;
    const QString bus = requiredText(object, "bus");
    if (bus == QLatin1String("nvme"))
        v.bus = SmartReading::Bus::nvme;
    else if (bus == QLatin1String("sata"))
        v.bus = SmartReading::Bus::sata;
    else
        throw Malformed{"bus"};
    v.tempC = optionalInteger(object, "tempC");
    v.percentUsed = optionalInteger(object, "percentUsed");
    v.availableSparePct = optionalInteger(object, "availableSparePct");
    v.criticalWarning = optionalInteger(object, "criticalWarning");
    v.mediaErrors = optionalUnsigned(object, "mediaErrors");
    v.unsafeShutdowns = optionalUnsigned(object, "unsafeShutdowns");
    for (const Json& item : requiredArray(object, "attributes")) {
        objectValue(item, "attributes");
        v.attributes.push_back({requiredInteger(item, "id"), requiredInteger(item, "normalized"),
                                requiredInteger(item, "worst"), requiredUnsigned(item, "raw")});
    }
    if (const std::optional<QString> page = optionalText(object, "rawPage")) {
        const auto decoded = QByteArray::fromBase64Encoding(page->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw Malformed{"rawPage"};
        v.rawPage = *decoded;
    }
    v.solidState = optionalBool(object, "solidState");
    return v;
}

} // namespace

Result<SmartReading> SmartReading::fromJson(const nlohmann::json& object)
{
    return decode([&] {
        objectValue(object, "smart");
        SmartReading r;
        const QString state = requiredText(object, "state");
        if (state == QLatin1String("reported"))
            r.availability = Availability::reported;
        else if (state == QLatin1String("blocked"))
            r.availability = Availability::blockedByBridge;
        else if (state == QLatin1String("unsupported")) {
            r.availability = Availability::notSupported;
            r.reason = optionalText(object, "reason").value_or(QStringLiteral("unstated"));
        } else
            r.availability = Availability::absent;
        r.device = optionalText(object, "device");
        r.link = optionalText(object, "link");
        if (const std::optional<QString> medium = optionalText(object, "medium")) {
            if (*medium == QLatin1String("ssd"))
                r.medium = Medium::solidState;
            else if (*medium == QLatin1String("hdd"))
                r.medium = Medium::rotational;
            else if (*medium == QLatin1String("card"))
                r.medium = Medium::memoryCard;
        }
        if (const Json* values = presentMember(object, "values")) {
            Values v = readValues(objectValue(*values, "values"));
            if (r.availability == Availability::reported)
                r.measured = std::move(v);
        }
        return r;
    });
}

} // namespace tolvane
