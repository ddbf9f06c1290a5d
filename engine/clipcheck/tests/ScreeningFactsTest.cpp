/*
 * Checks how a screening report is turned into words and counts: the fixed labels, the fault
 * totals, the deck line, the order of findings and the summary line. Each test fills a
 * ScreeningReport or a list of findings by hand, so no media and no outside program is needed. A
 * clip is told from another by its clip key, while faults are counted finding by finding, and
 * several expected values depend on that difference.
 */
#include "ClipTestPrint.h"
#include "clipcheck/ScreeningFacts.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
ScreeningFinding finding(const char* name, bool fault, std::optional<QString> key = std::nullopt,
                         std::optional<QString> source = std::nullopt)
{
    // The struct takes source before key, the reverse of this helper's parameters. Both are
    // optional strings, so swapping them would still compile.
    ScreeningFinding f{QString::fromUtf8(name), QStringLiteral("note"), fault, source, key};
    return f;
}
} // namespace

TEST(ScreeningFacts, WordsAreTheCheckNames)
{
    EXPECT_EQ(QString::fromUtf16(ScreeningWords::quickWord), QStringLiteral("QC"));
    EXPECT_EQ(QString::fromUtf16(ScreeningWords::deepWord), QStringLiteral("SCANWISE"));
    EXPECT_EQ(QString::fromUtf16(ScreeningWords::quickLabel), QStringLiteral("QC"));
    EXPECT_EQ(QString::fromUtf16(ScreeningWords::deepLabel), QStringLiteral("Scanwise"));
}

TEST(ScreeningFacts, FaultsCountFindingsAndTheDeckCountsClips)
{
    ScreeningReport r;
    r.checked = 9;
    // Two findings share the key k1 but only one is a fault, and B.mov has no key and goes by its
    // name. That gives two faults and two clips, k1 and B.mov.
    r.findings = {finding("A.mov", true, QStringLiteral("k1"), QStringLiteral("file:///card/A.mov")),
                  finding("A.mov", false, QStringLiteral("k1")), finding("B.mov", true)};
    EXPECT_EQ(ScreeningFacts::faultCount(r), 2);
    EXPECT_EQ(ScreeningFacts::faultFindings(r).size(), 2u);
    // B.mov is a fault too, but it has no source and so adds nothing to the set.
    EXPECT_EQ(ScreeningFacts::flaggedSources(r), std::set<QString>{QStringLiteral("file:///card/A.mov")});
    using ScreeningFacts::FindingsIn;
    EXPECT_EQ(ScreeningFacts::deckLine(r, FindingsIn::papers), QStringLiteral("QC · 2 CLIPS MAY HAVE ISSUES — SEE THE REPORT"));
    // No paper carries the check: the line sends a person where its findings are.
    EXPECT_EQ(ScreeningFacts::deckLine(r, FindingsIn::journalAndMemora),
              QStringLiteral("QC · 2 CLIPS MAY HAVE ISSUES — SEE THE JOURNAL AND THE MEMORA"));
    // Dropping B.mov leaves one faulty clip, which switches the wording to the singular. The other
    // A.mov finding is no fault and does not raise the count.
    r.findings.pop_back();
    EXPECT_EQ(ScreeningFacts::deckLine(r, FindingsIn::papers), QStringLiteral("QC · 1 CLIP MAY HAVE ISSUES — SEE THE REPORT"));
    r.findings.clear();
    for (const FindingsIn where : {FindingsIn::papers, FindingsIn::journalAndMemora})
        EXPECT_EQ(ScreeningFacts::deckLine(r, where), std::nullopt);
}

TEST(ScreeningFacts, FindingOrderIsNameThenClipKey)
{
    // Given out of order on purpose. The keyless a.mov uses its name as key, so the three a.mov
    // findings sort as "a.mov", "c", "z", and b.mov comes last whatever its key.
    std::vector<ScreeningFinding> list = {finding("b.mov", true), finding("a.mov", true, QStringLiteral("z")),
                                          finding("a.mov", true, QStringLiteral("c")), finding("a.mov", false)};
    ScreeningFacts::sortFindings(list);
    EXPECT_EQ(ScreeningFacts::clipKey(list[0]), QStringLiteral("a.mov"));
    EXPECT_EQ(ScreeningFacts::clipKey(list[1]), QStringLiteral("c"));
    EXPECT_EQ(ScreeningFacts::clipKey(list[2]), QStringLiteral("z"));
    EXPECT_EQ(list[3].name, QStringLiteral("b.mov"));
}

// The open check's line counts clips and stills apart (a report from before
// they were told apart counts every checked file as a clip), and a check
// that stopped says where instead of "no issues".
TEST(ScreeningFacts, SummaryLineTable)
{
    struct Case {
        qint64 checked;
        std::optional<qint64> clips, stills, stoppedAt, notChecked;
        bool flagged;
        QString expected;
    };
    // Stills alone drop the clip part, but nothing at all still prints "0 CLIPS". A flagged clip
    // replaces the counts, while a stop takes the place of "NO ISSUES".
    const Case cases[] = {
        {12, {}, {}, {}, {}, false, QStringLiteral("12 CLIPS · NO ISSUES")},
        {203, 3, 200, {}, {}, false, QStringLiteral("3 CLIPS · 200 STILLS · NO ISSUES")},
        {1, 0, 1, {}, {}, false, QStringLiteral("1 STILL · NO ISSUES")},
        {0, 0, 0, {}, {}, false, QStringLiteral("0 CLIPS · NO ISSUES")},
        {203, 3, 200, 0, {}, false, QStringLiteral("3 CLIPS · 200 STILLS · STOPPED AT 0 OF 3 CLIPS")},
        {203, 3, 200, 1, {}, true, QStringLiteral("1 MAY HAVE ISSUES · STOPPED AT 1 OF 3 CLIPS")},
        {203, 3, 200, 0, 2, false,
         QStringLiteral("3 CLIPS · 200 STILLS · STOPPED AT 0 OF 3 CLIPS · 2 NOT CHECKED (FORMAT)")},
    };
    for (const Case& c : cases) {
        ScreeningReport r;
        r.checked = c.checked;
        r.clips = c.clips;
        r.stills = c.stills;
        r.notChecked = c.notChecked;
        if (c.stoppedAt) {
            r.stoppedAt = c.stoppedAt;
            r.decoded = c.stoppedAt;
            // Matches the three clips in each stopped row and supplies the "OF 3" in the expected
            // text.
            r.decodeTargets = 3;
        }
        if (c.flagged)
            r.findings = {finding("A.mts", true)};
        EXPECT_EQ(r.summaryLine(), c.expected);
    }
}
