#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Field readers and writers shared by the JSON forms of the sync records.
// Internal to the history module: a reader that meets a missing key or a
// value of the wrong type throws MemoraJson::Malformed, which the decoding
// entry points catch and turn into "none".
namespace tolvane::MemoraJson {

struct Malformed {};

// Seconds between 1970-01-01 and 2001-01-01, the epoch of the dates in the
// JSON forms.
inline constexpr qint64 referenceOffset = 978307200;

nlohmann::json date(const QDateTime& moment);
QDateTime readDate(const nlohmann::json& value);

nlohmann::json text(const QString& value);

const nlohmann::json& member(const nlohmann::json& object, const char* key);
QString requiredText(const nlohmann::json& object, const char* key);
qint64 requiredInteger(const nlohmann::json& object, const char* key);
bool requiredBool(const nlohmann::json& object, const char* key);
QDateTime requiredDate(const nlohmann::json& object, const char* key);
std::optional<QString> optionalText(const nlohmann::json& object, const char* key);
std::optional<qint64> optionalInteger(const nlohmann::json& object, const char* key);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key);
std::optional<QDateTime> optionalDate(const nlohmann::json& object, const char* key);

} // namespace tolvane::MemoraJson
