#include "naming/NameCleaning.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace std::literals;

using namespace tolvane;
using namespace tolvane::NameCleaning;

namespace {

// Views keep the length, so a NUL inside a case is part of it.
struct TextCase {
    std::u16string_view input;
    std::u16string_view expected;
};

QString q(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

} // namespace

TEST(NameCleaning, NameSafeWord)
{
    const TextCase cases[] = {
        {u"my take!", u"my-take"},
        {u"  Big   Film\t\n2 ", u"Big-Film-2"},
        {u"!!!", u""},
        {u"a.b/c:d", u"abcd"},
        {u"snake_case-ok", u"snake_case-ok"},
        {u"Café Crème", u"Café-Crème"},
        {u"Cafe\u0301", u"Cafe\u0301"},        // a letter keeps its combining accent
        {u"東京 ロケ", u"東京-ロケ"},
        {u"take 😀 2", u"take--2"},             // a symbol drops, its dashes stay
        {u"\U0001D400\U0001D401", u"\U0001D400\U0001D401"}, // letters outside the basic plane
        {u"x\u0000y"sv, u"xy"},
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameSafeWord(q(c.input)), q(c.expected)) << q(c.input).toStdString();
}

TEST(NameCleaning, CleanFileName)
{
    const TextCase cases[] = {
        {u"-take", u"take"},
        {u"a/b\\c:d*e?f\"g<h>i|j", u"abcdefghij"},
        {u" .-.name_", u"name_"},            // only the start is trimmed
        {u"..", u""},
        {u"../../etc", u"etc"},
        {u"A\u0000B"sv, u"AB"},
        {u"/\u0301x", u"\u0301x"},           // the slash goes even with a mark on it
        {u"ok name.", u"ok name."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanFileName(q(c.input)), q(c.expected)) << q(c.input).toStdString();
}

TEST(NameCleaning, PlainAsciiNamesCleanAsTheGraphemeWalkDoes)
{
    // Plain ASCII takes a quicker road than text with other characters; a
    // final "é" in place of an "x" sends the same text down the other one.
    const std::u16string_view alphabet = u" \t\r\n-_.!/:aZ09";
    quint32 seed = 12345;
    for (int round = 0; round < 4000; ++round) {
        QString text;
        const int length = int(seed % 9);
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += QChar(alphabet[(seed >> 16) % alphabet.size()]);
        }
        seed = seed * 1664525u + 1013904223u;
        const QString plain = nameSafeWord(text + u'x');
        const QString other = nameSafeWord(text + QChar(0x00E9));
        ASSERT_TRUE(plain.endsWith(u'x')) << text.toStdString();
        EXPECT_EQ(plain.chopped(1) + QChar(0x00E9), other) << text.toStdString();
        const QString cleanPlain = cleanFileName(text + u'x');
        EXPECT_EQ(cleanPlain.chopped(1) + QChar(0x00E9), cleanFileName(text + QChar(0x00E9))) << text.toStdString();
    }
}

TEST(NameCleaning, TrimToUtf8BytesCutsOnWholeCharacters)
{
    EXPECT_EQ(trimToUTF8Bytes(QStringLiteral("fits_"), 5), QStringLiteral("fits_")); // untouched when it fits
    EXPECT_EQ(trimToUTF8Bytes(QStringLiteral("abc_def"), 4), QStringLiteral("abc"));
    EXPECT_EQ(trimToUTF8Bytes(QStringLiteral("ab - . x"), 7), QStringLiteral("ab"));
    EXPECT_EQ(trimToUTF8Bytes(q(u"ab\u00B7c"), 4), QStringLiteral("ab"));

    // Two-byte characters: an odd budget never ends inside one.
    const QString twoByte = QString(10, QChar(u'é'));
    EXPECT_EQ(trimToUTF8Bytes(twoByte, 7), QString(3, QChar(u'é')));
    // Four-byte characters (surrogate pairs in UTF-16).
    const QString astral = q(u"\U0001F3AC\U0001F3AC\U0001F3AC");
    EXPECT_EQ(trimToUTF8Bytes(astral, 11), q(u"\U0001F3AC\U0001F3AC"));
    // A letter with two combining marks is one character of 5 bytes.
    const QString combined = q(u"e\u0301\u0323e\u0301\u0323");
    EXPECT_EQ(trimToUTF8Bytes(combined, 9), q(u"e\u0301\u0323"));
    // A flag is one character of 8 bytes.
    EXPECT_EQ(trimToUTF8Bytes(q(u"\U0001F1EF\U0001F1F5\U0001F1EF\U0001F1F5"), 12), q(u"\U0001F1EF\U0001F1F5"));

    for (const QString& text : {twoByte, astral, combined}) {
        for (int limit = 0; limit < 24; ++limit) {
            const QString cut = trimToUTF8Bytes(text, limit);
            EXPECT_LE(cut.toUtf8().size(), limit);
            EXPECT_TRUE(text.startsWith(cut));
            EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut); // no lone surrogate
        }
    }
    EXPECT_EQ(trimToUTF8Bytes(QStringLiteral("abc"), -4), QString());
}

TEST(NameCleaning, DottedExtension)
{
    const TextCase cases[] = {
        {u"A001C003.MOV", u".MOV"}, {u"clip.tar.gz", u".gz"}, {u"noext", u""},
        {u".hidden", u""},          {u"-take.mov", u".mov"},  {u"trailing.", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dottedExtension(q(c.input)), q(c.expected)) << q(c.input).toStdString();
}

TEST(NameCleaning, FolderSafeText)
{
    const TextCase cases[] = {
        {u" /Day 1: Take.2 - ", u"Day 1- Take 2"},
        {u"CAM.B", u"CAM B"},
        {u"...", u""},
        {u"..", u""},
        {u"../x", u"x"},
        {u"a\u0000b"sv, u"ab"},
        {u"\n\tSpring Spot  ", u"Spring Spot"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(folderSafeText(q(c.input)), q(c.expected)) << q(c.input).toStdString();

    const QString long200 = QString(200, QChar(u'x'));
    EXPECT_EQ(folderSafeText(long200), QString(180, QChar(u'x')));
    // Within 255 bytes, whole characters only: 4-byte letters keep 63 of
    // them; two-byte letters 127; a letter with a combining mark (3 bytes)
    // is never parted from its mark.
    QString astral;
    for (int i = 0; i < 200; ++i)
        astral += q(u"\U0001D400");
    EXPECT_EQ(folderSafeText(astral), astral.left(126));
    EXPECT_EQ(folderSafeText(QString(150, QChar(u'\u00e9'))), QString(127, QChar(u'\u00e9')));
    QString marked;
    for (int i = 0; i < 100; ++i)
        marked += q(u"e\u0301");
    const QString cut = folderSafeText(marked);
    EXPECT_EQ(cut, marked.left(170)); // 85 letters, 255 bytes
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(q(u"\u0301")));
    // The cut is trimmed of blanks.
    const QString spaced = QString(179, QChar(u'y')) + QStringLiteral(" tail and more");
    EXPECT_EQ(folderSafeText(spaced), QString(179, QChar(u'y')));
}

TEST(NameCleaning, JoinWithDotsAndSafeComponents)
{
    EXPECT_EQ(joinWithDots({QStringLiteral(" 03 "), QStringLiteral("\t"), QStringLiteral("Sound")}), q(u"03 · Sound"));
    EXPECT_EQ(joinWithDots({}), QString());
    EXPECT_EQ(joinWithDots({QStringLiteral(".."), QStringLiteral("x/y")}), QStringLiteral("x-y"));

    EXPECT_EQ(safeComponent(QStringLiteral(".")), QString());
    EXPECT_EQ(safeComponent(QStringLiteral("..")), QString());
    EXPECT_EQ(safeComponent(QStringLiteral("...")), QStringLiteral("..."));
    EXPECT_EQ(safeComponent(q(u"a/b\u0000"sv)), QStringLiteral("a-b"));
}
