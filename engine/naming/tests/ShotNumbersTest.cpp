/*
 * Checks how clips and stills get their shot numbers: by whole capture second, then by name order,
 * undated ones last, with one number for each pairing key. The rules are tried on bare tuples of
 * key, relative path and date, and then through shotIndexes() with a model and its cache. Sorting
 * of the clip list and the fingerprint of the naming settings are tested on such a model too.
 */
#include "RenamerFixture.h"

#include "naming/ShotNumbers.h"

namespace tolvane::test {
namespace {

using namespace ShotNumbers;

class ShotNumbersTest : public RenamerFixture {};

TEST_F(ShotNumbersTest, NumbersFollowCaptureSecondsThenFinderOrder)
{
    EXPECT_TRUE(shotNumbers({}).empty());
    // Three tuples share one key, so there is a single entry, numbered 0.
    EXPECT_EQ(shotNumbers({{"k", "a", std::nullopt}, {"k", "b", utc(2024, 1, 1)}, {"k", "c", std::nullopt}}),
              (std::map<QString, qint64>{{"k", 0}}));
    const QDateTime t = utc(2024, 1, 1, 10, 0, 0);
    // clip10 and clip2 fall in the same second, and the milliseconds, which would put clip10
    // first, do not count: by name order clip2 comes before clip10. Undated entries follow the
    // dated ones.
    const auto numbers = shotNumbers({{"late", "z", t.addSecs(5)},
                                      {"clip10", "clip10", t.addMSecs(400)},
                                      {"clip2", "clip2", t.addMSecs(900)},
                                      {"undated-b", "b", std::nullopt},
                                      {"undated-a", "a", std::nullopt}});
    EXPECT_EQ(numbers, (std::map<QString, qint64>{
                           {"clip2", 0}, {"clip10", 1}, {"late", 2}, {"undated-a", 3}, {"undated-b", 4}}));
}

TEST_F(ShotNumbersTest, NumbersByTupleAreTheirKeysNumbers)
{
    // Keys shared across tuples, repeated texts, same seconds, no dates and
    // paths that collate apart from their code points: each tuple's number is
    // the one its key has in the table.
    const QDateTime t = utc(2024, 1, 1, 10, 0, 0);
    // In the third case the movie is one second earlier and gets 0, while both files of key
    // i:a/c001 get 1. The fourth has eight tuples but six keys.
    const std::vector<std::vector<ShotTuple>> cases = {
        {},
        {{"k", "a", std::nullopt}},
        {{"i:a/c001", "A/C001.JPG", t}, {"i:a/c001", "A/C001.CR3", t}, {"v:a/c001.mov", "A/C001.MOV", t.addSecs(-1)}},
        {{"x", "b10", t}, {"y", "b9", t}, {"z", "B9", t}, {"x", "a", std::nullopt}, {"w", "é", std::nullopt},
         {"v", "e", std::nullopt}, {"u", "f", t.addMSecs(999)}, {"y", "c", t.addSecs(2)}},
    };
    for (const auto& tuples : cases) {
        const std::map<QString, qint64> table = shotNumbers(tuples);
        const std::vector<qint64> byTuple = shotNumbersByTuple(tuples);
        ASSERT_EQ(byTuple.size(), tuples.size());
        for (size_t i = 0; i < tuples.size(); ++i)
            EXPECT_EQ(byTuple[i], table.at(tuples[i].key)) << qPrintable(tuples[i].rel);
        // Numbers start at 0 and have no gaps, so the highest plus one equals the number of keys;
        // starting from 0 makes the empty case hold too.
        qint64 distinct = 0;
        for (const qint64 n : byTuple)
            distinct = std::max(distinct, n + 1);
        EXPECT_EQ(distinct, qint64(table.size()));
    }
    // The shared key "x" takes its first tuple's place in shot order.
    EXPECT_EQ(shotNumbersByTuple({{"x", "b", t}, {"y", "a", t}, {"x", "c", t.addSecs(-5)}}),
              (std::vector<qint64>{0, 1, 0}));
}

TEST_F(ShotNumbersTest, ClipAndStillOfOneBaseShareANumber)
{
    auto model = mainModel();
    const QDateTime t = utc(2024, 1, 1, 10, 0, 0);
    const MediaClip c1 = clip("C0001.MOV", QStringLiteral("/card/DCIM/C0001.MOV"), t);
    const MediaClip c2 = clip("C0002.MOV", QStringLiteral("/card/DCIM/C0002.MOV"), t.addSecs(1));
    const MediaClip s1 = clip("C0001.JPG", QStringLiteral("/card/DCIM/C0001.JPG"), t);
    const MediaClip s9 = clip("IMG_9.JPG", QStringLiteral("/card/DCIM/IMG_9.JPG"), t.addSecs(2));
    // The two C0001 files share number 0; the still IMG_9 has no clip to pair with and takes a
    // number of its own by its time.
    const auto numbers = shotIndexes(*model, {c1, c2}, {s1, s9}, QStringLiteral("/card"), {});
    EXPECT_EQ(numbers.value(c1.id), 0);
    EXPECT_EQ(numbers.value(s1.id), 0);
    EXPECT_EQ(numbers.value(c2.id), 1);
    EXPECT_EQ(numbers.value(s9.id), 2);
    EXPECT_EQ(pairingKey(s1), pairingKey(c1));
    // The key is lower-cased and leaves out the extension.
    EXPECT_EQ(pairingKey(clip("A.MOV")), QStringLiteral("i:/a"));

    // The same lists again come from the cache; one more still recomputes.
    model->shotIdxCache->map.insert(QUuid(), 99);
    EXPECT_EQ(shotIndexes(*model, {c1, c2}, {s1, s9}, QStringLiteral("/card"), {}).value(QUuid()), 99);
    const MediaClip s10 = clip("IMG_10.JPG", QStringLiteral("/card/DCIM/IMG_10.JPG"), t.addSecs(3));
    const auto again = shotIndexes(*model, {c1, c2}, {s1, s9, s10}, QStringLiteral("/card"), {});
    EXPECT_FALSE(again.contains(QUuid()));
    EXPECT_EQ(again.value(s10.id), 3);
}

TEST_F(ShotNumbersTest, RelativePaths)
{
    const MediaClip c = clip("A.MOV", QStringLiteral("/card/CLIP/A.MOV"));
    EXPECT_EQ(relativeClipPath(c, QStringLiteral("/card")), QStringLiteral("CLIP/A.MOV"));
    // A clip outside the root is reduced to its file name; without a root, the path found in the
    // given map is used.
    EXPECT_EQ(relativeClipPath(c, QStringLiteral("/other")), QStringLiteral("A.MOV"));
    EXPECT_EQ(relativeClipPath(c, std::nullopt, {{"/card/CLIP/A.MOV", "DROP/A.MOV"}}), QStringLiteral("DROP/A.MOV"));
}

TEST_F(ShotNumbersTest, SortedClipsAndSortBy)
{
    auto model = mainModel();
    MediaClip b = clip("B001.MOV");
    b.sizeGB = 3;
    MediaClip a = clip("a001.MOV");
    a.sizeGB = 1;
    MediaClip c = clip("C001.MOV");
    c.sizeGB = 2;
    const auto names = [](const std::vector<MediaClip>& clips) {
        QStringList out;
        for (const auto& x : clips)
            out.append(x.name);
        return out;
    };
    EXPECT_EQ(names(sortedClips(*model, {a, b, c})), (QStringList{"B001.MOV", "C001.MOV", "a001.MOV"}));
    sortBy(*model, RenamerModel::SortKey::size);
    // Picking a new key starts ascending, and picking the same key again turns the order round.
    EXPECT_TRUE(model->sortAscending());
    EXPECT_EQ(names(sortedClips(*model, {a, b, c})), (QStringList{"a001.MOV", "C001.MOV", "B001.MOV"}));
    sortBy(*model, RenamerModel::SortKey::size);
    EXPECT_FALSE(model->sortAscending());
    EXPECT_EQ(names(sortedClips(*model, {a, b, c})), (QStringList{"B001.MOV", "C001.MOV", "a001.MOV"}));
}

TEST_F(ShotNumbersTest, FingerprintMovesWithEveryNamingSetting)
{
    auto model = mainModel();
    // The changes add up on one model, so each fingerprint has to differ from the earlier ones:
    // the first plus five changes make six. A setting left out of the fingerprint would repeat the
    // one before and leave five.
    QSet<QString> seen{namingFingerprint(*model)};
    model->setRenameOn(!model->renameOn());
    seen.insert(namingFingerprint(*model));
    model->setStartNumber(7);
    seen.insert(namingFingerprint(*model));
    model->setPad(5);
    seen.insert(namingFingerprint(*model));
    model->setClient(QStringLiteral("Globex"));
    seen.insert(namingFingerprint(*model));
    model->togglePill(model->scheme().front().id());
    seen.insert(namingFingerprint(*model));
    EXPECT_EQ(seen.size(), 6);
}

} // namespace
} // namespace tolvane::test
