/*
 * Checks how Ledger::mediaIdentity picks the key of a card, the tier of that key and the date it
 * was first seen. The first test reads volume facts from a made-up mount tree and the second takes
 * camera tags from stubbed probe tools, so neither needs a real card. History entries carry just a
 * key and a date here, as the helper earlier() fills them in.
 */
#include "foundation/SourceCard.h"
#include "foundation/VolumeFacts.h"
#include "history/Ledger.h"

#include "../../foundation/tests/VolumeFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

LedgerEntry earlier(const QString& key, qint64 firstSeen)
{
    LedgerEntry e;
    e.media.mediaKey = key;
    e.media.firstSeen = at(firstSeen);
    return e;
}

SourceCard cardAt(const QString& root, const QString& name)
{
    SourceCard card;
    card.name = name;
    card.rootURL = root;
    return card;
}

} // namespace

TEST(MediaIdentityTest, VolumeFactsOnlyForAWholeVolumeOrACameraCard)
{
    tolvane::testing::VolumeFixture m;
    tolvane::testing::buildLaptop(m);
    const VolumeFactsReader reader(m.root());
    // Left without any probe functions, so no camera supplies the key and it has to come from the
    // volume or the name.
    const FormatProbeTools none;
    const QDateTime now = at(5000);

    const SourceCard sd = cardAt(QStringLiteral("/media/u/EOS DIGITAL"), QStringLiteral("EOS DIGITAL"));
    const LedgerMediaIdentity whole = Ledger::mediaIdentity(&sd, QStringLiteral("SD"), {}, none, reader, now);
    EXPECT_EQ(whole.volumeUUID, QStringLiteral("3A2B-1C4D"));
    EXPECT_EQ(whole.filesystem, QStringLiteral("MS-DOS (FAT32)"));
    EXPECT_EQ(whole.volumeName, QStringLiteral("EOS DIGITAL"));
    EXPECT_EQ(whole.mediaKey, QStringLiteral("vol:3A2B-1C4D"));
    EXPECT_EQ(whole.mediaKeyTier, 3);
    EXPECT_EQ(whole.cardKind, QStringLiteral("SD"));
    // The history passed in is empty, so the date falls back to the given time.
    EXPECT_EQ(whole.firstSeen, now);

    // A folder of footage on a desktop drive is not that drive.
    const SourceCard folder = cardAt(QStringLiteral("/media/u/T7/Day 3"), QStringLiteral("Day 3"));
    const LedgerMediaIdentity inside = Ledger::mediaIdentity(&folder, QString(), {}, none, reader, now);
    EXPECT_FALSE(inside.volumeUUID);
    EXPECT_FALSE(inside.filesystem);
    // Without volume facts the key is built from the card's name, and the tier becomes 4 instead
    // of 3.
    EXPECT_EQ(inside.mediaKey, QStringLiteral("name:Day 3:0"));
    EXPECT_EQ(inside.mediaKeyTier, 4);

    // With no card a dash takes the place of the name. That key is still looked up in the history,
    // so firstSeen is 77 and not the current 5000.
    const LedgerMediaIdentity nothing = Ledger::mediaIdentity(nullptr, QString(), {earlier("name:—:0", 77)}, none, reader, now);
    EXPECT_FALSE(nothing.volumeName);
    EXPECT_EQ(nothing.mediaKey, QStringLiteral("name:—:0"));
    EXPECT_EQ(nothing.firstSeen, at(77));
}

TEST(MediaIdentityTest, CamerasGiveTheKeyAndTheEarliestMatchGivesFirstSeen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + QStringLiteral("/A001"));
    QFile clip(dir.path() + QStringLiteral("/A001/A001C001.MOV"));
    ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
    // The content does not matter, because the stubbed probe below gives the same tags for
    // whatever path it is asked about.
    clip.write("not really a movie");
    clip.close();

    FormatProbeTools tools;
    tools.probe = [](const QString&) -> std::optional<nlohmann::json> {
        return nlohmann::json{{"format", {{"tags", {{"manufacturer", "Blackmagic Design"}, {"camera_type", "URSA"}, {"camera_id", "X123"}}}}}};
    };
    tools.stillTags = [](const QString&) { return std::optional<StillCameraTags>{}; };

    const SourceCard card = cardAt(dir.path() + QStringLiteral("/A001"), QStringLiteral("A001"));
    // The entry dated 10 is the oldest but has the name key, which does not match. Of the two
    // entries under cam:X123:0 the earlier one counts, so firstSeen is 20.
    const std::vector<LedgerEntry> history{earlier("name:A001:0", 10), earlier("cam:X123:0", 20), earlier("cam:X123:0", 30)};
    const LedgerMediaIdentity m = Ledger::mediaIdentity(&card, QStringLiteral("Camera"), history, tools);
    ASSERT_EQ(m.cameras.size(), 1u);
    EXPECT_EQ(m.cameras[0].bodyID, QStringLiteral("X123"));
    EXPECT_EQ(m.mediaKey, QStringLiteral("cam:X123:0"));
    EXPECT_EQ(m.mediaKeyTier, 3);
    EXPECT_EQ(m.firstSeen, at(20));
    EXPECT_EQ(m.identityKeys(), QStringList{"cam:X123:0"});
}
