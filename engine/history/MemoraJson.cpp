/*
 * Converts single values between Qt types and nlohmann JSON, so that the record encoders and
 * decoders share one date form and one idea of damage. The required readers look a key up through
 * member(), which throws Malformed for a non-object or an absent key, and then check the value's
 * type. The optional readers ask present() first and pass a value that is there to the required
 * reader, so a wrong type still throws.
 */
#include "history/MemoraJson.h"

#include "foundation/JsonNumber.h"

#include <QTimeZone>

#include <cmath>

namespace tolvane::MemoraJson {

nlohmann::json date(const QDateTime& moment)
{
    // An invalid moment becomes the 1970 epoch and is written as -978307200.
    const qint64 ms = moment.isValid() ? moment.toMSecsSinceEpoch() : 0;
    const qint64 ref = ms - referenceOffset * 1000;
    // Whole seconds stay JSON integers: 978307260000 ms gives 60, while 978307200500 ms gives 0.5.
    if (ref % 1000 == 0)
        return nlohmann::json(ref / 1000);
    return nlohmann::json(double(ref) / 1000.0);
}

QDateTime readDate(const nlohmann::json& value)
{
    if (!value.is_number())
        throw Malformed{};
    const double seconds = value.get<double>();
    // Far beyond any real date, the milliseconds would not fit in 64 bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e13)
        throw Malformed{};
    // Rounding absorbs the binary error of a fraction such as 0.1, which truncation could turn
    // into the millisecond before.
    const double ms = std::round((seconds + double(referenceOffset)) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
}

nlohmann::json text(const QString& value)
{
    return nlohmann::json(value.toStdString());
}

const nlohmann::json& member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw Malformed{};
    const auto it = object.find(key);
    if (it == object.end())
        throw Malformed{};
    return *it;
}

QString requiredText(const nlohmann::json& object, const char* key)
{
    const auto& v = member(object, key);
    if (!v.is_string())
        throw Malformed{};
    return QString::fromStdString(v.get<std::string>());
}

qint64 requiredInteger(const nlohmann::json& object, const char* key)
{
    // An integer no 64-bit count can hold is damage, never a wrapped number.
    const auto value = JsonNumber::integer(member(object, key));
    if (!value)
        throw Malformed{};
    return *value;
}

bool requiredBool(const nlohmann::json& object, const char* key)
{
    const auto& v = member(object, key);
    if (!v.is_boolean())
        throw Malformed{};
    return v.get<bool>();
}

QDateTime requiredDate(const nlohmann::json& object, const char* key)
{
    return readDate(member(object, key));
}

namespace {
// A null value counts as absent. The pointer leads into the object, so it must not outlive it.
const nlohmann::json* present(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        throw Malformed{};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}
} // namespace

std::optional<QString> optionalText(const nlohmann::json& object, const char* key)
{
    if (!present(object, key))
        return std::nullopt;
    return requiredText(object, key);
}

std::optional<qint64> optionalInteger(const nlohmann::json& object, const char* key)
{
    if (!present(object, key))
        return std::nullopt;
    return requiredInteger(object, key);
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key)
{
    if (!present(object, key))
        return std::nullopt;
    return requiredBool(object, key);
}

std::optional<QDateTime> optionalDate(const nlohmann::json& object, const char* key)
{
    if (!present(object, key))
        return std::nullopt;
    return requiredDate(object, key);
}

} // namespace tolvane::MemoraJson
