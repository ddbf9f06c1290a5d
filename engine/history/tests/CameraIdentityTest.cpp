/*
 * Checks how a camera identity and a format profile become text and JSON, and come back from it.
 * One small helper turns table entries into optional texts, so a null can stand for an absent
 * value. The stored forms are compared character by character, then incomplete or damaged JSON is
 * read to show what is refused.
 */
#include "history/CameraIdentity.h"
#include "history/FormatProfile.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
// Null becomes nullopt while "" stays a present, empty text, so the tables can tell the two apart.
std::optional<QString> opt(const char* text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}
} // namespace

TEST(CameraIdentityTest, DisplayNames)
{
    struct Case {
        const char* make;
        const char* model;
        const char* expected;
    } cases[] = {{"Canon", "EOS C70", "Canon EOS C70"},
                 {"SONY", "Sony FX6", "Sony FX6"},
                 {"Blackmagic Design", "Blackmagic Pocket 6K", "Blackmagic Pocket 6K"},
                 {"  ", nullptr, nullptr},
                 {"ARRI", nullptr, "ARRI"},
                 {nullptr, "URSA", "URSA"},
                 {" Panasonic\t", " AU-EVA1 ", "Panasonic AU-EVA1"}};
    for (const auto& c : cases) {
        // Both names are trimmed, and a blank one counts as absent. The make is left out when the
        // model already starts with it in other letter case (SONY, Sony FX6) or with its first
        // word (Blackmagic).
        CameraIdentity identity{opt(c.make), opt(c.model), {}, {}, QStringLiteral("qt-tags")};
        EXPECT_EQ(identity.displayName(), opt(c.expected)) << (c.make ? c.make : "-") << " / " << (c.model ? c.model : "-");
    }
}

TEST(CameraIdentityTest, StoredFormKeepsAbsentApartFromEmpty)
{
    CameraIdentity identity{QStringLiteral("ARRI"), QStringLiteral("ALEXA 35"), QStringLiteral("K1"), std::nullopt,
                            QStringLiteral("arri-tags")};
    // nlohmann::json sorts object keys, which makes the text comparable; the nullopt value writes
    // no key at all.
    EXPECT_EQ(identity.toJson().dump(), R"({"bodyID":"K1","make":"ARRI","model":"ALEXA 35","source":"arri-tags"})");
    EXPECT_EQ(CameraIdentity::fromJson(identity.toJson()), identity);

    auto withNull = CameraIdentity::fromJson(nlohmann::json::parse(R"({"make":null,"source":"exif","extra":1})"));
    ASSERT_TRUE(withNull);
    EXPECT_FALSE(withNull->make);
    // A null QString inside the optional still counts as present, so it must differ from an absent
    // make.
    EXPECT_NE(*withNull, (CameraIdentity{QString(), {}, {}, {}, QStringLiteral("exif")}));
    EXPECT_FALSE(CameraIdentity::fromJson(nlohmann::json::parse(R"({"make":"ARRI"})")));
    EXPECT_FALSE(CameraIdentity::fromJson(nlohmann::json::parse(R"({"make":3,"source":"exif"})")));
}

TEST(FormatProfileTest, ResolutionClassesAndStoredForm)
{
    // The heights sit on both sides of each limit: 719 is SD and 720 HD, 1439 is HD and 1440 UHD.
    // Height 0 has no class.
    const std::pair<qint64, const char*> heights[] = {{0, nullptr}, {719, "SD"}, {720, "HD"}, {1439, "HD"},
                                                      {1440, "UHD"}, {2399, "UHD"}, {2400, "6K+"}};
    for (const auto& [h, cls] : heights)
        EXPECT_EQ(FormatProfile::resolutionClassFor(h), opt(cls)) << h;

    FormatProfile profile{QStringLiteral("mxf"), QStringLiteral("h264"), QStringLiteral("UHD"), 23.976, 10,
                          QStringLiteral("p"), 3, 3000};
    auto json = profile.toJson();
    ASSERT_TRUE(json);
    EXPECT_EQ(json->dump(),
              R"({"bitDepth":10,"bytes":3000,"clipCount":3,"codec":"h264","container":"mxf","fps":23.976,"resolutionClass":"UHD","scan":"p"})");
    EXPECT_EQ(FormatProfile::fromJson(*json), profile);
    EXPECT_FALSE(FormatProfile::fromJson(nlohmann::json::parse(R"({"container":"mov","clipCount":1.5,"bytes":1})")));
    EXPECT_FALSE(FormatProfile::fromJson(nlohmann::json::parse(R"({"container":"mov","clipCount":1})")));
    // Counts beyond 2^63 - 1 are damage, never wrapped to a negative count.
    EXPECT_FALSE(FormatProfile::fromJson(
        nlohmann::json::parse(R"({"container":"mov","clipCount":1,"bytes":18446744073709551615})")));
    // 9223372036854775808 is 2^63, one more than qint64 holds; even a field that may be absent
    // refuses the profile when out of range.
    EXPECT_FALSE(FormatProfile::fromJson(
        nlohmann::json::parse(R"({"container":"mov","clipCount":1,"bytes":1,"bitDepth":9223372036854775808})")));
    // 2.0 is a whole number and passes as a count, unlike 1.5 above.
    EXPECT_TRUE(FormatProfile::fromJson(nlohmann::json::parse(R"({"container":"mov","clipCount":2.0,"bytes":1})")));
    // JSON has no infinity, so this profile gets no stored form.
    profile.fps = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(profile.toJson());
}
