#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The JSON form of the records the engine stores and hands on (run records,
// reliability entries, drive-health readings, statistics rows): compact text,
// the keys of every object in ascending order, dates as whole-second UTC
// ISO-8601 text, an absent optional field left out rather than null.
//
// Reading is strict: a required key that is missing, null or of the wrong
// type, or a number with a fraction where a whole number is due, makes the
// whole record unreadable. Unknown keys are ignored; a missing or null
// optional key is absent. The readers throw Malformed; decode() catches it, so
// nothing ever leaves a decoding function as an exception.
namespace tolvane::JsonRecord {

using Json = nlohmann::json;

struct Malformed {
    const char* key = "";
};

// ---- Writing ----

// "2024-05-01T14:03:09Z": UTC, the fraction dropped.
Json date(const QDateTime& moment);
Json text(const QString& value);

// The compact text of value, keys of every object ascending (byte order), and
// with escapeSlashes every "/" inside a text written "\/". None when a number
// anywhere in it is not finite: JSON cannot hold it.
std::optional<QByteArray> compact(const Json& value, bool escapeSlashes);

// True when every number in value is finite.
bool allFinite(const Json& value);

// ---- Reading ----

// The document in bytes; none when it is not JSON or nests deeper than any
// record (JsonDepth).
std::optional<Json> parse(const QByteArray& bytes);

const Json& member(const Json& object, const char* key);      // required: present and not null
const Json* presentMember(const Json& object, const char* key); // null when missing or null

QString requiredText(const Json& object, const char* key);
qint64 requiredInteger(const Json& object, const char* key);
quint64 requiredUnsigned(const Json& object, const char* key);
double requiredDouble(const Json& object, const char* key);
bool requiredBool(const Json& object, const char* key);
QDateTime requiredDate(const Json& object, const char* key);
const Json& requiredArray(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);

std::optional<QString> optionalText(const Json& object, const char* key);
std::optional<qint64> optionalInteger(const Json& object, const char* key);
std::optional<quint64> optionalUnsigned(const Json& object, const char* key);
std::optional<double> optionalDouble(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);

// The value itself, as the readers above take it.
QString textValue(const Json& value, const char* key);
qint64 integerValue(const Json& value, const char* key);
double doubleValue(const Json& value, const char* key);
QDateTime dateValue(const Json& value, const char* key);
const Json& objectValue(const Json& value, const char* key);

// Only "yyyy-MM-ddTHH:mm:ssZ"; fractions and offsets are refused.
std::optional<QDateTime> parseDate(const QString& text);

// Runs a decoding body; a Malformed thrown inside becomes the failure
// "The data couldn’t be read because it isn’t in the correct format. (<key>)".
template <class F>
auto decode(F&& body) -> Result<decltype(body())>
{
    try {
        return body();
    } catch (const Malformed& m) {
        return fail(QStringLiteral("The data couldn’t be read because it isn’t in the correct format. (%1)")
                        .arg(QString::fromUtf8(m.key)));
    } catch (const nlohmann::json::exception&) {
        return fail(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
    }
}

// A nested record's own decoding, inside a decode() body: its failure is
// the enclosing record's, named by the member that held it.
template <class T>
T unwrap(Result<T> result, const char* key)
{
    if (!result)
        throw Malformed{key};
    return std::move(*result);
}

// The failure of a record that holds a number JSON cannot write.
Error notFinite();

} // namespace tolvane::JsonRecord
