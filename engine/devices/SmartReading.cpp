/*
 * Builds, queries and serialises the outcome of one health reading. The factories pair an
 * availability with device and link, and reported alone attaches measured values. Values answers
 * questions about remaining life and bad sectors by looking attributes up by id. journalLine
 * renders a reading as one line of text, while toJson and fromJson form a round trip: the words
 * that word, mediumWord and busWord write are the ones parsed back, so writer and reader must
 * change together. Decoding errors travel as Result values up to fromJson's caller.
 */
#include "devices/SmartReading.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace tolvane {

namespace {

using Tier = SmartReading::Values::SectorHealth::Tier;

// The key in parentheses names the member that failed, or the enclosing one when an array or
// object has the wrong shape.
Error malformed(const char* key)
{
    return Error{QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                     .arg(QString::fromLatin1(key)),
                 0};
}

// nlohmann expects strings in UTF-8 and its dump rejects invalid bytes by default; toStdString
// delivers that encoding.
std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Strict readers: a missing or null key is absent; a value of another type is
// an error.
Result<std::optional<QString>> optionalText(const nlohmann::json& object, const char* key)
{
    // A missing key and null both come out as a success holding an empty optional, so the caller
    // can tell absence from an error. An empty string is a present value.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<QString>{};
    if (!it->is_string())
        return std::unexpected(malformed(key));
    return std::optional<QString>{QString::fromStdString(it->get<std::string>())};
}

Result<std::optional<qint64>> optionalSigned(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<qint64>{};
    // Unsigned numbers come first, as is_number_integer accepts them too. A value above LLONG_MAX
    // is an error here, not a wrapped negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > std::uint64_t(LLONG_MAX))
            return std::unexpected(malformed(key));
        return std::optional<qint64>{qint64(value)};
    }
    if (!it->is_number_integer())
        return std::unexpected(malformed(key));
    return std::optional<qint64>{it->get<std::int64_t>()};
}

// Takes the full unsigned range, so a raw value or counter above LLONG_MAX survives the round
// trip. nlohmann's parser stores non-negative integers as unsigned; the signed branch serves
// numbers that were set from a signed variable, and a negative one is an error.
Result<std::optional<quint64>> optionalUnsigned(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<quint64>{};
    if (it->is_number_unsigned())
        return std::optional<quint64>{it->get<std::uint64_t>()};
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
        return std::unexpected(malformed(key));
    return std::optional<quint64>{quint64(it->get<std::int64_t>())};
}

// Strict about the type: 0 or 1 in place of false or true is malformed.
Result<std::optional<bool>> optionalBool(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::optional<bool>{};
    if (!it->is_boolean())
        return std::unexpected(malformed(key));
    return std::optional<bool>{it->get<bool>()};
}

// Turns absence into an error on top of an optional reader. A type error passes through with its
// own message; key is used just for the missing case. The double dereference takes off first the
// Result, then the optional.
template <class T>
Result<T> required(Result<std::optional<T>> value, const char* key)
{
    if (!value)
        return std::unexpected(value.error());
    if (!*value)
        return std::unexpected(malformed(key));
    return **value;
}

// valuesFromJson requires all four keys, so renaming one here alone makes the attributes
// unreadable.
nlohmann::json attributeJson(const SmartReading::Attribute& a)
{
    nlohmann::json object = nlohmann::json::object();
    object["id"] = a.id;
    object["normalized"] = a.normalized;
    object["worst"] = a.worst;
    object["raw"] = std::uint64_t(a.raw);
    return object;
}

// Empty optionals are left out rather than written as null or 0, and read back as empty. The
// attributes array is written even when it has no entries, because valuesFromJson refuses an
// object without it.
nlohmann::json valuesJson(const SmartReading::Values& v)
{
    nlohmann::json object = nlohmann::json::object();
    object["bus"] = utf8(busWord(v.bus));
    if (v.tempC)
        object["tempC"] = *v.tempC;
    if (v.percentUsed)
        object["percentUsed"] = *v.percentUsed;
    if (v.availableSparePct)
        object["availableSparePct"] = *v.availableSparePct;
    if (v.criticalWarning)
        object["criticalWarning"] = *v.criticalWarning;
    if (v.mediaErrors)
        object["mediaErrors"] = std::uint64_t(*v.mediaErrors);
    if (v.unsafeShutdowns)
        object["unsafeShutdowns"] = std::uint64_t(*v.unsafeShutdowns);
    nlohmann::json attributes = nlohmann::json::array();
    for (const auto& a : v.attributes)
        attributes.push_back(attributeJson(a));
    object["attributes"] = std::move(attributes);
    // JSON text cannot hold raw bytes, so the page travels as Base64: 512 bytes become 684
    // characters.
    if (v.rawPage)
        object["rawPage"] = v.rawPage->toBase64().toStdString();
    if (v.solidState)
        object["solidState"] = *v.solidState;
    return object;
}

// All or nothing: the first malformed member ends the decoding with its error, and no partly
// filled Values gets out. Unknown keys are ignored.
Result<SmartReading::Values> valuesFromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(malformed("values"));
    SmartReading::Values v;
    const auto bus = required(optionalText(object, "bus"), "bus");
    if (!bus)
        return std::unexpected(bus.error());
    // An unknown word is an error here, unlike an unknown medium in fromJson, since the bus
    // decides how lifePercent and sectorHealth read the rest.
    if (*bus == u"nvme")
        v.bus = SmartReading::Bus::nvme;
    else if (*bus == u"sata")
        v.bus = SmartReading::Bus::sata;
    else
        return std::unexpected(malformed("bus"));

// Holds a hidden return: on a reader's error it leaves valuesFromJson. The braces give each use
// its own value variable, and the macro counts on locals named object and v.
#define TOLV_READ(field, reader, key)                                                                                  \
    {                                                                                                                  \
        auto value = reader(object, key);                                                                              \
        if (!value)                                                                                                    \
            return std::unexpected(value.error());                                                                     \
        v.field = *value;                                                                                              \
    }
    TOLV_READ(tempC, optionalSigned, "tempC")
    TOLV_READ(percentUsed, optionalSigned, "percentUsed")
    TOLV_READ(availableSparePct, optionalSigned, "availableSparePct")
    TOLV_READ(criticalWarning, optionalSigned, "criticalWarning")
    TOLV_READ(mediaErrors, optionalUnsigned, "mediaErrors")
    TOLV_READ(unsafeShutdowns, optionalUnsigned, "unsafeShutdowns")
    TOLV_READ(solidState, optionalBool, "solidState")
#undef TOLV_READ

    const auto attributes = object.find("attributes");
    if (attributes == object.end() || !attributes->is_array())
        return std::unexpected(malformed("attributes"));
    // Attributes keep the order of the document and are not sorted again. One bad entry fails the
    // whole object, whereas valuesFromSmartctl drops bad rows singly.
    for (const auto& entry : *attributes) {
        if (!entry.is_object())
            return std::unexpected(malformed("attributes"));
        SmartReading::Attribute a;
        const auto id = required(optionalSigned(entry, "id"), "id");
        if (!id)
            return std::unexpected(id.error());
        const auto normalized = required(optionalSigned(entry, "normalized"), "normalized");
        if (!normalized)
            return std::unexpected(normalized.error());
        const auto worst = required(optionalSigned(entry, "worst"), "worst");
        if (!worst)
            return std::unexpected(worst.error());
        const auto raw = required(optionalUnsigned(entry, "raw"), "raw");
        if (!raw)
            return std::unexpected(raw.error());
        a.id = *id;
        a.normalized = *normalized;
        a.worst = *worst;
        a.raw = *raw;
        v.attributes.push_back(a);
    }

    const auto page = optionalText(object, "rawPage");
    if (!page)
        return std::unexpected(page.error());
    if (*page) {
        // The abort option makes a foreign character an error; by default Qt skips such characters
        // and would return altered bytes.
        const auto decoded = QByteArray::fromBase64Encoding((*page)->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::unexpected(malformed("rawPage"));
        v.rawPage = *decoded;
    }
    return v;
}

// A field of the journal line: absent or empty is "-"; blanks become "_" so
// the line stays name=value pairs.
QString field(const std::optional<QString>& text, bool blanksToUnderscores = false)
{
    if (!text || text->isEmpty())
        return QStringLiteral("-");
    QString out = *text;
    if (blanksToUnderscores)
        out.replace(QLatin1Char(' '), QLatin1Char('_'));
    return out.isEmpty() ? QStringLiteral("-") : out;
}

// Serves signed and unsigned members alike; "-" keeps an absent value apart from a measured 0.
template <class T>
QString number(const std::optional<T>& value)
{
    return value ? QString::number(*value) : QStringLiteral("-");
}

} // namespace

// The return after the switch serves a value outside the enum. With no default label, the compiler
// can still warn about a case that was left out.
QString SmartReading::Availability::word() const
{
    switch (kase) {
    case Case::notSupported: return QStringLiteral("unsupported");
    case Case::reported: return QStringLiteral("reported");
    case Case::blockedByBridge: return QStringLiteral("blocked");
    case Case::absent: return QStringLiteral("absent");
    }
    return QStringLiteral("absent");
}

// An empty word is returned only for a value outside the listed cases. A new medium needs its word
// here and a branch in fromJson, which otherwise leaves the medium empty.
QString mediumWord(SmartReading::Medium medium)
{
    switch (medium) {
    case SmartReading::Medium::solidState: return QStringLiteral("ssd");
    case SmartReading::Medium::rotational: return QStringLiteral("hdd");
    case SmartReading::Medium::memoryCard: return QStringLiteral("card");
    }
    return {};
}

// Whatever is not nvme is written as sata, so a further bus would need its own word here and in
// valuesFromJson.
QString busWord(SmartReading::Bus bus)
{
    return bus == SmartReading::Bus::nvme ? QStringLiteral("nvme") : QStringLiteral("sata");
}

QString tierWord(Tier tier)
{
    switch (tier) {
    case Tier::clean: return QStringLiteral("clean");
    case Tier::worn: return QStringLiteral("worn");
    case Tier::critical: return QStringLiteral("critical");
    }
    return {};
}

// Hashes the word through Qt's QString overload, so it does not call itself. Equal values give
// equal words and thus equal hashes, as QHash requires.
size_t qHash(SmartReading::Medium medium, size_t seed)
{
    return qHash(mediumWord(medium), seed);
}

size_t qHash(SmartReading::Bus bus, size_t seed)
{
    return qHash(busWord(bus), seed);
}

// A linear search that returns a copy of the first match, so a repeated id resolves to the
// earliest entry.
std::optional<SmartReading::Attribute> SmartReading::Values::attribute(qint64 id) const
{
    for (const auto& a : attributes) {
        if (a.id == id)
            return a;
    }
    return std::nullopt;
}

// Gives the life left, not the wear, as a percentage; none means that the drive offers no usable
// figure.
std::optional<qint64> SmartReading::Values::lifePercent() const
{
    if (bus == Bus::nvme) {
        if (!percentUsed)
            return std::nullopt;
        // 3 percent used gives 97. An NVMe drive may report more than 100 percent used, so 120
        // would give −20 and is clamped to 0.
        return std::clamp<qint64>(100 - *percentUsed, 0, 100);
    }
    // Comparing the optional with true also turns away an unknown medium: a life figure is given
    // only for a drive known to be solid state.
    if (solidState != true)
        return std::nullopt;
    // Vendors report wear under different numbers; the first that carries a
    // plausible normalized value speaks.
    for (const qint64 id : {231, 202, 169, 233, 177}) {
        // Example: 231 with a normalized value of 200 is passed over, as it cannot be a
        // percentage, and 202 with 94 then gives 94.
        const auto a = attribute(id);
        if (a && a->normalized <= 100)
            return a->normalized;
    }
    return std::nullopt;
}

std::optional<SmartReading::Values::SectorHealth> SmartReading::Values::sectorHealth() const
{
    // Here an unknown medium is let through, unlike in lifePercent; on SATA only a drive known to
    // be solid state is left out.
    if (bus != Bus::sata || solidState == true)
        return std::nullopt;
    const auto raw = [this](qint64 id) -> std::optional<quint64> {
        const auto a = attribute(id);
        return a ? std::optional<quint64>(a->raw) : std::nullopt;
    };
    SectorHealth health;
    health.reallocated = raw(5);
    health.pending = raw(197);
    health.offlineUncorrectable = raw(198);
    health.uncorrectableErrors = raw(187);
    health.powerOnHours = raw(9);
    // Power-on hours alone say nothing about sectors, so they do not count towards having a
    // result. Without this test, a drive that reports none of the four counters would come out as
    // clean.
    if (!health.reallocated && !health.pending && !health.offlineUncorrectable && !health.uncorrectableErrors)
        return std::nullopt;
    return health;
}

// Uncorrectable errors outrank the rest: 8 reallocated sectors alone give worn, while a single
// uncorrectable error gives critical. A missing counter is treated like zero.
Tier SmartReading::Values::SectorHealth::tier() const
{
    if (uncorrectableErrors && *uncorrectableErrors > 0)
        return Tier::critical;
    for (const auto& count : {reallocated, pending, offlineUncorrectable}) {
        if (count && *count > 0)
            return Tier::worn;
    }
    return Tier::clean;
}

// uncorrectableErrors decides the tier but stays out of this sum. With 8 reallocated, 2 pending
// and no third counter the result is 10.
quint64 SmartReading::Values::SectorHealth::badSectors() const
{
    quint64 total = 0;
    for (const auto& count : {reallocated, pending, offlineUncorrectable}) {
        // Raw values decoded from JSON may fill all 64 bits, so an overflowing sum ends at
        // ULLONG_MAX instead of wrapping to a small number.
        if (count && __builtin_add_overflow(total, *count, &total))
            return ULLONG_MAX;
    }
    return total;
}

SmartReading SmartReading::reported(Values values, std::optional<QString> device, std::optional<QString> link,
                                    std::optional<Medium> medium)
{
    // A medium given by the caller wins; the values only fill a gap. This has to run before values
    // is moved from below. On SATA without solidState the medium stays unknown.
    if (!medium) {
        if (values.bus == Bus::nvme)
            medium = Medium::solidState;
        else if (values.solidState)
            medium = *values.solidState ? Medium::solidState : Medium::rotational;
    }
    SmartReading r;
    r.availability = Availability::reported();
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    r.measured = std::move(values);
    return r;
}

// Leaves measured empty. The medium may still be given, because the device chain can tell it even
// when the drive's health is out of reach.
SmartReading SmartReading::unsupported(QString reason, std::optional<QString> device, std::optional<QString> link,
                                       std::optional<Medium> medium)
{
    SmartReading r;
    r.availability = Availability::notSupported(std::move(reason));
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

SmartReading SmartReading::blocked(std::optional<QString> device, std::optional<QString> link,
                                   std::optional<Medium> medium)
{
    SmartReading r;
    r.availability = Availability::blockedByBridge();
    r.medium = medium;
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

// Takes no medium, so the field stays empty and toJson leaves it out.
SmartReading SmartReading::absent(std::optional<QString> device, std::optional<QString> link)
{
    SmartReading r;
    r.availability = Availability::absent();
    r.device = std::move(device);
    r.link = std::move(link);
    return r;
}

QString SmartReading::memoryCardReason()
{
    return QStringLiteral("a memory card in a reader — no SMART inside it");
}

// Goes by the availability first, so values on a reading in another state are withheld. The caller
// gets a copy.
std::optional<SmartReading::Values> SmartReading::reportedValues() const
{
    if (availability.kase != Availability::Case::reported)
        return std::nullopt;
    return measured;
}

// Each line has the same fields in the same order, with "-" where a value is unknown, so a reader
// of the journal need not handle missing names.
QString SmartReading::journalLine(const QString& job, const QString& role) const
{
    const auto values = reportedValues();
    // Gives raw/normalized: a raw value of 8 at a normalized 100 reads 8/100.
    const auto pair = [&](qint64 id) {
        if (!values)
            return QStringLiteral("-");
        const auto a = values->attribute(id);
        return a ? QString::number(a->raw) + QLatin1Char('/') + QString::number(a->normalized) : QStringLiteral("-");
    };
    QString attrs = QStringLiteral("-");
    if (values && !values->attributes.empty()) {
        QStringList parts;
        // An entry is id:raw/normalized/worst, such as 5:8/100/99. Chaining arg() works because
        // the inserted texts are plain numbers and cannot bring in a new % marker.
        for (const auto& a : values->attributes)
            parts << QStringLiteral("%1:%2/%3/%4").arg(a.id).arg(a.raw).arg(a.normalized).arg(a.worst);
        attrs = parts.join(QLatin1Char(';'));
    }
    // Only an unsupported reading carries a reason. Its blanks become underscores, as in
    // SD_cards_contain_no_SMART_data.
    const auto reason = availability.kase == Availability::Case::notSupported
        ? field(availability.reason, true)
        : QStringLiteral("-");
    // The getter runs only when there are values, which makes the dereference valid. As a generic
    // lambda it takes getters of signed and unsigned members.
    const auto opt = [&](auto member) { return values ? number(member(*values)) : QStringLiteral("-"); };

    QStringList parts;
    // page= gives the size of the raw page in bytes, not its content. Attributes 5, 187, 197 and
    // 198 have fields of their own and, when present, appear again in attrs.
    parts << QStringLiteral("SMART1")
          << QStringLiteral("job=") + field(job)
          << QStringLiteral("role=") + role
          << QStringLiteral("dev=") + field(device)
          << QStringLiteral("avail=") + availability.word()
          << QStringLiteral("link=") + field(link, true)
          << QStringLiteral("bus=") + (values ? busWord(values->bus) : QStringLiteral("-"))
          << QStringLiteral("temp=") + opt([](const Values& v) { return v.tempC; })
          << QStringLiteral("used=") + opt([](const Values& v) { return v.percentUsed; })
          << QStringLiteral("spare=") + opt([](const Values& v) { return v.availableSparePct; })
          << QStringLiteral("warn=") + opt([](const Values& v) { return v.criticalWarning; })
          << QStringLiteral("mediaerr=") + opt([](const Values& v) { return v.mediaErrors; })
          << QStringLiteral("unsafeshut=") + opt([](const Values& v) { return v.unsafeShutdowns; })
          << QStringLiteral("attr5=") + pair(5)
          << QStringLiteral("attr187=") + pair(187)
          << QStringLiteral("attr197=") + pair(197)
          << QStringLiteral("attr198=") + pair(198)
          << QStringLiteral("attrs=") + attrs
          << QStringLiteral("page=") + (values && values->rawPage ? QString::number(values->rawPage->size()) : QStringLiteral("-"))
          << QStringLiteral("why=") + reason
          << QStringLiteral("medium=") + (medium ? mediumWord(*medium) : QStringLiteral("-"));
    return parts.join(QLatin1Char(' '));
}

// Members without a value are left out, which fromJson reads as empty. The reason is written only
// for an unsupported reading and the values only for a reported one.
nlohmann::json SmartReading::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["state"] = utf8(availability.word());
    if (availability.kase == Availability::Case::notSupported)
        object["reason"] = utf8(availability.reason);
    if (device)
        object["device"] = utf8(*device);
    if (link)
        object["link"] = utf8(*link);
    if (medium)
        object["medium"] = utf8(mediumWord(*medium));
    if (availability.kase == Availability::Case::reported && measured)
        object["values"] = valuesJson(*measured);
    return object;
}

// Strict about types, lenient about words: a wrong type fails the whole reading, while an unknown
// state becomes absent and an unknown medium stays empty. The state itself must be there.
Result<SmartReading> SmartReading::fromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return std::unexpected(malformed("smart"));
    const auto state = required(optionalText(object, "state"), "state");
    if (!state)
        return std::unexpected(state.error());
    SmartReading r;
    if (*state == u"reported") {
        r.availability = Availability::reported();
    } else if (*state == u"blocked") {
        r.availability = Availability::blockedByBridge();
    } else if (*state == u"unsupported") {
        const auto reason = optionalText(object, "reason");
        if (!reason)
            return std::unexpected(reason.error());
        // A reason that is missing or null does not fail the reading; it becomes "unstated".
        r.availability = Availability::notSupported(reason->value_or(QStringLiteral("unstated")));
    } else {
        r.availability = Availability::absent();
    }
    const auto device = optionalText(object, "device");
    const auto link = optionalText(object, "link");
    const auto medium = optionalText(object, "medium");
    // The pointers let one loop check three results, and the first failure in the order device,
    // link, medium is returned. The dereferences below depend on this check.
    for (const auto* value : {&device, &link, &medium}) {
        if (!*value)
            return std::unexpected(value->error());
    }
    r.device = *device;
    r.link = *link;
    // The medium is taken as written and not derived from the values, since reported(values) with
    // its gap filling is not used here.
    if (*medium) {
        if (**medium == u"ssd")
            r.medium = Medium::solidState;
        else if (**medium == u"hdd")
            r.medium = Medium::rotational;
        else if (**medium == u"card")
            r.medium = Medium::memoryCard;
    }
    const auto values = object.find("values");
    if (values != object.end() && !values->is_null()) {
        // Values are decoded in any state, so malformed ones fail even an unsupported reading, but
        // they are kept only for a reported one.
        auto decoded = valuesFromJson(*values);
        if (!decoded)
            return std::unexpected(decoded.error());
        if (r.availability.kase == Availability::Case::reported)
            r.measured = std::move(*decoded);
    }
    return r;
}

} // namespace tolvane
