/*
 * Checks the string rules that planned paths are built from: names without collisions, camera
 * companions, renamed top folders, folders left empty, system files, and the sentences shown when
 * something lands under a new number. The tests work on plain strings, lists and maps and touch no
 * files. State passes between calls only through a NameRegister, which uniqueName and uniquePath
 * update as they hand out names. The order of those calls therefore decides who keeps the plain
 * name.
 */
#include "planner/OffloadPlanner.h"
#include "planner/TopStepWords.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using namespace OffloadPlanner;

TEST(PlanPathRules, UniqueNameCountsOnWithoutRetrying)
{
    NameRegister names;
    EXPECT_EQ(uniqueName(QStringLiteral("A001"), names), QStringLiteral("A001"));
    // Names are compared without case, but the caller's spelling is returned: a001 collides with
    // A001 and becomes a001_2. The next request goes on to 3.
    EXPECT_EQ(uniqueName(QStringLiteral("a001"), names), QStringLiteral("a001_2"));
    EXPECT_EQ(uniqueName(QStringLiteral("A001"), names), QStringLiteral("A001_3"));
    // Composition does not make a name different.
    NameRegister composed;
    // The same word is spelled with one code point here and with e plus a combining accent below.
    // Both must take one slot, since some file systems treat them as the same name. The returned
    // name keeps the spelling it was asked with.
    EXPECT_EQ(uniqueName(QStringLiteral("Caf\u00e9"), composed), QStringLiteral("Caf\u00e9"));
    EXPECT_EQ(uniqueName(QStringLiteral("Cafe\u0301"), composed), QStringLiteral("Cafe\u0301_2"));
    // A candidate someone already holds is stepped over.
    NameRegister held;
    uniqueName(QStringLiteral("B_2"), held);
    uniqueName(QStringLiteral("B"), held);
    // B itself is taken and B_2 was handed out earlier as a name of its own, so the count moves on
    // to 3.
    EXPECT_EQ(uniqueName(QStringLiteral("B"), held), QStringLiteral("B_3"));
}

TEST(PlanPathRules, UniquePathNumbersBeforeTheExtension)
{
    NameRegister paths;
    EXPECT_EQ(uniquePath(QStringLiteral("Video/A.MOV"), paths), QStringLiteral("Video/A.MOV"));
    // The whole path is compared without case, folder included, and the number goes before the
    // extension so the file type survives.
    EXPECT_EQ(uniquePath(QStringLiteral("video/a.mov"), paths), QStringLiteral("video/a_2.mov"));
    EXPECT_EQ(uniquePath(QStringLiteral("Video/A.MOV"), paths), QStringLiteral("Video/A_3.MOV"));
    EXPECT_EQ(uniquePath(QStringLiteral("README"), paths), QStringLiteral("README"));
    // Without an extension the number goes at the end.
    EXPECT_EQ(uniquePath(QStringLiteral("README"), paths), QStringLiteral("README_2"));
}

TEST(PlanPathRules, CameraCompanionsByName)
{
    // An empty proxy means the path must not be taken for a proxy.
    struct Case {
        const char* rel;
        std::optional<SuffixSplit> proxy;
    };
    // A proxy lies in a Sub folder and its base ends in S and digits. The key swaps Sub for CLIP
    // and drops the ending, keeping the case of the rest. The rejected paths each miss one
    // condition: no ending, another folder, nothing left before the ending, or no folder at all.
    const Case proxies[] = {
        {"XDROOT/Sub/C0001S03.MXF", SuffixSplit{"XDROOT/CLIP/C0001", "S03"}},
        {"Sub/C0001S03.MXF", SuffixSplit{"CLIP/C0001", "S03"}},
        {"SUB/c0001s03.mxf", SuffixSplit{"CLIP/c0001", "s03"}},
        {"Sub/C0001.MXF", std::nullopt},
        {"Proxy/C0001S03.MXF", std::nullopt},
        {"Sub/S03.MXF", std::nullopt},
        {"C0001S03.MXF", std::nullopt},
    };
    for (const Case& c : proxies)
        EXPECT_EQ(subProxyKey(QString::fromUtf8(c.rel)), c.proxy) << c.rel;

    // The sidecar split works on the name alone and keeps the folder. It needs a base before the
    // ending, so M01.XML fails, and an M, so X01 fails.
    EXPECT_EQ(metadataSuffixSplit(QStringLiteral("Clip/C0001M01.XML")),
              (SuffixSplit{QStringLiteral("Clip/C0001"), QStringLiteral("M01")}));
    EXPECT_EQ(metadataSuffixSplit(QStringLiteral("M01.XML")), std::nullopt);
    EXPECT_EQ(metadataSuffixSplit(QStringLiteral("Clip/C0001X01.XML")), std::nullopt);

    // The folder and the file have to name the same reel: A001R1AB fits A001C003 but not B002C001.
    // The result is the path down to the reel folder, including any parents.
    EXPECT_EQ(arriReelFolder(QStringLiteral("A001R1AB/A001C003_200101_R1AB.mxf")), QStringLiteral("A001R1AB"));
    EXPECT_EQ(arriReelFolder(QStringLiteral("Card/A001R1AB/A001C003.ari")), QStringLiteral("Card/A001R1AB"));
    EXPECT_EQ(arriReelFolder(QStringLiteral("A001R1AB/B002C001.mxf")), std::nullopt);
    EXPECT_EQ(arriReelFolder(QStringLiteral("A001C003.mxf")), std::nullopt);
}

TEST(PlanPathRules, TopFolderRenameAndSafeComponents)
{
    const std::map<QString, QString> map{{QStringLiteral("DCIM"), QStringLiteral("X")},
                                         {QStringLiteral("A.JPG"), QStringLiteral("B.JPG")}};
    EXPECT_EQ(renameTopFolder(QStringLiteral("DCIM/100/A.JPG"), map), QStringLiteral("X/100/A.JPG"));
    // A file at the root of the card is its own top step, so the map applies to it as well.
    EXPECT_EQ(renameTopFolder(QStringLiteral("A.JPG"), map), QStringLiteral("B.JPG"));
    EXPECT_EQ(renameTopFolder(QStringLiteral("Other/A.JPG"), map), QStringLiteral("Other/A.JPG"));
    EXPECT_EQ(renameTopFolder(QString(), map), QString());

    // Steps that are exactly two dots or one dot become underscores, so the path cannot climb, and
    // its depth stays the same.
    EXPECT_EQ(safeRelativePath(QStringLiteral("../x/./y.mov")), QStringLiteral("__/x/_/y.mov"));
    // Leading, doubled and trailing slashes vanish, so the result is always relative.
    EXPECT_EQ(safeRelativePath(QStringLiteral("/a//b/")), QStringLiteral("a/b"));
    // Names that merely begin with dots are ordinary names and pass unchanged.
    EXPECT_EQ(safeRelativePath(QStringLiteral("...hidden/.x")), QStringLiteral("...hidden/.x"));

    EXPECT_EQ(treeVideoExtensions().size(), 14);
    EXPECT_TRUE(treeVideoExtensions().contains(QStringLiteral("braw")));
}

TEST(PlanPathRules, EmptyFoldersKeepsOnlyTheDeepest)
{
    // Making A/B/C also makes its parents, so listing those would be redundant.
    EXPECT_EQ(emptyFolders({"A", "A/B", "A/B/C"}, {}), QStringList{"A/B/C"});
    // The file brings A and A/B with it, which leaves C.
    EXPECT_EQ(emptyFolders({"A", "A/B", "C"}, {"A/B/x.mov"}), QStringList{"C"});
    EXPECT_EQ(emptyFolders({"A", "A/B", "A/C"}, {"A/B/x.mov"}), QStringList{"A/C"});
    // Duplicates are merged, and the order is by code point, which puts capital B before small a.
    EXPECT_EQ(emptyFolders({"a", "B", "B"}, {}), (QStringList{"B", "a"}));
    EXPECT_TRUE(emptyFolders({"A"}, {"A/x.mov"}).isEmpty());
}

TEST(PlanPathRules, SystemFilesAndClutter)
{
    // The flag says whether hidden files are kept. With false, a leading dot on any step of the
    // path is enough to drop the file.
    EXPECT_TRUE(isSystemFile(QStringLiteral(".hidden"), false));
    EXPECT_TRUE(isSystemFile(QStringLiteral("A/.cache/x.mov"), false));
    EXPECT_FALSE(isSystemFile(QStringLiteral(".hidden"), true));
    EXPECT_FALSE(isSystemFile(QStringLiteral("A/.cache/x.mov"), true));
    // Operating system files are dropped even when hidden files are kept. That covers the ._
    // companions macOS writes and anything inside a listed folder.
    EXPECT_TRUE(isSystemFile(QStringLiteral(".DS_Store"), true));
    EXPECT_TRUE(isSystemFile(QStringLiteral("CLIP/._A001.MOV"), true));
    EXPECT_TRUE(isSystemFile(QStringLiteral(".Spotlight-V100/Store/x"), true));
    EXPECT_FALSE(isSystemFile(QStringLiteral("CLIP/A001.MOV"), false));
    // The listed names match by exact case.
    EXPECT_FALSE(isOSClutter(QStringLiteral(".ds_store")));
    EXPECT_EQ(osClutterNames().size(), 10);
    // Each listed name is clutter wherever it stands in a path, and a name
    // that only ends like one is not.
    for (const QString& name : osClutterNames()) {
        EXPECT_TRUE(isOSClutter(name)) << qPrintable(name);
        EXPECT_TRUE(isSystemFile(QStringLiteral("DCIM/") + name + QStringLiteral("/x.mov"), true)) << qPrintable(name);
        EXPECT_FALSE(isOSClutter(QStringLiteral("x") + name)) << qPrintable(name);
    }
}

TEST(TopStepNames, CandidatesAndTaken)
{
    // For a file the number goes before the extension; for a folder, marked by false, a dot is
    // part of the name and the number goes at the end. A leading dot does not start an extension
    // either.
    EXPECT_EQ(topStepName(QStringLiteral("clip.mov"), 2, true), QStringLiteral("clip 2.mov"));
    EXPECT_EQ(topStepName(QStringLiteral("README"), 2, true), QStringLiteral("README 2"));
    EXPECT_EQ(topStepName(QStringLiteral("Day.01"), 3, false), QStringLiteral("Day.01 3"));
    EXPECT_EQ(topStepName(QStringLiteral(".profile"), 2, true), QStringLiteral(".profile 2"));

    const QStringList names{QStringLiteral("A001"), QStringLiteral("a001 2")};
    // Maps each top step of the card to the name it will land under; an unchanged step maps to
    // itself.
    std::map<QString, QString> map{{QStringLiteral("A001"), QStringLiteral("A001")},
                                   {QStringLiteral("a001 2"), QStringLiteral("a001 2")}};
    // A001 2 is refused because the card has a sibling a001 2, compared without case.
    EXPECT_TRUE(topStepNameTaken(QStringLiteral("A001 2"), names, QStringLiteral("A001"), map));
    EXPECT_FALSE(topStepNameTaken(QStringLiteral("A001 3"), names, QStringLiteral("A001"), map));
    // The sibling now lands as A001 3, so that name is taken as well although no source item bears
    // it.
    map[QStringLiteral("a001 2")] = QStringLiteral("A001 3");
    EXPECT_TRUE(topStepNameTaken(QStringLiteral("a001 3"), names, QStringLiteral("A001"), map));

    // A001 still maps to itself and is left out of the changes.
    EXPECT_EQ(changedTopSteps(map), (std::map<QString, QString>{{"a001 2", "A001 3"}}));
    EXPECT_EQ(folderSuffix(2), QStringLiteral(" · 2"));
    EXPECT_EQ(folderSuffix(12), QStringLiteral(" · 12"));
}

TEST(TopStepWordsTest, DeckAndPaperLines)
{
    const std::map<QString, QString> one{{"A001", "A001 2"}};
    EXPECT_EQ(TopStepWords::deckLine(one),
              QStringLiteral("A DIFFERENT “A001” IS ALREADY THERE · THIS COPY LANDS AS “A001 2”"));
    EXPECT_EQ(TopStepWords::paperLines(one),
              QStringList{QStringLiteral(
                  "a different “A001” is already there · this copy lands as “A001 2”; nothing inside it was renamed")});

    // All three are folders and share the number 2, so the line can quote it.
    EXPECT_EQ(TopStepWords::deckLine({{"A", "A 2"}, {"B", "B 2"}, {"C", "C 2"}}),
              QStringLiteral("3 FOLDERS ALREADY THERE ARE DIFFERENT · EACH LANDS AS “… 2”"));
    // A file among them turns folders into items, and the numbers 2 and 3 differ, so no single
    // number can be quoted.
    EXPECT_EQ(TopStepWords::deckLine({{"clip.mov", "clip 2.mov"}, {"A001", "A001 3"}}),
              QStringLiteral("2 ITEMS ALREADY THERE ARE DIFFERENT · EACH LANDS UNDER A NEW NUMBER"));
    // The dot in Day.01 is enough to get the wording for items, although both names end in 2.
    EXPECT_EQ(TopStepWords::deckLine({{"Day.01", "Day.01 2"}, {"B", "B 2"}}),
              QStringLiteral("2 ITEMS ALREADY THERE ARE DIFFERENT · EACH LANDS UNDER A NEW NUMBER"));
    EXPECT_EQ(TopStepWords::deckLine({}), std::nullopt);
    EXPECT_TRUE(TopStepWords::paperLines({}).isEmpty());

    // The map holds A10 before A2 by code point; the lines must come out in number order instead.
    const QStringList lines = TopStepWords::paperLines({{"A10", "A10 2"}, {"A2", "A2 2"}});
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("“A2”")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("“A10”")));
}

} // namespace
} // namespace tolvane
