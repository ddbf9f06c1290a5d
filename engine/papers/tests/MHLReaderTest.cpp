/*
 * Feeds hand-written hash lists to two readers and checks which entries survive. MHLReader::read
 * wants the file first, then a size and an xxhash64be, and keeps the hash as spelled;
 * PrintLearner::mhlEntries takes the children in another order too and lowercases the hash. Both
 * drop an unusable block and carry on with the next. The long inputs guard the time MHLReader
 * needs on broken text.
 */
#include "papers/MHLEntryReader.h"
#include "papers/MHLReader.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The inner text goes in as it stands, so a test must write its own entities and can also pass
// broken markup.
QString entry(const QString& inner)
{
    return QStringLiteral("<hash>") + inner + QStringLiteral("</hash>\n");
}

} // namespace

TEST(MHLReader, ReadsFileSizeAndHashOfEachEntry)
{
    // The first entry has an md5 between size and hash, which is passed over, and white space
    // around the hash, which is trimmed. The second has a line break inside the name, which must
    // stay because it belongs to the path.
    const QString text = QStringLiteral("<hashlist>\n")
                         + entry(QStringLiteral("\n  <file>a/b.mov</file>\n  <size>12</size>\n  <md5>x</md5>\n"
                                                "  <xxhash64be>\n  ABCDEF0123456789 \n</xxhash64be>\n"))
                         + entry(QStringLiteral("<file>line\nbreak.wav</file>\n<size>3</size><xxhash64be>1</xxhash64be>"))
                         + QStringLiteral("</hashlist>");
    const auto lines = MHLReader::read(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (MHLLine{QStringLiteral("a/b.mov"), 12, QStringLiteral("ABCDEF0123456789")}));
    EXPECT_EQ(lines[1], (MHLLine{QStringLiteral("line\nbreak.wav"), 3, QStringLiteral("1")}));
}

TEST(MHLReader, SkipsUnusableEntriesOneByOne)
{
    // The uncommented cases: a hash that trims to nothing, a size of 2^63, which is one more than
    // qint64 holds, tags in capitals, a path that climbs out of the folder and an absolute path.
    const std::vector<QString> unusable = {
        entry(QStringLiteral("<size>1</size><file>a</file><xxhash64be>1</xxhash64be>")), // file not first
        entry(QStringLiteral("<file>a</file><size>1</size><md5>abc</md5>")),              // md5 only
        entry(QStringLiteral("<file>a</file><size>1</size><xxhash64be> \n </xxhash64be>")),
        entry(QStringLiteral("<file>a</file><size>9223372036854775808</size><xxhash64be>1</xxhash64be>")),
        entry(QStringLiteral("<file>a</file><size>\u0661</size><xxhash64be>1</xxhash64be>")), // Arabic-Indic digit
        entry(QStringLiteral("<FILE>a</FILE><SIZE>1</SIZE><XXHASH64BE>1</XXHASH64BE>")),
        entry(QStringLiteral("<file>../up</file><size>1</size><xxhash64be>1</xxhash64be>")),
        entry(QStringLiteral("<file>/etc/passwd</file><size>1</size><xxhash64be>1</xxhash64be>")),
    };
    // This size is 2^63 - 1, the largest that fits, so together with the refused one above it pins
    // the limit from both sides.
    const QString good = entry(QStringLiteral("<file>ok</file><size>9223372036854775807</size><xxhash64be>f</xxhash64be>"));
    for (const QString& bad : unusable) {
        // The bad entry comes first, so a reader that gave up on it, or ran past its end, would
        // lose the good one as well.
        const auto lines = MHLReader::read(bad + good);
        ASSERT_EQ(lines.size(), 1u) << bad.toStdString();
        EXPECT_EQ(lines[0].relPath, QStringLiteral("ok"));
        EXPECT_EQ(lines[0].size, std::numeric_limits<qint64>::max());
    }
}

TEST(MHLReader, DecodesOnlyTheThreeEntitiesWithAmpersandLast)
{
    // With the ampersand decoded first, "&amp;lt;" would become "&lt;" and then "<". Decoded last,
    // it stops at "&lt;", which is the text that was meant. Quote and numeric entities pass
    // through untouched.
    const auto lines = MHLReader::read(
        entry(QStringLiteral("<file>R&amp;D &lt;1&gt; &amp;lt; &quot; &#38;</file><size>1</size><xxhash64be>1</xxhash64be>")));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].relPath.toStdString(), "R&D <1> &lt; &quot; &#38;");
}

TEST(MHLReader, MalformedPapersCostTimeInProportionToTheirLength)
{
    // Thousands of openings that never close, and entries whose file never
    // ends: a backtracking pattern would go quadratic here.
    QString text;
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("<hash><file>x</file><file>");
    text += entry(QStringLiteral("<file>last</file><size>1</size><xxhash64be>1</xxhash64be>"));
    const auto lines = MHLReader::read(text);
    // Everything up to the one closing tag is one entry: only its last
    // "</file>" is followed by a size.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].relPath.endsWith(QStringLiteral("<file>last")));
    // Text made up of nothing but opening brackets holds no entry and must also finish quickly.
    EXPECT_TRUE(MHLReader::read(QString(200000, QChar(u'<'))).empty());
}

TEST(MHLReader, BlocksWithoutTheirFileCloseAreSearchedOnlyToTheirOwnEnd)
{
    // 800,000 blocks that open a file and never close it: a search for
    // "</file>" that runs on past its block crosses the rest of the text once
    // per block, some forty minutes for these 16 million characters.
    const QString block = QStringLiteral("<hash><file>x</hash>\n");
    QString text;
    // A block is 21 characters, so this sets aside 16.8 million plus 200 for the closing entry,
    // and the text does not have to be moved as it grows.
    text.reserve(block.size() * 800000 + 200);
    for (int i = 0; i < 800000; ++i)
        text += block;
    text += entry(QStringLiteral("<file>last</file><size>1</size><xxhash64be>1</xxhash64be>"));
    const auto lines = MHLReader::read(text);
    // Each bad block closes its own hash element, so the last entry stands alone and its path is
    // plain "last", without the earlier text that the test above finds in front of it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].relPath, QStringLiteral("last"));
}

TEST(MHLEntryReader, ReadsTolvanesOwnLayout)
{
    // A plus sign before the size is accepted, and the capitals of the hash come back in lower
    // case.
    const QString text = QStringLiteral(
        "<hashlist version=\"1.1\">\n  <hash>\n    <file>A001/C&amp;1.MXF</file>\n    <size>+42</size>\n"
        "    <md5>d41d8cd98f00b204e9800998ecf8427e</md5>\n    <xxhash64be>ABCDEF0123456789</xxhash64be>\n"
        "    <hashdate>2025-03-14T09:26:53Z</hashdate>\n  </hash>\n\n</hashlist>\n");
    const auto entries = PrintLearner::mhlEntries(text);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].rel, QStringLiteral("A001/C&1.MXF"));
    EXPECT_EQ(entries[0].size, 42);
    EXPECT_EQ(entries[0].hash, QStringLiteral("abcdef0123456789"));
    EXPECT_EQ(entries[0].hashDate, QDateTime(QDate(2025, 3, 14), QTime(9, 26, 53), QTimeZone::utc()));
}

TEST(MHLEntryReader, DropsWhatItCannotUseAndKeepsTheRest)
{
    const QString good = entry(QStringLiteral("<file>ok</file><size>1</size><xxhash64be>1</xxhash64be>"));
    // A space before the size is refused, although a sign is not. The last path steps into a and
    // then up twice, so it ends above the folder it started from.
    const std::vector<QString> unusable = {
        entry(QStringLiteral("<file>a</file><size>1</size><md5>abc</md5>")),
        entry(QStringLiteral("<file>a</file><size> 1</size><xxhash64be>1</xxhash64be>")),
        entry(QStringLiteral("<file>a</file><size></size><xxhash64be>1</xxhash64be>")),
        entry(QStringLiteral("<file>a</file><size>1</size><xxhash64be></xxhash64be>")),
        entry(QStringLiteral("<path size=\"1\">a</path><xxh64>1</xxh64>")), // ASC MHL v2.0
        entry(QStringLiteral("<file>a/../../b</file><size>1</size><xxhash64be>1</xxhash64be>")),
    };
    for (const QString& bad : unusable) {
        const auto entries = PrintLearner::mhlEntries(bad + good);
        ASSERT_EQ(entries.size(), 1u) << bad.toStdString();
        EXPECT_EQ(entries[0].rel, QStringLiteral("ok"));
    }
    // Child order does not matter; a bad date keeps the entry without a date;
    // an entity is never replaced twice.
    const auto entries = PrintLearner::mhlEntries(
        entry(QStringLiteral("<xxhash64be>F</xxhash64be><hashdate>yesterday</hashdate><size>-0</size>"
                             "<file>&amp;lt; &quot;&apos;</file>"))
        + QStringLiteral("<hash><file>cut</file><size>1</size><xxhash64be>2"));
    // The block named "cut" has no closing tag and gives no entry, even though its three values
    // are complete.
    ASSERT_EQ(entries.size(), 1u);
    // Quote and apostrophe entities are decoded here, which MHLReader does not do for the quote.
    EXPECT_EQ(entries[0].rel.toStdString(), "&lt; \"'");
    EXPECT_EQ(entries[0].hash, QStringLiteral("f"));
    EXPECT_FALSE(entries[0].hashDate.has_value());
}
