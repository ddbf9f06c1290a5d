/*
 * Reads a JSON number as a signed 64-bit integer, or gives nothing when it does not fit.
 */
#include "foundation/JsonNumber.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tolvane::JsonNumber {

std::optional<qint64> integer(const nlohmann::json& value)
{
    // Tested first because is_number_integer is true for unsigned values too, and 2^63 would wrap
    // to a negative number.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(u);
    }
    if (value.is_number_integer())
        return qint64(value.get<std::int64_t>());
    return std::nullopt;
}

std::optional<qint64> wholeNumber(const nlohmann::json& value)
{
    if (value.is_number_integer())
        return integer(value);
    // 3.0 gives 3 and 3.5 gives nothing. The range is checked before the cast, which is undefined
    // outside it.
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 itself is a double but no 64-bit integer.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return qint64(d);
    }
    return std::nullopt;
}

} // namespace tolvane::JsonNumber
