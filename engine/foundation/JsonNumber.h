#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <optional>

// Reading whole numbers back from stored JSON. nlohmann keeps integers above
// 2^63 − 1 as unsigned, and asking such a value for a signed 64-bit integer
// wraps it (2^64 − 1 reads as −1): every record reader goes through here, so
// a number no 64-bit count can hold marks the record malformed instead.
namespace tolvane::JsonNumber {

// A JSON integer that fits in a signed 64-bit integer; none for any other
// value (floats, texts, integers above 2^63 − 1).
std::optional<qint64> integer(const nlohmann::json& value);

// An integer as above, or a float that is a whole number in the same range
// (14.0 counts; 14.5, 2^63 and infinities do not).
std::optional<qint64> wholeNumber(const nlohmann::json& value);

} // namespace tolvane::JsonNumber
