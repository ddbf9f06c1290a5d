/*
 * Follows guide text from file to page. Parsing splits the text into blocks, styling strips the
 * inline markup into plain text plus runs, and the column split shares the blocks out by weight.
 * Run positions count characters of the plain text, so removed markers take no room. Loading a
 * file that is missing, too big or badly encoded gives an empty list, and a page is still built
 * for it.
 */
#include "app/shell/GuideText.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tolvane::app;
using Kind = GuideBlock::Kind;

namespace {
// "kind:id" for each block, so a whole page compares in one line.
QStringList shape(const QList<GuideBlock>& blocks) {
    QStringList out;
    // Indexed by the number of the kind, so the order must match the Kind enum. A new kind without
    // a name here would read past the end.
    static const char* names[] = {"title", "heading", "mono", "para", "quote", "rule"};
    for (const GuideBlock& b : blocks) out << QString::fromUtf8(names[int(b.kind)]) + u':' + b.id();
    return out;
}

// Only the length matters here, because the weight of a paragraph grows with its number of
// characters.
GuideBlock para(int chars) {
    GuideBlock b;
    b.kind = Kind::para;
    b.styled.plain = QString(chars, u'x');
    return b;
}
GuideBlock of(Kind k) {
    GuideBlock b;
    b.kind = k;
    return b;
}
} // namespace

TEST(GuideTextTest, LinesBecomeBlocks) {
    // A marker needs a space after it, so "#word" and "##" stay paragraphs, and just one space is
    // removed: "#  spaced" keeps the other. Single line feeds join lines with a space, while the
    // \r\n case gives two paragraphs. A rule has no text, so its id carries its position: 0 and 2
    // around a title, 1 after a paragraph.
    struct Case {
        const char* text;
        QStringList blocks;
    } cases[] = {
        {"", {}},
        {"\n  \n\t\n", {}},
        {"one\ntwo\nthree\n\nfour\nfive", {"para:one two three", "para:four five"}},
        {"ordinary\n## Next", {"para:ordinary", "heading:Next"}},
        {"a\r\nb\r\n", {"para:a", "para:b"}},
        {"---\n# Title\n---", {"rule:\u2014rule\u20140", "title:Title", "rule:\u2014rule\u20142"}},
        {"some text\n---", {"para:some text", "rule:\u2014rule\u20141"}},
        {"   ## indented", {"heading:indented"}},
        {"### mono line", {"mono:mono line"}},
        {"#word", {"para:#word"}},
        {"##", {"para:##"}},
        {"#  spaced", {"title: spaced"}},
        {"> one\n> two", {"quote:one", "quote:two"}},
        {"----\n- - -", {"para:---- - - -"}},
        {"a\u2028b\u0085c\n\u2029d", {"para:a b c", "para:d"}},
        {"\u00a0## nbsp trimmed\u3000", {"heading:nbsp trimmed"}},
        {"## Same\n## Same", {"heading:Same", "heading:Same"}},
        {"## lower case", {"heading:lower case"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(parseGuideText(QString::fromUtf8(c.text))), c.blocks) << c.text;
}

TEST(GuideTextTest, InlineMarkup) {
    // Each run holds its start, its length, its intents and a link target. In "a bold word" the
    // runs are 0 to 2 plain, 2 to 6 strong and 6 to 11 plain, so they cover the text without a
    // gap. Intents are bits and can be combined, as in strong code.
    struct Case {
        const char* text;
        const char* plain;
        QList<GuideRun> runs;
    } cases[] = {
        {"plain words", "plain words", {{0, 11, 0, {}}}},
        {"a **bold** word", "a bold word", {{0, 2, 0, {}}, {2, 4, guideStrong, {}}, {6, 5, 0, {}}}},
        {"an *em* and _em_", "an em and em",
         {{0, 3, 0, {}}, {3, 2, guideEmphasis, {}}, {5, 5, 0, {}}, {10, 2, guideEmphasis, {}}}},
        {"run `tolvane --help` now", "run tolvane --help now",
         {{0, 4, 0, {}}, {4, 14, guideCode, {}}, {18, 4, 0, {}}}},
        {"see [the site](https://tolvane.app).", "see the site.",
         {{0, 4, 0, {}}, {4, 8, guideLink, "https://tolvane.app"}, {12, 1, 0, {}}}},
        {"~~gone~~", "gone", {{0, 4, guideStrike, {}}}},
        {"***both***", "both", {{0, 4, guideStrong | guideEmphasis, {}}}},
        {"**bold `code`**", "bold code", {{0, 5, guideStrong, {}}, {5, 4, guideStrong | guideCode, {}}}},
        // Unmatched markup stays as typed.
        {"2 * 3 and **open", "2 * 3 and **open", {{0, 16, 0, {}}}},
        {"a `tick", "a `tick", {{0, 7, 0, {}}}},
        {"[no link] here", "[no link] here", {{0, 14, 0, {}}}},
        {"snake_case_name", "snake_case_name", {{0, 15, 0, {}}}},
        {"\\*not em\\*", "*not em*", {{0, 8, 0, {}}}},
        // The list marker of a joined paragraph is not drawn.
        {"1. first step", "first step", {{0, 10, 0, {}}}},
        {"- a point", "a point", {{0, 7, 0, {}}}},
    };
    for (const auto& c : cases) {
        const GuideStyledText t = styledGuideText(QString::fromUtf8(c.text));
        // Text and runs are compared separately, so a failure tells a wrongly removed marker from
        // a wrongly placed style. A link's address appears only in its run, never in the plain
        // text.
        EXPECT_EQ(t.plain, QString::fromUtf8(c.plain)) << c.text;
        EXPECT_EQ(t.runs, c.runs) << c.text;
    }
}

TEST(GuideTextTest, QuoteWithStrongWordKeepsItsPlainTextAsIdentity) {
    const auto blocks = parseGuideText(u"> Only **verified** copies count.");
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0].kind, Kind::quote);
    EXPECT_EQ(blocks[0].id(), "Only verified copies count.");
    // The strong word cuts the line into "Only ", "verified" and " copies count.", so the run at
    // index 1 is the strong one.
    ASSERT_EQ(blocks[0].styled.runs.size(), 3);
    EXPECT_EQ(blocks[0].styled.runs[1].intents, guideStrong);
}

TEST(GuideTextTest, HostileTextStaysLinear) {
    // Thousands of openers with no closers: every look-ahead is precomputed,
    // so this is one pass, and nothing is lost from the text.
    const QString hostile = QStringLiteral("[ *a _b ~~c ](x ").repeated(40000);
    // The input is 16 characters repeated 40,000 times. Searching the rest of the text again from
    // each opener would make the work grow with the square of that.
    const GuideStyledText t = styledGuideText(hostile);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 640,000
    // characters.
    EXPECT_TRUE(t.plain == hostile) << "text lost or changed";
    // Backtick runs of every length, none of the long ones closed.
    const QString ticks = QStringLiteral("`x``y```z").repeated(40000);
    // Some backticks pair up and vanish, so the text cannot equal its input. One z for each repeat
    // shows that the letters survive.
    EXPECT_EQ(styledGuideText(ticks).plain.count(u'z'), 40000);
}

TEST(GuideTextTest, WeightsAndColumns) {
    // A paragraph weighs 2 plus one for each full 62 characters: 61 gives 2, 62 gives 3, and 8 *
    // 62 gives 10.
    EXPECT_EQ(para(61).weight(), 2);
    EXPECT_EQ(para(62).weight(), 3);
    // left and right hold block indices in reading order. Weights 10, 2 and 2 add up to 14, so the
    // first block alone passes half and the rest go right. A lone block goes left, and an empty
    // page leaves both columns empty.
    struct Case {
        QList<GuideBlock> blocks;
        QList<int> left, right;
    } cases[] = {
        {{}, {}, {}},
        {{para(10)}, {0}, {}},
        {{para(8 * 62), para(1), para(1)}, {0}, {1, 2}},      // weights 10, 2, 2
        {{of(Kind::title), of(Kind::rule), of(Kind::rule)}, {0}, {1, 2}}, // 5, 1, 1: half 3
        {{of(Kind::heading), of(Kind::mono), of(Kind::heading), of(Kind::mono)}, {0, 1}, {2, 3}},
        {{of(Kind::rule)}, {0}, {}},
    };
    for (const auto& c : cases) {
        const GuideColumns cols = splitGuideColumns(c.blocks);
        EXPECT_EQ(cols.left, c.left);
        EXPECT_EQ(cols.right, c.right);
    }
}

TEST(GuideTextTest, FilesThatCannotBeReadGiveNoBlocks) {
    QTemporaryDir dir;
    // The file closes when f goes out of scope, so its bytes are written out before the caller
    // loads the returned path.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return f.fileName();
    };
    EXPECT_TRUE(loadGuideBlocks(dir.filePath("missing.md")).isEmpty());
    // The byte 0xff cannot occur in UTF-8. One bad byte refuses the whole file, so even the good
    // title line gives no block.
    EXPECT_TRUE(loadGuideBlocks(write("bad.md", "# Title\n\xff\xfe broken")).isEmpty());
    // One byte over the limit is enough to refuse the file.
    EXPECT_TRUE(loadGuideBlocks(write("big.md", QByteArray(maxGuideFileBytes + 1, 'a'))).isEmpty());
    EXPECT_EQ(shape(loadGuideBlocks(write("ok.md", "# T\u00e9st\n"))), QStringList{"title:T\u00e9st"});
    write("QUICK_START.md", "# Quick\n");
    const auto pages = buildGuidePages(dir.path());
    // The number of pages does not depend on the files found: only QUICK_START.md is there, and
    // the other pages keep their tab with no blocks.
    ASSERT_EQ(pages.size(), 4);
    EXPECT_EQ(pages[0].tab, "QUICK START");
    EXPECT_EQ(pages[0].blocks.size(), 1);
    EXPECT_EQ(pages[3].tab, "CARDS & FIXES");
    EXPECT_TRUE(pages[3].blocks.isEmpty());
}
