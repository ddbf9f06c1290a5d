/*
 * Drops folders and loose files on SourceScan::scanDrop and checks the relative paths, the empty
 * folders and what is reported as unreadable. Results are read from two places, the returned
 * SourceCard and the journal that TPLog writes under the support folder. The fixture points that
 * folder at a fresh directory for each test, so journal lines can be counted exactly. Listing
 * failures are produced by wrapping the environment's listFolder, which also works where file
 * permissions have no effect.
 */
#include "scan/SourceScan.h"

#include "CardFixtures.h"
#include "ScanTestSupport.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// Holds two directories, one for the dropped files and one for the journal, so the journal can
// never become part of a walk.
class DropScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(support.isValid());
        SupportFolder::setPath(support.path());
    }
    // The support path is global state, and its directory is deleted with the fixture right after
    // this, so it must not stay set.
    void TearDown() override { SupportFolder::setPath(QString()); }
    QString path(const QString& rel) const { return dir.filePath(rel); }
    // Returns the journal lines that contain the text anywhere, since the entry's own words come
    // after other text on the line. A journal that cannot be opened gives an empty list, the same
    // as one without a match.
    QStringList journalLines(const QString& prefix) const
    {
        // Has to come before the file is read, so that entries still waiting in the log are
        // written out first.
        TPLog::drain();
        QFile file(TPLog::journalPath());
        QStringList out;
        if (!file.open(QIODevice::ReadOnly))
            return out;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.contains(prefix.toUtf8()))
                out.append(QString::fromUtf8(line));
        return out;
    }
    // Listings fail for the given folders (as a permission problem would).
    ScanEnvironment refusing(const QStringList& folders) const
    {
        ScanEnvironment env = scantest::quietEnvironment();
        // The original function is copied before it is replaced; the wrapper would otherwise end
        // up calling itself. Folders are matched by their full path, and the rest are listed
        // normally.
        auto real = env.listFolder;
        env.listFolder = [real, folders](const QString& folder) -> Result<QStringList> {
            if (folders.contains(folder))
                return fail(QStringLiteral("Permission denied"), 13);
            return real(folder);
        };
        return env;
    }
    QTemporaryDir dir;
    QTemporaryDir support;
};

} // namespace

// Top names must differ even when case is ignored, so "card" becomes "card 2" and keeps its own
// spelling. The repeated one/CARD adds no files and uses up no further name.
TEST_F(DropScan, SameNamedFoldersGetUniqueTopNames)
{
    ASSERT_TRUE(fx::writeFile(path("one/CARD/A001.MOV")));
    ASSERT_TRUE(fx::writeFile(path("two/card/B001.MOV")));
    const SourceCard card = SourceScan::scanDrop({path("one/CARD"), path("two/card"), path("one/CARD")}, {}, {}, {}, {},
                                                 scantest::quietEnvironment());
    scantest::print("CARD and card", card);
    ASSERT_EQ(card.sourceFiles->size(), 2);
    EXPECT_EQ(card.sourceRels.at(path("one/CARD/A001.MOV")), QStringLiteral("CARD/A001.MOV"));
    EXPECT_EQ(card.sourceRels.at(path("two/card/B001.MOV")), QStringLiteral("card 2/B001.MOV"));
    EXPECT_EQ(card.shape, SourceShape::files);
    EXPECT_FALSE(card.isCameraMedia);
    EXPECT_EQ(card.identity, QStringList({"2 files"}));
    // The name and parent name come from the first dropped folder.
    EXPECT_EQ(card.name, QStringLiteral("CARD"));
    EXPECT_EQ(card.dropParentName, QStringLiteral("one"));
}

// A folder that cannot be listed must be reported once and never mistaken for an empty one. Its
// subfolder "deeper" really is empty but stays unseen, so the list of empty folders has nothing in
// it.
TEST_F(DropScan, UnreadableSubfolderGivesOneJournalLine)
{
    ASSERT_TRUE(fx::writeFile(path("A/keep.mov")));
    ASSERT_TRUE(fx::writeFile(path("A/locked/inside.mov")));
    ASSERT_TRUE(fx::makeFolder(path("A/locked/deeper")));
    const SourceCard card =
        SourceScan::scanDrop({path("A")}, {}, {}, {}, {}, refusing({path("A/locked")}));
    const QStringList lines = journalLines(QStringLiteral("DROP · "));
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" DROP · unreadable — its files are NOT in the plan · A/locked · Permission denied")));
    EXPECT_EQ(card.unreadableDrops, QStringList({"A/locked"}));
    EXPECT_TRUE(card.emptyFolderRels.isEmpty());
    EXPECT_EQ(*card.sourceFiles, QStringList({path("A/keep.mov")}));
}

// Clutter is left out silently, whether met inside a folder or dropped directly: no journal line,
// and no empty folder recorded for .Spotlight-V100.
TEST_F(DropScan, ClutterFolderNamedDropIsOsClutterLine)
{
    ASSERT_TRUE(fx::writeFile(path("A/x.mov")));
    ASSERT_TRUE(fx::writeFile(path("A/.Spotlight-V100/store.db")));
    ASSERT_TRUE(fx::writeFile(path(".DS_Store")));
    const SourceCard card = SourceScan::scanDrop({path("A"), path(".DS_Store")}, {}, {}, {}, {}, scantest::quietEnvironment());
    EXPECT_EQ(*card.sourceFiles, QStringList({path("A/x.mov")}));
    EXPECT_TRUE(card.emptyFolderRels.isEmpty());
    EXPECT_TRUE(journalLines(QStringLiteral("DROP · ")).isEmpty());
}

TEST_F(DropScan, EmptyFolders)
{
    ASSERT_TRUE(fx::writeFile(path("A/clip.mov")));
    ASSERT_TRUE(fx::makeFolder(path("A/empty")));
    ASSERT_TRUE(fx::makeFolder(path("B/x/y")));
    ASSERT_TRUE(fx::makeFolder(path("C")));
    const SourceCard card =
        SourceScan::scanDrop({path("A"), path("B"), path("C")}, {}, {}, {}, {}, scantest::quietEnvironment());
    // Only the deepest folder of a chain is listed: B/x/y implies B and B/x. A dropped folder that
    // is itself empty, such as C, appears under its own name.
    EXPECT_EQ(card.emptyFolderRels, QStringList({"A/empty", "B/x/y", "C"}));

    // An empty folder that can no longer be listed: its parent takes its place.
    const SourceCard gone =
        SourceScan::scanDrop({path("B")}, {}, {}, {}, {}, refusing({path("B/x/y")}));
    EXPECT_TRUE(gone.unreadableDrops.contains(QStringLiteral("B/x/y")));
    EXPECT_FALSE(gone.emptyFolderRels.contains(QStringLiteral("B/x/y")));
    EXPECT_EQ(gone.emptyFolderRels, QStringList({"B/x"}));
}

// Separates the two moments at which a listing can fail. A failure during the walk lands in
// unreadableDrops; one in the later check of empty folders is only journalled, and the parent D/x
// takes the folder's place.
TEST_F(DropScan, EmptyFolderThatFailsItsCheckIsJournalled)
{
    ASSERT_TRUE(fx::makeFolder(path("D/x/y")));
    // Listable while walked, refused when checked: the walk saw y's listing,
    // the later check does not.
    ScanEnvironment env = scantest::quietEnvironment();
    auto real = env.listFolder;
    // Shared through a pointer because copying a std::function copies its captures; a plain int
    // would be counted separately in each copy.
    auto calls = std::make_shared<int>(0);
    const QString y = path("D/x/y");
    env.listFolder = [real, calls, y](const QString& folder) -> Result<QStringList> {
        // The counter moves only for y, because && stops at other folders. Its first listing goes
        // through to the real function and the second one fails.
        if (folder.endsWith(QStringLiteral("/x/y")) && ++*calls > 1)
            return fail(QStringLiteral("Input/output error"), 5);
        return real(folder);
    };
    const SourceCard card = SourceScan::scanDrop({path("D")}, {}, {}, {}, {}, env);
    EXPECT_EQ(card.emptyFolderRels, QStringList({"D/x"}));
    const QStringList lines = journalLines(QStringLiteral("DROP · unreadable folder"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("DROP · unreadable folder — not recreated, its files never entered the plan · D/x/y")));
    EXPECT_TRUE(card.unreadableDrops.isEmpty());
}

// Covers a file reached twice, a second drop added to an earlier one, and a drop of which nothing
// exists.
TEST_F(DropScan, DuplicatesPriorDropsAndNothing)
{
    ASSERT_TRUE(fx::writeFile(path("Shoot/Day1/A001.mov")));
    ASSERT_TRUE(fx::writeFile(path("loose.wav")));
    const SourceCard first = SourceScan::scanDrop({path("Shoot/Day1/A001.mov"), path("Shoot/Day1")}, {}, {}, {}, {},
                                                  scantest::quietEnvironment());
    // Taken once, at its first place; the folder walk names it last.
    EXPECT_EQ(*first.sourceFiles, QStringList({path("Shoot/Day1/A001.mov")}));
    EXPECT_EQ(first.sourceRels.size(), 1u);

    const SourceCard folder = SourceScan::scanDrop({path("Shoot/Day1")}, {}, {}, {}, {}, scantest::quietEnvironment());
    EXPECT_EQ(folder.dropParentName, QStringLiteral("Shoot"));
    QStringList urls = *folder.sourceFiles;
    urls.append(path("loose.wav"));
    // The earlier relative paths are passed back in, so A001.mov stays under Day1 although it now
    // arrives as a plain file path. Without them its folder would be lost.
    const SourceCard second = SourceScan::scanDrop(urls, folder.sourceRels, folder.emptyFolderRels, {}, {},
                                                   scantest::quietEnvironment());
    EXPECT_EQ(second.sourceRels.at(path("Shoot/Day1/A001.mov")), QStringLiteral("Day1/A001.mov"));
    EXPECT_EQ(second.sourceRels.at(path("loose.wav")), QStringLiteral("loose.wav"));
    EXPECT_EQ(second.audioCount, 1);
    // The sound file counts as audio and as other; the movie counts as neither.
    EXPECT_EQ(second.otherCount, 1);

    // A missing path is not an error: the card comes back with a fallback name, no files and no
    // parent name.
    const SourceCard nothing = SourceScan::scanDrop({path("missing")}, {}, {}, {}, {}, scantest::quietEnvironment());
    EXPECT_EQ(nothing.name, QStringLiteral("SELECTION"));
    EXPECT_EQ(nothing.identity, QStringList({"0 files"}));
    EXPECT_FALSE(nothing.dropParentName);
}

TEST_F(DropScan, StopKeepsWhatWasTaken)
{
    ASSERT_TRUE(fx::buildManyFiles(path("P"), QStringLiteral("a"), 3, QStringLiteral("mov")));
    ASSERT_TRUE(fx::buildManyFiles(path("Q"), QStringLiteral("b"), 3, QStringLiteral("mov")));
    int calls = 0;
    // Calls: P, P/a, three files, Q, Q/b, then the first file of Q stops it.
    const SourceCard card = SourceScan::scanDrop({path("P"), path("Q")}, {}, {}, {}, [&] { return ++calls <= 7; },
                                                 scantest::quietEnvironment());
    // Stopping discards nothing: P's three files stay in the card and are still turned into clips.
    EXPECT_EQ(card.sourceFiles->size(), 3);
    EXPECT_EQ(card.clips.size(), 3u);
}

TEST_F(DropScan, UnreadableSubfolderOnDisk)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root; the listing seam above covers this";
    ASSERT_TRUE(fx::writeFile(path("A/keep.mov")));
    ASSERT_TRUE(fx::writeFile(path("A/locked/inside.mov")));
    // Removes all permissions, so the refusal comes from the file system itself and not from a
    // replaced listFolder.
    ASSERT_TRUE(QFile::setPermissions(path("A/locked"), QFileDevice::Permissions()));
    const SourceCard card = SourceScan::scanDrop({path("A")}, {}, {}, {}, {}, scantest::quietEnvironment());
    // Restored before the checks, so that the fixture can delete the directory even if one of them
    // fails.
    QFile::setPermissions(path("A/locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(journalLines(QStringLiteral("DROP · ")).size(), 1);
    EXPECT_EQ(card.unreadableDrops, QStringList({"A/locked"}));
}
