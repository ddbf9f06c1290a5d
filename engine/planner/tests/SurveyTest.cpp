/*
 * Builds small cards on disk and checks what survey makes of them: the entries that go into a
 * plan, and a census of what was seen, left out or unreadable. The last test passes the entries on
 * to clonePlan, which lists the folders no planned file would create. Unreadable folders are
 * simulated through a refusal function set on SourceWalk, which outlives a single call and has to
 * be cleared after each test. Journal lines are read back from a folder of the fixture's own.
 */
#include "PlannerSupport.h"

#include "planner/SourceWalk.h"

#include <QTemporaryDir>

#include <cerrno>

namespace tolvane {
namespace {

using namespace OffloadPlanner;
using plannertest::writeBytes;

// Keeps the survey's order, so comparing the list checks the sorting as well as the contents.
QStringList relsOf(const std::vector<SurveyEntry>& entries)
{
    QStringList rels;
    for (const auto& e : entries)
        rels.append(e.rel);
    return rels;
}

QStringList excludedOf(const SourceCensus& census)
{
    QStringList out;
    for (const auto& e : census.excluded)
        out.append(e.rel + QStringLiteral(" | ") + e.reason);
    return out;
}

class SurveyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.filePath(QStringLiteral("CARD"));
        QDir().mkpath(root);
    }
    // Runs even when a fatal check ended the test early, so a refusal cannot leak into the next
    // one.
    void TearDown() override { SourceWalk::setListingRefusal({}); }
    QString at(const QString& rel) const { return root + u'/' + rel; }

    QTemporaryDir dir;
    QString root;
    // Sends the journal to a temporary folder as soon as the fixture is built, before any survey
    // can write to it.
    plannertest::JournalCapture journal;
};

TEST_F(SurveyTest, EmptyRootGivesAZeroCensus)
{
    const Survey s = survey(root, true, false);
    EXPECT_TRUE(s.entries.empty());
    EXPECT_EQ(s.census, SourceCensus{});
    // A root that does not exist gives the same entries and census as an empty one, so a caller
    // cannot tell the two apart from these.
    const Survey missing = survey(dir.filePath(QStringLiteral("nowhere")), true, false);
    EXPECT_TRUE(missing.entries.empty());
    EXPECT_EQ(missing.census, SourceCensus{});
}

TEST_F(SurveyTest, HiddenFilesDependOnTheMode)
{
    // Seven files of seven bytes each, which is where the totals of 7 and 49 below come from.
    for (const char* rel : {".hidden", "A/.cache/x.mov", ".DS_Store", "CLIP/._A001.MOV", ".Spotlight-V100/Store/db",
                            "CLIP/A001.MOV", "CLIP/A001.MOV.tolv"})
        ASSERT_TRUE(writeBytes(at(QString::fromUtf8(rel)), QByteArray(7, 'x')));

    // The second argument includes stills and the third keeps hidden files, as a mirror does.
    const Survey organized = survey(root, true, false);
    EXPECT_EQ(relsOf(organized.entries), QStringList{"CLIP/A001.MOV"});
    const Survey mirror = survey(root, true, true);
    EXPECT_EQ(relsOf(mirror.entries), (QStringList{".hidden", "A/.cache/x.mov", "CLIP/A001.MOV"}));
    QStringList mirrorExcluded;
    for (const auto& e : mirror.census.excluded) {
        EXPECT_EQ(e.reason, SourceCensus::systemFileReason());
        EXPECT_EQ(e.sizeBytes, 7);
        mirrorExcluded.append(e.rel);
    }
    // Sorted here, so this test does not depend on the order of the exclusions.
    mirrorExcluded.sort();
    EXPECT_EQ(mirrorExcluded,
              (QStringList{".DS_Store", ".Spotlight-V100/Store/db", "CLIP/._A001.MOV", "CLIP/A001.MOV.tolv"}));

    for (const Survey* s : {&organized, &mirror}) {
        EXPECT_EQ(s->census.filesSeen, 7);
        EXPECT_EQ(s->census.bytesSeen, 49);
        // Every file seen is either planned or excluded with a reason; none may drop out silently.
        EXPECT_EQ(qint64(s->entries.size() + s->census.excluded.size()), s->census.filesSeen);
    }
}

TEST_F(SurveyTest, StillsOffAreExcludedAfterSystemFilesInNameOrder)
{
    for (const char* rel : {"DCIM/IMG_10.JPG", "DCIM/IMG_2.CR3", "DCIM/IMG_2.XMP", ".DS_Store", "CLIP/C1.MP4"})
        ASSERT_TRUE(writeBytes(at(QString::fromUtf8(rel))));
    const Survey s = survey(root, false, false);
    // The XMP stays although its image is left out, since only the image files themselves count as
    // stills.
    EXPECT_EQ(relsOf(s.entries), (QStringList{"CLIP/C1.MP4", "DCIM/IMG_2.XMP"}));
    // System files come first, then the stills with numbers compared by value, so IMG_2 precedes
    // IMG_10.
    EXPECT_EQ(excludedOf(s.census), (QStringList{".DS_Store | system file — not part of the media",
                                                 "DCIM/IMG_2.CR3 | stills not included — IMAGES is off",
                                                 "DCIM/IMG_10.JPG | stills not included — IMAGES is off"}));
    // The group key is the lower-case path without its extension.
    EXPECT_EQ(s.census.excluded[1].groupKey, QStringLiteral("dcim/img_2"));
    CopyJob job;
    job.census = s.census;
    EXPECT_EQ(qint64(s.entries.size() + s.census.excluded.size()), s.census.filesSeen);
}

TEST_F(SurveyTest, FinderOrderDatesAndRoles)
{
    ASSERT_TRUE(writeBytes(at(QStringLiteral("CLIP10.MOV"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("CLIP2.MOV"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("B.mov"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("a.mov"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("DCIM/100EOS/IMG_0001.CR3"))));
    const Survey s = survey(root, true, false);
    // Case is ignored and digits count as numbers: a comes before B, and CLIP2 before CLIP10.
    EXPECT_EQ(relsOf(s.entries),
              (QStringList{"a.mov", "B.mov", "CLIP2.MOV", "CLIP10.MOV", "DCIM/100EOS/IMG_0001.CR3"}));
    EXPECT_EQ(s.entries.back().role, FileRole::image);
    EXPECT_EQ(s.entries.front().role, FileRole::video);
    for (const auto& e : s.entries) {
        // The stubs hold a single byte and no capture data, yet each entry must have a date.
        EXPECT_TRUE(e.date.has_value());
        EXPECT_EQ(e.url, root + u'/' + e.rel);
    }
}

TEST_F(SurveyTest, LinksAreNotFollowedAndRootLinksResolve)
{
    ASSERT_TRUE(writeBytes(at(QStringLiteral("CLIP/A.MOV"))));
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(writeBytes(outside + QStringLiteral("/secret.mov")));
    // One link leads to a folder outside the card and the next to a file inside it. Neither is
    // planned or even counted as seen, so nothing foreign comes in and no clip is taken twice.
    ASSERT_TRUE(QFile::link(outside, at(QStringLiteral("away"))));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("CLIP/A.MOV")), at(QStringLiteral("alias.mov"))));
    const QString linkedRoot = dir.filePath(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(root, linkedRoot));

    const Survey s = survey(linkedRoot, true, false);
    EXPECT_EQ(relsOf(s.entries), QStringList{"CLIP/A.MOV"});
    EXPECT_EQ(s.census.filesSeen, 1);
    // The root link is followed, but the paths keep the root as the caller gave it.
    EXPECT_EQ(s.entries.front().url, linkedRoot + QStringLiteral("/CLIP/A.MOV"));
}

TEST_F(SurveyTest, UnreadableFoldersAreNamedAndJournaled)
{
    ASSERT_TRUE(writeBytes(at(QStringLiteral("CLIP/A.MOV"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("GOOD/B.MOV"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral(".Trashes/501/x"))));
    // Returns the error a folder listing should fail with, or 0 to let it through, so no real
    // permissions need to change.
    SourceWalk::setListingRefusal([](const QString& path) {
        return path.endsWith(QStringLiteral("/CLIP")) || path.endsWith(QStringLiteral("/.Trashes")) ? EACCES : 0;
    });
    const Survey s = survey(root, true, true);
    EXPECT_EQ(relsOf(s.entries), QStringList{"GOOD/B.MOV"});
    // The refused .Trashes folder is missing here because its contents would be excluded anyway;
    // it appears only in the journal.
    EXPECT_EQ(s.census.unreadable, std::vector<QString>{QStringLiteral("CLIP")});
    // Files below a refused folder are never seen, so the count covers B.MOV alone.
    EXPECT_EQ(s.census.filesSeen, 1);

    const QStringList lines = journal.linesStartingWith(QStringLiteral("SURVEY"));
    // Fatal, because the lines are read by index below.
    ASSERT_EQ(lines.size(), 2);
    // Names of one folder are walked in code-point order: ".Trashes" first.
    EXPECT_TRUE(lines[0].startsWith(
        QStringLiteral("SURVEY · unreadable OS clutter — excluded by law, verdict untouched · .Trashes · ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("SURVEY · unreadable — its files are NOT in the plan · CLIP · ")));
}

TEST_F(SurveyTest, DateThenNameOrder)
{
    SurveyEntry a{QString(), QStringLiteral("clip10.mov"), FileRole::video, 0, plannertest::utc(2024, 1, 1, 10, 0, 0)};
    SurveyEntry b{QString(), QStringLiteral("clip2.mov"), FileRole::video, 0,
                  plannertest::utc(2024, 1, 1, 10, 0, 0).addMSecs(900)};
    SurveyEntry undated{QString(), QStringLiteral("a.mov"), FileRole::video, 0, std::nullopt};
    // b is 900 ms later than a, yet it comes first: times within the same second count as equal,
    // and then clip2 precedes clip10.
    EXPECT_TRUE(byDateThenName(b, a));
    EXPECT_FALSE(byDateThenName(a, b));
    // Entries without a date come after dated ones, whatever their names.
    EXPECT_TRUE(byDateThenName(a, undated));
    EXPECT_FALSE(byDateThenName(undated, a));
    SurveyEntry undated2 = undated;
    undated2.rel = QStringLiteral("b.mov");
    // Two undated entries fall back to the name.
    EXPECT_TRUE(byDateThenName(undated, undated2));
}

TEST_F(SurveyTest, ClonePlanListsFoldersNoFileBrings)
{
    ASSERT_TRUE(writeBytes(at(QStringLiteral("DCIM/100EOS/.DS_Store"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("CLIP/A001.MOV"))));
    ASSERT_TRUE(writeBytes(at(QStringLiteral("TMP/A001.MOV.tolv"))));
    QDir().mkpath(at(QStringLiteral("EMPTY/a/b")));
    ASSERT_TRUE(writeBytes(at(QStringLiteral(".Spotlight-V100/Store/x"))));
    QDir().mkpath(at(QStringLiteral(".hiddenfolder/in")));
    QDir().mkpath(at(QStringLiteral("X/Y")));
    // Y exists but cannot be listed, so it must not be recreated as if it were empty.
    SourceWalk::setListingRefusal([](const QString& path) { return path.endsWith(QStringLiteral("/X/Y")) ? EIO : 0; });

    const Survey mirror = survey(root, true, true);
    // DCIM/100EOS and TMP hold nothing but excluded files, so no planned file would create them. X
    // is listed without Y, as the deepest folder that could be read. The Spotlight folder is
    // clutter and stays out. The flag has to match the one given to survey.
    EXPECT_EQ(clonePlan(root, mirror.entries, true),
              (QStringList{".hiddenfolder/in", "DCIM/100EOS", "EMPTY/a/b", "TMP", "X"}));
    const Survey organized = survey(root, true, false);
    // Without hidden files, the hidden folder drops out too.
    EXPECT_EQ(clonePlan(root, organized.entries, false), (QStringList{"DCIM/100EOS", "EMPTY/a/b", "TMP", "X"}));
    // One line for each of the two clonePlan calls.
    EXPECT_EQ(journal.linesStartingWith(QStringLiteral("CLONE · unreadable folder — not recreated, its files never "
                                                       "entered the plan · X/Y"))
                  .size(),
              2);
}

} // namespace
} // namespace tolvane
