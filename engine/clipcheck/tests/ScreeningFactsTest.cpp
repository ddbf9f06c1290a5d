#include "ClipTestPrint.h"
#include "clipcheck/ScreeningFacts.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {
ScreeningFinding finding(const char* name, bool fault, std::optional<QString> key = std::nullopt,
                         std::optional<QString> source = std::nullopt)
{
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
    r.findings = {finding("A.mov", true, QStringLiteral("k1"), QStringLiteral("file:///card/A.mov")),
                  finding("A.mov", false, QStringLiteral("k1")), finding("B.mov", true)};
    EXPECT_EQ(ScreeningFacts::faultCount(r), 2);
    EXPECT_EQ(ScreeningFacts::faultFindings(r).size(), 2u);
    EXPECT_EQ(ScreeningFacts::flaggedSources(r), std::set<QString>{QStringLiteral("file:///card/A.mov")});
    EXPECT_EQ(ScreeningFacts::deckLine(r), QStringLiteral("QC · 2 CLIPS MAY HAVE ISSUES — SEE THE REPORT"));
    r.findings.pop_back();
    EXPECT_EQ(ScreeningFacts::deckLine(r), QStringLiteral("QC · 1 CLIP MAY HAVE ISSUES — SEE THE REPORT"));
    r.findings.clear();
    EXPECT_EQ(ScreeningFacts::deckLine(r), std::nullopt);
}

TEST(ScreeningFacts, FindingOrderIsNameThenClipKey)
{
    std::vector<ScreeningFinding> list = {finding("b.mov", true), finding("a.mov", true, QStringLiteral("z")),
                                          finding("a.mov", true, QStringLiteral("c")), finding("a.mov", false)};
    ScreeningFacts::sortFindings(list);
    EXPECT_EQ(ScreeningFacts::clipKey(list[0]), QStringLiteral("a.mov"));
    EXPECT_EQ(ScreeningFacts::clipKey(list[1]), QStringLiteral("c"));
    EXPECT_EQ(ScreeningFacts::clipKey(list[2]), QStringLiteral("z"));
    EXPECT_EQ(list[3].name, QStringLiteral("b.mov"));
}
