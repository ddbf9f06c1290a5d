/*
 * Turns records into compact JSON bytes and stored bytes back into checked C++ values. Outgoing
 * values pass through compact(), which yields no bytes when a number is not finite. Incoming bytes
 * go through parse(); then a required reader finds its member with member() and has its type
 * checked, while an optional reader asks presentMember() first and hands a present value to its
 * required twin. Readers throw Malformed carrying the key, so they belong inside decode();
 * parse(), compact() and parseDate() answer with none instead.
 */
#include "foundation/JsonRecord.h"

#include "foundation/DateText.h"
#include "foundation/JsonDepth.h"
#include "foundation/JsonNumber.h"

#include <QTimeZone>

#include <cmath>
#include <limits>

namespace tolvane::JsonRecord {

namespace {

// ASCII digits alone count; QChar::isDigit() would also accept the decimal digits of other
// scripts.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Whole numbers may arrive written with a zero fraction ("3.0"); anything
// else with a fraction is not a whole number.
bool wholeFloat(double d, double low, double high)
{
    // The range must be checked before a caller casts, because converting an out-of-range double
    // to an integer is undefined. The finite test comes first since infinity equals its own
    // truncation.
    return std::isfinite(d) && d == std::trunc(d) && d >= low && d < high;
}

} // namespace

Json date(const QDateTime& moment)
{
    return Json(DateText::iso8601(moment).toStdString());
}

Json text(const QString& value)
{
    return Json(value.toStdString());
}

bool allFinite(const Json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_object() || value.is_array()) {
        // Walks arrays and object values depth first and stops at the first bad number. Texts,
        // booleans, nulls and integers have nothing to fail, and an empty container passes.
        for (const auto& item : value)
            if (!allFinite(item))
                return false;
    }
    return true;
}

std::optional<QByteArray> compact(const Json& value, bool escapeSlashes)
{
    // Must come before dump(), which writes NaN and infinities as null without an error: the
    // number would be lost unseen.
    if (!allFinite(value))
        return std::nullopt;
    // An indent of -1 gives one line without spaces. The replace handler writes invalid UTF-8 as
    // U+FFFD, where the default handler would throw out of this function.
    const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    QByteArray out = QByteArray::fromStdString(dumped);
    // Outside strings JSON text never holds a "/", so every one is inside a
    // string and may be written escaped.
    if (escapeSlashes)
        out.replace("/", "\\/");
    return out;
}

std::optional<Json> parse(const QByteArray& bytes)
{
    // Whole or not at all: a record nested deeper than any record is damage.
    Json doc = JsonDepth::parseWhole(bytes);
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

const Json& member(const Json& object, const char* key)
{
    if (!object.is_object())
        throw Malformed{key};
    // The reference handed back points into object, so object must outlive it and stay unmodified
    // meanwhile.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        throw Malformed{key};
    return *it;
}

const Json* presentMember(const Json& object, const char* key)
{
    if (!object.is_object())
        throw Malformed{key};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString textValue(const Json& value, const char* key)
{
    if (!value.is_string())
        throw Malformed{key};
    return QString::fromStdString(value.get<std::string>());
}

qint64 integerValue(const Json& value, const char* key)
{
    // 14 and 14.0 both read as 14; 14.5, "14" as text and 2^63 all end in Malformed.
    const std::optional<qint64> whole = JsonNumber::wholeNumber(value);
    if (!whole)
        throw Malformed{key};
    return *whole;
}

double doubleValue(const Json& value, const char* key)
{
    // Integers are accepted too, so 3 reads as 3.0; beyond 2^53 an integer may be rounded to the
    // nearest double.
    if (!value.is_number())
        throw Malformed{key};
    return value.get<double>();
}

QDateTime dateValue(const Json& value, const char* key)
{
    const std::optional<QDateTime> parsed = parseDate(textValue(value, key));
    if (!parsed)
        throw Malformed{key};
    return *parsed;
}

const Json& objectValue(const Json& value, const char* key)
{
    if (!value.is_object())
        throw Malformed{key};
    return value;
}

QString requiredText(const Json& object, const char* key)
{
    return textValue(member(object, key), key);
}

qint64 requiredInteger(const Json& object, const char* key)
{
    return integerValue(member(object, key), key);
}

quint64 requiredUnsigned(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    // Tested first because is_number_integer() is also true for unsigned values, and reading 2^64
    // − 1 as signed below would give −1 and be refused.
    if (value.is_number_unsigned())
        return value.get<quint64>();
    if (value.is_number_integer()) {
        if (value.get<qint64>() < 0)
            throw Malformed{key};
        return quint64(value.get<qint64>());
    }
    // The bound lies under 2^64 (about 1.845e19), so the cast cannot overflow. A whole float from
    // 1.8e19 up is refused, though the same number written as an integer is taken above.
    if (value.is_number_float() && wholeFloat(value.get<double>(), 0, 1.8e19))
        return quint64(value.get<double>());
    throw Malformed{key};
}

double requiredDouble(const Json& object, const char* key)
{
    return doubleValue(member(object, key), key);
}

bool requiredBool(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_boolean())
        throw Malformed{key};
    return value.get<bool>();
}

QDateTime requiredDate(const Json& object, const char* key)
{
    return dateValue(member(object, key), key);
}

const Json& requiredArray(const Json& object, const char* key)
{
    const Json& value = member(object, key);
    if (!value.is_array())
        throw Malformed{key};
    return value;
}

const Json& requiredObject(const Json& object, const char* key)
{
    return objectValue(member(object, key), key);
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    // Only a missing or null member becomes none. A present one of the wrong type still throws
    // from the required reader, so damage is not mistaken for absence.
    if (!presentMember(object, key))
        return std::nullopt;
    return requiredText(object, key);
}

std::optional<qint64> optionalInteger(const Json& object, const char* key)
{
    if (!presentMember(object, key))
        return std::nullopt;
    return requiredInteger(object, key);
}

std::optional<quint64> optionalUnsigned(const Json& object, const char* key)
{
    if (!presentMember(object, key))
        return std::nullopt;
    return requiredUnsigned(object, key);
}

std::optional<double> optionalDouble(const Json& object, const char* key)
{
    if (!presentMember(object, key))
        return std::nullopt;
    return requiredDouble(object, key);
}

std::optional<bool> optionalBool(const Json& object, const char* key)
{
    if (!presentMember(object, key))
        return std::nullopt;
    return requiredBool(object, key);
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ssZ, exactly.
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    // The length is settled first, which keeps every text[i] and shape[i] below within bounds.
    if (text.size() != 20)
        return std::nullopt;
    for (int i = 0; i < 20; ++i) {
        const char want = shape[i];
        // A "d" in the shape wants a digit, any other character itself. Signs and spaces, which
        // toInt() could accept, are thus ruled out before the conversions.
        if (want == 'd' ? !isDigit(text[i]) : text[i] != QLatin1Char(want))
            return std::nullopt;
    }
    const QDate day(text.mid(0, 4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    const QTime time(text.mid(11, 2).toInt(), text.mid(14, 2).toInt(), text.mid(17, 2).toInt());
    // The shape alone lets "2023-02-30T10:00:00Z" or an hour of 25 through; the calendar and clock
    // checks refuse them, as they do a second of 60.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(day, time, QTimeZone::utc());
}

Error notFinite()
{
    return Error{QStringLiteral("The data couldn’t be written because it isn’t in the correct format."), 0};
}

} // namespace tolvane::JsonRecord
