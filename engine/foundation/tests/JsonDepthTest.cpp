#include "foundation/JsonDepth.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvane;

namespace {

std::string nested(char open, int times, const std::string& inside)
{
    const char close = open == '[' ? ']' : '}';
    std::string text;
    for (int i = 0; i < times; ++i)
        text += open == '[' ? "[" : "{\"n\":";
    text += inside;
    text += std::string(times, close);
    return text;
}

} // namespace

// What is left after a cut is JSON that reads back as itself: the cut value
// is gone with its key, wherever it stood, and the values beside it stay.
TEST(JsonDepth, ACutValueLeavesValidJson)
{
    const int limit = JsonDepth::limit;
    struct Case {
        const char* what;
        std::string text;
        std::string kept;
        std::set<std::string> cutUnder;
    } cases[] = {
        {"an array under an object's key, at the limit", nested('[', limit - 1, R"({"k":[1],"m":2})"),
         nested('[', limit - 1, R"({"m":2})"), {""}},
        {"an object under an object's key, at the limit", nested('[', limit - 1, R"({"k":{"x":1},"m":2})"),
         nested('[', limit - 1, R"({"m":2})"), {""}},
        {"an array in an array, at the limit", nested('[', limit - 1, "[[1],2]"), nested('[', limit - 1, "[2]"),
         {""}},
        {"a top-level key whose value nests too deep", R"({"renamer":)" + nested('[', limit + 40, "1") + R"(,"keep":1})",
         R"({"keep":1,"renamer":)" + nested('[', limit - 1, "") + "}", {"renamer"}},
        {"objects nested too deep under a top-level key",
         R"({"a":)" + nested('{', limit + 40, "[]") + R"(,"b":[true]})", "", {"a"}},
    };
    for (const Case& c : cases) {
        const JsonDepth::Parsed parsed = JsonDepth::parse(c.text.data(), c.text.data() + c.text.size());
        EXPECT_TRUE(parsed.tooDeep) << c.what;
        EXPECT_EQ(parsed.cutUnder, c.cutUnder) << c.what;
        ASSERT_FALSE(parsed.value.is_discarded()) << c.what;
        const std::string written = parsed.value.dump();
        const nlohmann::json reread = nlohmann::json::parse(written, nullptr, false);
        ASSERT_FALSE(reread.is_discarded()) << c.what << ": " << written.substr(written.size() > 80 ? written.size() - 80 : 0);
        EXPECT_EQ(reread, parsed.value) << c.what;
        if (!c.kept.empty())
            EXPECT_EQ(written, nlohmann::json::parse(c.kept).dump()) << c.what;
    }
}
