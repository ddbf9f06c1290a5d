/*
 * Checks what a source card works out from its fields: the folders it came from, the name of its
 * folder, its totals, and when two cards are equal. Cards made from dropped files go through
 * drop(), which pairs each file with its path relative to the dropped item; cards with a root are
 * given rootURL directly. The short last tests cover the words for shapes and the labels of copy
 * lanes.
 */
#include "foundation/DestinationRole.h"
#include "foundation/SourceCard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The map leads from a file's full path to its path within what was dropped, beginning with the
// dropped folder's own name. A file without an entry was dropped by itself.
SourceCard drop(const QStringList& files, std::map<QString, QString> rels)
{
    SourceCard card(QStringLiteral("DROP"), {}, SourceShape::files);
    card.sourceFiles = files;
    card.sourceRels = std::move(rels);
    return card;
}

TEST(SourceCard, SourceRootsOfDrops)
{
    struct Case {
        const char* what;
        SourceCard card;
        QStringList roots;
    };
    const QString a = QStringLiteral("/Users/x/Shoot/Day1/A001.mov");
    const QString b = QStringLiteral("/Users/x/Shoot/Day1/sub/A002.mov");
    const QString loose = QStringLiteral("/Users/x/Desktop/notes.txt");
    // A root is found by taking the relative path off the end and putting its first component
    // back: ".../Shoot/Day1/A001.mov" less "Day1/A001.mov" leaves ".../Shoot", and "Day1" makes it
    // ".../Shoot/Day1". When the relative path is missing, empty or no longer matches the end, the
    // file is its own root. Roots keep the order of the files, and the map is searched with the
    // path as written, before it is cleaned.
    const Case cases[] = {
        {"one file of a dropped folder", drop({a}, {{a, QStringLiteral("Day1/A001.mov")}}),
         {QStringLiteral("/Users/x/Shoot/Day1")}},
        {"two files of one folder give it once",
         drop({a, b}, {{a, QStringLiteral("Day1/A001.mov")}, {b, QStringLiteral("Day1/sub/A002.mov")}}),
         {QStringLiteral("/Users/x/Shoot/Day1")}},
        {"a loose file is its own root", drop({loose, a}, {{a, QStringLiteral("Day1/A001.mov")}}),
         {QStringLiteral("/Users/x/Desktop/notes.txt"), QStringLiteral("/Users/x/Shoot/Day1")}},
        {"renamed item: rel no longer ends the path", drop({a}, {{a, QStringLiteral("Day0/A001.mov")}}), {a}},
        {"empty rel", drop({a}, {{a, QString()}}), {a}},
        {"rel of only slashes", drop({a}, {{a, QStringLiteral("//")}}), {a}},
        {"rel keyed by the unaltered path", drop({QStringLiteral("/Users/x/Shoot/./Day1/A001.mov")},
                                                 {{QStringLiteral("/Users/x/Shoot/./Day1/A001.mov"), QStringLiteral("Day1/A001.mov")}}),
         {QStringLiteral("/Users/x/Shoot/Day1")}},
        {"standardised key does not match", drop({QStringLiteral("/Users/x/Shoot/./Day1/A001.mov")}, {{a, QStringLiteral("Day1/A001.mov")}}),
         {a}},
        {"no files at all", drop({}, {}), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.card.sourceRoots(), c.roots) << c.what;

    // Here the file list was never set, which is different from the empty list above but gives the
    // same answer.
    SourceCard none(QStringLiteral("X"), {}, SourceShape::files);
    EXPECT_TRUE(none.sourceRoots().isEmpty());
}

TEST(SourceCard, SourceRootOfACardResolvesLinks)
{
    SourceCard card(QStringLiteral("CARD"), {}, SourceShape::card);
    card.rootURL = QStringLiteral("/Volumes/CARD/");
    EXPECT_EQ(card.sourceRoots(), QStringList{QStringLiteral("/Volumes/CARD")});

    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("real/Day1"));
    ASSERT_TRUE(QFile::link(dir.path() + QStringLiteral("/real"), dir.path() + QStringLiteral("/alias")));
    // The path has both a link and a ".." in it, and the root must come out with neither.
    card.rootURL = dir.path() + QStringLiteral("/alias/Day1/../Day1");
    EXPECT_EQ(card.sourceRoots(), QStringList{dir.path() + QStringLiteral("/real/Day1")});

    const QString file = dir.path() + QStringLiteral("/alias/Day1/A.mov");
    // The relative path is matched although the file is reached through a link, and the root found
    // is then given with the link resolved.
    SourceCard dropped = drop({file}, {{file, QStringLiteral("Day1/A.mov")}});
    EXPECT_EQ(dropped.sourceRoots(), QStringList{dir.path() + QStringLiteral("/real/Day1")});
}

TEST(SourceCard, FolderNameFirstRuleThatApplies)
{
    // The fields are filled from the weakest rule to the strongest, so each new value has to
    // displace the last: the card's name, the folder of the first file, the dropped parent's name,
    // and finally the last component of rootURL.
    SourceCard card(QStringLiteral("A001"), {}, SourceShape::files);
    EXPECT_EQ(card.folderName(), QStringLiteral("A001"));
    // A null name and, below, an empty file list count as not given, so the card's own name still
    // applies.
    card.dropParentName = QString();
    EXPECT_EQ(card.folderName(), QStringLiteral("A001"));
    card.sourceFiles = QStringList{};
    EXPECT_EQ(card.folderName(), QStringLiteral("A001"));
    card.sourceFiles = QStringList{QStringLiteral("/Users/x/Shoot/Day1/A.mov"), QStringLiteral("/b/B.mov")};
    EXPECT_EQ(card.folderName(), QStringLiteral("Day1"));
    card.dropParentName = QStringLiteral("Shoot");
    EXPECT_EQ(card.folderName(), QStringLiteral("Shoot"));
    card.rootURL = QStringLiteral("/media/u/EOS_DIGITAL/");
    EXPECT_EQ(card.folderName(), QStringLiteral("EOS_DIGITAL"));
}

TEST(SourceCard, TotalsCountClipsOnly)
{
    SourceCard stills(QStringLiteral("S"), {}, SourceShape::card);
    // Still images have their own size and count, and neither may leak into the clip totals.
    stills.imageGB = 12.5;
    stills.imageCount = 3;
    EXPECT_EQ(stills.totalGB(), 0.0);
    EXPECT_EQ(stills.clipCount(), 0);

    MediaClip a;
    a.name = QStringLiteral("A.mov");
    a.sizeGB = 1.25;
    MediaClip b;
    b.sizeGB = 2.5;
    SourceCard clips(QStringLiteral("C"), {a, b}, SourceShape::card);
    EXPECT_DOUBLE_EQ(clips.totalGB(), 3.75);
    EXPECT_EQ(clips.clipCount(), 2);
}

TEST(SourceCard, EqualityTakesEveryFieldAndFreshIds)
{
    const SourceCard first(QStringLiteral("CARD"), {}, SourceShape::card);
    const SourceCard second(QStringLiteral("CARD"), {}, SourceShape::card);
    // Every card made gets a new id and the id takes part in the comparison, so two cards with the
    // same contents differ.
    EXPECT_NE(first, second);
    EXPECT_NE(first.id, second.id);
    SourceCard copy = first;
    EXPECT_EQ(copy, first);
    // The copy still has the same id, so this difference can only come from the count.
    copy.srtCount = 1;
    EXPECT_NE(copy, first);

    MediaClip clip;
    MediaClip again = clip;
    EXPECT_EQ(clip, again);
    // A clip also gets its own id when it is made, so a new one differs from the first even with
    // every other field at its default.
    EXPECT_NE(clip, MediaClip{});
}

TEST(SourceCard, ShapeWords)
{
    for (SourceShape shape : {SourceShape::card, SourceShape::folder, SourceShape::files})
        EXPECT_EQ(SourceShapes::fromRaw(SourceShapes::raw(shape)), shape);
    EXPECT_EQ(SourceShapes::raw(SourceShape::folder), QStringLiteral("folder"));
    // Words are matched with their case, and an unknown or empty one gives nullopt rather than a
    // default shape.
    EXPECT_EQ(SourceShapes::fromRaw(QStringLiteral("Card")), std::nullopt);
    EXPECT_EQ(SourceShapes::fromRaw(QString()), std::nullopt);
}

TEST(DestinationRole, LaneLabels)
{
    EXPECT_EQ(DestinationRole::copy1().label(), QStringLiteral("COPY 1"));
    EXPECT_EQ(DestinationRole::copy3().number, 3);
    // The label is built from the number, so it also works beyond the named roles.
    EXPECT_EQ(DestinationRole{12}.label(), QStringLiteral("COPY 12"));
}

} // namespace
