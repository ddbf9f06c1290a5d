/*
 * Feeds hand-written paths to DropGroups::group and checks how a drop is split into top folders
 * and one group of loose files. No file is touched: the relative path map alone decides the group,
 * and the list of empty folders adds to existing groups or creates new ones. The later tests check
 * the wording built from the resulting counts.
 */
#include "scan/DropGroups.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Gives each input a size of 10 bytes, so a group's totalBytes is ten times its number of files.
std::vector<DropGroups::Input> inputs(const QStringList& paths)
{
    std::vector<DropGroups::Input> out;
    for (const QString& p : paths)
        out.push_back({p, p, 10});
    return out;
}

// Pairs the lists by index, so rels needs at least as many entries as paths.
std::map<QString, QString> relsOf(const QStringList& paths, const QStringList& rels)
{
    std::map<QString, QString> out;
    for (qsizetype i = 0; i < paths.size(); ++i)
        out[paths[i]] = rels[i];
    return out;
}

} // namespace

TEST(DropGroupsTest, GroupsInOrderOfFirstFile)
{
    const QStringList paths{"/d/A/x.mov", "/d/B/y.mov", "/d/A/sub/z.mov", "/e/w.mov"};
    const auto groups = DropGroups::group(inputs(paths), relsOf(paths, {"A/x.mov", "B/y.mov", "A/sub/z.mov", "w.mov"}), {});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].id, QStringLiteral("A"));
    EXPECT_EQ(groups[0].files.size(), 2u);
    // Counts folders below the top one: A has only "sub", and B, whose file lies directly inside
    // it, has 0.
    EXPECT_EQ(groups[0].folderCount, 1);
    EXPECT_EQ(groups[0].files[1].inner, QStringLiteral("sub/z.mov"));
    EXPECT_EQ(groups[1].folderCount, 0);
    EXPECT_TRUE(groups[2].isLoose);
    EXPECT_EQ(groups[2].id, DropGroups::looseID());
    EXPECT_EQ(DropGroups::looseID().size(), 6);
    EXPECT_EQ(groups[0].totalBytes(), 20);

    // The loose group has no fixed place at the end; it leads when a loose file comes first.
    const auto looseFirst = DropGroups::group(inputs({"/e/w.mov", "/d/A/x.mov"}),
                                              relsOf({"/e/w.mov", "/d/A/x.mov"}, {"w.mov", "A/x.mov"}), {});
    EXPECT_TRUE(looseFirst[0].isLoose);
    // No entry in the relative paths: grouped by its file name, so loose.
    EXPECT_TRUE(DropGroups::group(inputs({"/d/A/q.mov"}), {}, {})[0].isLoose);
}

TEST(DropGroupsTest, EmptyFoldersAndSummaries)
{
    // The default locale is process-wide and affects number formatting, so it is set before any
    // wording is compared.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList paths{"/d/A/x.mov"};
    // "A/empty" joins the group that A's file has already made. C, D and the reels have no files,
    // so they follow the file groups, in name order with numbers compared by value: Reel 2 before
    // Reel 10, although given the other way round.
    const auto groups = DropGroups::group(inputs(paths), relsOf(paths, {"A/x.mov"}),
                                          {"A/empty", "C", "D/x/y", "Reel 10", "Reel 2"});
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0].emptyFolderCount, 1);
    EXPECT_EQ(groups[0].folderCount, 1);
    // The empty folder is counted twice, once among the folders and once as empty.
    EXPECT_EQ(groups[0].summary(), QStringLiteral("1 file · 1 folder · 1 empty"));
    EXPECT_EQ(groups[1].id, QStringLiteral("C"));
    EXPECT_EQ(groups[1].summary(), QStringLiteral("empty folder"));
    EXPECT_EQ(groups[2].id, QStringLiteral("D"));
    // D/x/y stands for two folders below D, x and x/y, of which only the deepest is empty.
    EXPECT_EQ(groups[2].summary(), QStringLiteral("0 files · 2 folders · 1 empty"));
    EXPECT_EQ(groups[3].id, QStringLiteral("Reel 2"));
    EXPECT_EQ(groups[4].id, QStringLiteral("Reel 10"));
}

TEST(DropGroupsTest, LooseWordsAndGrouping)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    DropGroup loose{DropGroups::looseID(), true, {{"/a.wav", "/a.wav", "a.wav", 1}, {"/b.wav", "/b.wav", "b.wav", 2}}, 0, 0};
    EXPECT_EQ(loose.summary(), QStringLiteral("a.wav · b.wav"));
    EXPECT_EQ(loose.looseTitle(), QStringLiteral("2 loose files"));
    // The summary names two files but only counts four. The added entries are default-constructed,
    // which is enough because just their number is used.
    loose.files.resize(4);
    EXPECT_EQ(loose.summary(), QStringLiteral("4 files"));
    loose.files.resize(1);
    EXPECT_EQ(loose.looseTitle(), QStringLiteral("1 loose file"));
    DropGroup big{QStringLiteral("A"), false, std::vector<DropFile>(1234), 0, 0};
    EXPECT_EQ(big.summary(), QStringLiteral("1,234 files"));
}
