/*
 * Pins down the stored forms of the naming scheme: the words and titles of the token kinds, and
 * the JSON that a SchemeItem is written to and read from. A table of expected rows is held against
 * TokenKinds in order; items are then encoded, decoded back, decoded from looser and from damaged
 * input, and compared with each other. If a word or key name checked here changes, JSON written
 * with the old one no longer decodes.
 */
#include "naming/SchemeItem.h"
#include "naming/TokenKind.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tolvane;
using nlohmann::json;

namespace {

struct TokenRow {
    TokenKind token;
    const char* raw;
    const char* title;
};

// Row order is part of the test: row i is held against allCases()[i].
const TokenRow tokenRows[] = {
    {TokenKind::alpha, "alpha", "Alpha"},       {TokenKind::counter, "counter", "Counter"},
    {TokenKind::date, "date", "Date"},          {TokenKind::client, "client", "Client"},
    {TokenKind::project, "project", "Project"}, {TokenKind::cam, "cam", "Camera"},
    {TokenKind::reel, "reel", "Reel"},          {TokenKind::orig, "orig", "Original"},
    {TokenKind::scene, "scene", "Scene"},       {TokenKind::take, "take", "Take"},
    {TokenKind::custom, "custom", "Custom"},    {TokenKind::capdate, "capdate", "Shot Date"},
    {TokenKind::captime, "captime", "Shot Time"},
};

} // namespace

TEST(TokenKind, WordsTitlesAndOrder)
{
    const auto& cases = TokenKinds::allCases();
    ASSERT_EQ(cases.size(), std::size(tokenRows));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(tokenRows[i].raw);
        EXPECT_EQ(cases[i], tokenRows[i].token);
        EXPECT_EQ(TokenKinds::raw(cases[i]), QString::fromLatin1(tokenRows[i].raw));
        EXPECT_EQ(TokenKinds::title(cases[i]), QString::fromLatin1(tokenRows[i].title));
        EXPECT_EQ(TokenKinds::fromRaw(QString::fromLatin1(tokenRows[i].raw)), tokenRows[i].token);
        // A token hashes like its raw word under the same seed.
        EXPECT_EQ(qHash(cases[i], 7), qHash(QString::fromLatin1(tokenRows[i].raw), 7));
    }
    EXPECT_EQ(cases.front(), TokenKind::alpha);
    EXPECT_EQ(cases.back(), TokenKind::captime);
    EXPECT_EQ(cases[10], TokenKind::custom);
}

TEST(TokenKind, OnlyExactWordsAreTokens)
{
    // Other case, a trailing space, the empty word and titles such as Camera for cam are refused.
    for (const char* word : {"Capdate", "ALPHA", "alpha ", "", "Camera", "shot date"})
        EXPECT_FALSE(TokenKinds::fromRaw(QString::fromLatin1(word)).has_value()) << word;
}

TEST(SchemeItem, JsonFormOfTokensAndSeparators)
{
    const QUuid id = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    const SchemeItem token(id, SchemeItem::Token{TokenKind::capdate}, true);
    const json encoded = token.toJson();
    // The id goes out in upper case though it was given in lower case, and the kind is an object
    // with a single key whose payload sits under _0. customText is written when it is set, and its
    // key is left out otherwise.
    EXPECT_EQ(encoded, json::parse(R"({"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D",
                                       "kind":{"token":{"_0":"capdate"}},"isOn":true})"));
    EXPECT_FALSE(encoded.contains("customText"));

    const SchemeItem custom(id, SchemeItem::Token{TokenKind::custom}, false, QStringLiteral("Day 2"));
    EXPECT_EQ(custom.toJson()["customText"], "Day 2");
    const SchemeItem separator(id, SchemeItem::Separator{QStringLiteral("_")}, true);
    EXPECT_EQ(separator.toJson()["kind"], json::parse(R"({"separator":{"_0":"_"}})"));

    for (const SchemeItem& item : {token, custom, separator}) {
        const auto back = SchemeItem::fromJson(item.toJson());
        ASSERT_TRUE(back) << back.error().message.toStdString();
        EXPECT_EQ(*back, item);
    }
}

TEST(SchemeItem, DecodingReadsOlderAndLooserForms)
{
    // Lower-case identifiers, a null or missing custom text, an empty custom
    // text and pills that are off all read.
    const auto lower = SchemeItem::fromJson(json::parse(
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","kind":{"token":{"_0":"custom"}},"isOn":false,"customText":null})"));
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->id(), QUuid::fromString(QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D")));
    EXPECT_FALSE(lower->customText.has_value());
    EXPECT_FALSE(lower->isOn);

    // Unknown keys are ignored both in the item and inside kind; two known keys in kind, by
    // contrast, fail in the test below.
    const auto extra = SchemeItem::fromJson(json::parse(
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","kind":{"token":{"_0":"reel"},"later":{}},"isOn":true,"x":1})"));
    ASSERT_TRUE(extra);
    EXPECT_TRUE(extra->isToken(TokenKind::reel));

    const auto empty = SchemeItem::fromJson(json::parse(
        R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","kind":{"token":{"_0":"custom"}},"isOn":true,"customText":""})"));
    ASSERT_TRUE(empty);
    // A missing text would not compare equal to an empty string here, so this also shows that the
    // empty text was kept as present.
    EXPECT_EQ(empty->customText, QString());
}

TEST(SchemeItem, DamagedItemsFail)
{
    // Shared by the bodies whose damage lies elsewhere, so that the id cannot be the cause of
    // their failure.
    const char* id = R"("id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")";
    struct Case {
        std::string body;
        const char* message; // empty: any message
    };
    // A kind with both known keys, with none, or with just an unknown one gets the same message.
    // An id in braces is refused although QUuid itself would parse it, and isOn must be a real
    // boolean, not 1.
    const std::vector<Case> cases = {
        {std::string("{") + id + R"(,"kind":{"token":{"_0":"alpha"},"separator":{"_0":"_"}},"isOn":true})",
         "Invalid number of keys found, expected one."},
        {std::string("{") + id + R"(,"kind":{},"isOn":true})", "Invalid number of keys found, expected one."},
        {std::string("{") + id + R"(,"kind":{"other":{"_0":"_"}},"isOn":true})", "Invalid number of keys found, expected one."},
        {std::string("{") + id + R"(,"kind":{"token":{"_0":"Capdate"}},"isOn":true})", ""},
        {std::string("{") + id + R"(,"kind":{"token":{}},"isOn":true})", "No value associated with key \"_0\"."},
        {std::string("{") + id + R"(,"kind":{"token":{"_0":"alpha"}}})", ""},
        {std::string("{") + id + R"(,"kind":{"token":{"_0":"alpha"}},"isOn":1})", ""},
        {std::string("{") + id + R"(,"kind":{"token":{"_0":"alpha"}},"isOn":true,"customText":5})", ""},
        {R"({"kind":{"token":{"_0":"alpha"}},"isOn":true})", ""},
        {R"({"id":"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}","kind":{"token":{"_0":"alpha"}},"isOn":true})", ""},
        {R"({"id":"not-a-uuid","kind":{"token":{"_0":"alpha"}},"isOn":true})", ""},
        {R"([1,2])", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Each body is well-formed JSON, so parsing succeeds and the refusal comes from
        // fromJson().
        const auto decoded = SchemeItem::fromJson(json::parse(c.body));
        ASSERT_FALSE(decoded);
        EXPECT_FALSE(decoded.error().message.isEmpty());
        if (*c.message) {
            EXPECT_EQ(decoded.error().message, QString::fromUtf8(c.message));
        }
    }
}

TEST(SchemeItem, EqualityAndHashCoverAllFourFields)
{
    const SchemeItem a = SchemeItem::makeToken(TokenKind::client, true);
    // The copy keeps the id, so the flag alone makes the difference below.
    SchemeItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.isOn = false;
    EXPECT_NE(a, b);

    const SchemeItem s1 = SchemeItem::makeSeparator(QStringLiteral("_"));
    const SchemeItem s2 = SchemeItem::makeSeparator(QStringLiteral("_"));
    EXPECT_NE(s1, s2); // same text, other identity

    SchemeItem withEmpty = a;
    withEmpty.customText = QString();
    EXPECT_NE(a, withEmpty); // presence counts
    // Same id, same word and same flag: the kind alone sets them apart.
    SchemeItem asSeparator(a.id(), SchemeItem::Separator{QStringLiteral("client")}, true);
    EXPECT_NE(a, asSeparator);

    // a goes in twice and is kept once, which leaves four.
    QSet<SchemeItem> set{a, b, s1, s2, a};
    EXPECT_EQ(set.size(), 4);
}
