#include "foundation/JsonDepth.h"

#include <gtest/gtest.h>

#include <chrono>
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

// A kept file's document is taken whole or not at all: at the limit it reads
// as written; one level deeper anywhere, or no JSON, and it is refused, in
// one pass however deep it goes.
TEST(JsonDepth, AKeptDocumentDeeperThanTheLimitIsRefusedWhole)
{
    const int limit = JsonDepth::limit;
    struct Case {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"at the limit", nested('[', limit, "1"), true},
        {"one deeper", nested('[', limit + 1, "1"), false},
        {"deep under a key beside good values", R"({"keep":1,"deep":)" + nested('{', 100000, "1") + "}", false},
        {"a hundred thousand deep", nested('[', 100000, ""), false},
        {"no JSON", "{\"a\":", false},
    };
    for (const Case& c : cases) {
        const nlohmann::json value = JsonDepth::parseWhole(c.text);
        EXPECT_EQ(!value.is_discarded(), c.taken) << c.what;
        if (c.taken)
            EXPECT_EQ(value.dump(), c.text) << c.what;
    }
}

// However many objects a document holds, it is read in time that grows with
// its length: 300,000 objects side by side under one object (3.6 MB, the
// shape of a droplet file's or a settings file's unused member filled with
// empty objects) read in a fraction of a second. A reader that walks an
// object's members each time one of them ends takes minutes over it. The
// bound is generous, for a slow or loaded machine.
TEST(JsonDepth, ReadsInTimeLinearInTheObjectsADocumentHolds)
{
    constexpr int objects = 300000;
    std::string text = "{\"keep\":1";
    for (int i = 0; i < objects; ++i)
        text += ",\"" + std::to_string(i) + "\":{}";
    text += "}";
    const auto started = std::chrono::steady_clock::now();
    const nlohmann::json whole = JsonDepth::parseWhole(text);
    const JsonDepth::Parsed cut = JsonDepth::parse(text.data(), text.data() + text.size());
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(whole.is_object());
    EXPECT_EQ(whole.size(), size_t(objects) + 1);
    EXPECT_EQ(cut.value, whole);
    EXPECT_FALSE(cut.tooDeep);
    EXPECT_LT(took, std::chrono::seconds(25)) << std::chrono::duration<double>(took).count() << " s";
}
