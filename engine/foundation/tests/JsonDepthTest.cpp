#include "foundation/JsonDepth.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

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

// A kept file is read only as a plain file no larger than its bound, never
// through a link, a device or a pipe.
TEST(JsonDepth, AKeptFileIsReadOnlyAsAPlainFileWithinItsBound)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("record.json"));
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"a\":1}");
    }
    const QString link = dir.filePath(QStringLiteral("link.json"));
    ASSERT_TRUE(QFile::link(plain, link));
    const QString pipe = dir.filePath(QStringLiteral("pipe.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    bool tooLarge = true;
    EXPECT_EQ(JsonDepth::readFile(plain, 7, &tooLarge), QByteArray("{\"a\":1}"));
    EXPECT_FALSE(tooLarge);
    EXPECT_FALSE(JsonDepth::readFile(plain, 6, &tooLarge));
    EXPECT_TRUE(tooLarge);
    for (const QString& path : {link, pipe, dir.filePath(QStringLiteral("missing.json")), dir.path()}) {
        EXPECT_FALSE(JsonDepth::readFile(path, 1 << 20, &tooLarge)) << path.toStdString();
        EXPECT_FALSE(tooLarge) << path.toStdString();
    }
}
