/*
 * Compares two ways of reading a 64-bit integer from parsed JSON. integer() takes a number written
 * without a fraction, while wholeNumber() also takes a floating-point one whose value is whole and
 * in range. Both give no value for anything else, including text, booleans and null.
 */
#include "foundation/JsonNumber.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tolvane;

// Stored records are read back through these two rules; a number no 64-bit
// count can hold is never wrapped into one.
TEST(JsonNumber, IntegersAndWholeNumbersWithinSixtyFourBits)
{
    // The limits are tried from both sides. 9223372036854775808.0 is 2^63, one past the largest
    // value, and is refused; -2^63 is the smallest value and exact as a double, so wholeNumber()
    // takes it.
    constexpr qint64 most = std::numeric_limits<qint64>::max();
    constexpr qint64 least = std::numeric_limits<qint64>::min();
    struct Case {
        const char* text;
        std::optional<qint64> integer;
        std::optional<qint64> whole;
    } cases[] = {
        {"0", 0, 0},
        {"-1", -1, -1},
        {"9223372036854775807", most, most},
        {"-9223372036854775808", least, least},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"14.0", std::nullopt, 14},
        {"14.5", std::nullopt, std::nullopt},
        {"9223372036854775808.0", std::nullopt, std::nullopt},
        {"-9223372036854775808.0", std::nullopt, least},
        {"1e300", std::nullopt, std::nullopt},
        {"\"7\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Without exceptions a parse error gives a discarded value, so the check below separates a
        // bad table row from a refused number.
        const auto value = nlohmann::json::parse(c.text, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << c.text;
        EXPECT_EQ(JsonNumber::integer(value), c.integer) << c.text;
        EXPECT_EQ(JsonNumber::wholeNumber(value), c.whole) << c.text;
    }
}
