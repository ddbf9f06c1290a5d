/*
 * Checks the report facts that ReportData::sample makes up from a card, a list of drives, a
 * renamer and a failure switch. Clock, zone, machine and version come in through fixedWorld, so
 * dates, report numbers and averages can be compared as exact values. The first test pins the
 * checksum function to a table, and two of that table's values return as file checksums in the
 * built-in card. The later tests vary the inputs: no card, one own drive, a full second drive,
 * clips sharing a name, and a card with no clips.
 */
#include "foundation/DestinationDrive.h"
#include "foundation/SourceCard.h"
#include "naming/RenamerModel.h"
#include "report/ReportData.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// Midday in UTC keeps the calendar day fixed, which the 250314 in the expected report numbers
// depends on.
const QDateTime noon = QDateTime(QDate(2025, 3, 14), QTime(12, 0, 0), QTimeZone::utc());

ReportSurroundings fixedWorld()
{
    ReportSurroundings w;
    w.now = [] { return noon; };
    w.zone = QTimeZone::utc();
    w.machine = [] { return QStringLiteral("edit-bay-2"); };
    w.appVersion = [] { return QStringLiteral("v0.1 · b1"); };
    return w;
}

} // namespace

TEST(ReportSample, SampleHashTable)
{
    // Values worked out apart from this code (FNV-1a over the scalars' low
    // bytes, then two MurmurHash2 mixes).
    const std::pair<QString, QString> cases[] = {
        {"", "fdfad535134ee11f"},
        {"cpf", "6920122e2a1eefc6"},
        {"A001C0003_230715R1.MXF", "99f7791e2fca7b09"},
        {"é€", "60d3c87725137e9d"},
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(sampleHash(text), hash) << text.toStdString();
}

TEST(ReportSample, BuiltInCardAndDrives)
{
    auto renamer = RenamerModel::makeBlank();
    renamer->setAlpha("A");
    renamer->setClient("ACME");
    renamer->setProject("Nightfall");
    // A null card selects the built-in one, and the empty drive list is filled with two built-in
    // drives.
    const ReportData d = ReportData::sample(nullptr, {}, *renamer, false, "CFexpress B", fixedWorld());

    // ASSERT rather than EXPECT, because the lines below index into the vector and must not run on
    // a shorter one.
    ASSERT_EQ(d.files.size(), 14u);
    EXPECT_EQ(d.files[0].original, "A001C0003_230715R1.MXF");
    EXPECT_EQ(d.files[0].hash, "99f7791e2fca7b09");
    EXPECT_EQ(d.files[10].original, "A001C0003_230715R1.XML");
    EXPECT_EQ(d.files[10].role, FileRole::sidecar);
    EXPECT_EQ(d.files[11].original, "CLIPINFO.CPF");
    // This is the table's value for "cpf", not for the file's name, whereas files[0] carries the
    // hash of its full name.
    EXPECT_EQ(d.files[11].hash, "6920122e2a1eefc6");
    EXPECT_EQ(d.files[11].role, FileRole::metadata);
    EXPECT_EQ(d.files[13].original, "A001C0007_230715R1.XML");
    ASSERT_EQ(d.destinations.size(), 2u);
    EXPECT_EQ(d.destinations[0].name, "SAMSUNG · 9F3A2E");
    EXPECT_EQ(d.destinations[1].name, "LACIE · 7B1D8C");
    EXPECT_EQ(d.destinations[1].spaceText, "2 TB drive · 880 GB free");
    EXPECT_EQ(d.destinations[0].deliveredPath, "ACME_Nightfall/A · Video");
    EXPECT_EQ(d.cardUUID, "A1B2C3D4-5E6F-7A8B-9C0D-1E2F3A4B5C6D");
    EXPECT_EQ(d.reportNo, "TP-250314-A001");
    EXPECT_EQ(d.card, "A001");
    EXPECT_EQ(d.volumePath, "/media/SAMSUNG/Nightfall");
    EXPECT_EQ(d.verdict, RunVerdict::safeToFormat);
    EXPECT_EQ(*d.startedAt, noon.addSecs(-323));
    // 52.2004 GB over the 323 seconds since startedAt gives about 161.6 MB/s.
    EXPECT_NEAR(d.avgMBs, (52.2 + 0.0004) * 1000 / 323, 1e-9);

    // Only the ten clips at indices 0 to 9 have media info; the sidecars and metadata files behind
    // them have none.
    EXPECT_EQ(d.mediaInfo.size(), 10u);
    EXPECT_EQ(d.mediaInfo.at(d.files[3].id).durationSec, 254);
    // Captures begin eight hours before the run starts and follow at half-hour steps, so index 3
    // lands at 12:00:00 - 323 s - 8 h + 1.5 h = 05:24:37.
    EXPECT_EQ(*d.mediaInfo.at(d.files[3].id).captureDate, noon.addSecs(-323 - 28800 + 3 * 1800));
    // The facts travel through their JSON like any run's.
    EXPECT_TRUE(ReportData::fromJson(*d.toJson()).has_value());
}

TEST(ReportSample, FailureAndCardShapes)
{
    auto renamer = RenamerModel::makeBlank();
    renamer->setAlpha("b");
    DestinationDrive mine;
    mine.name = "SHUTTLE A";
    mine.totalGB = 4000;
    mine.freeGB = 1000;
    const ReportData d = ReportData::sample(nullptr, {mine}, *renamer, true, "CFexpress B", fixedWorld());
    EXPECT_EQ(d.card, "b001");
    // The report number upper-cases the renamer's letter, while the card name above keeps it as
    // typed.
    EXPECT_EQ(d.reportNo, "TP-250314-B001");
    EXPECT_EQ(d.destinations[0].name, "SHUTTLE A");
    // With one drive given, the second place is still taken by the built-in drive, and that is the
    // one that fills up.
    EXPECT_EQ(d.destinations[1].name, "LACIE · 7B1D8C");
    EXPECT_EQ(d.destinations[1].verified, 8);
    EXPECT_TRUE(d.destinations[1].isFull);
    EXPECT_EQ(d.destinations[1].spaceText, "2 TB drive · full");
    EXPECT_FALSE(d.files[8].ok);
    EXPECT_EQ(d.files[9].cause, "Disk full");
    EXPECT_TRUE(d.files[7].ok);
    EXPECT_EQ(d.verdict, RunVerdict::driveFull);
    // The two clips that did not reach the full drive, indices 8 and 9, lose their media info as
    // well.
    EXPECT_EQ(d.mediaInfo.size(), 8u);
    EXPECT_EQ(d.mediaInfo.count(d.files[9].id), 0u);

    // How many clips fail with a full second drive.
    const struct {
        // `reached` is compared with the second drive's verified count. The numbers fit four
        // fifths of the clips as a whole number: 4 clips give 3.2 and so 3, 10 give 8, and a
        // single clip still gives 1.
        int clips;
        qint64 reached;
    } counts[] = {{1, 1}, {4, 3}, {5, 4}, {10, 8}};
    for (const auto& c : counts) {
        std::vector<MediaClip> clips;
        for (int i = 0; i < c.clips; ++i)
            clips.push_back(MediaClip{QUuid::createUuid(), QStringLiteral("C%1.MOV").arg(i), 1.0, {}, {}});
        const SourceCard card("X", clips, SourceShape::card);
        EXPECT_EQ(ReportData::sample(&card, {}, *renamer, true, {}, fixedWorld()).destinations[1].verified, c.reached)
            << c.clips;
    }

    // Two clips of one name share a checksum and are marked as duplicates.
    const SourceCard twice("X", {MediaClip{QUuid::createUuid(), "C1.MOV", 1.0, {}, {}},
                                 MediaClip{QUuid::createUuid(), "C1.MOV", 1.0, {}, {}}},
                           SourceShape::card);
    const ReportData dup = ReportData::sample(&twice, {}, *renamer, false, {}, fixedWorld());
    // Both clips carry the mark, not just the later one.
    EXPECT_TRUE(dup.files[0].dup && dup.files[1].dup);
    EXPECT_FALSE(dup.dupNote.isEmpty());

    // A card without clips: nothing but two empty destinations.
    const SourceCard empty("X", {}, SourceShape::card);
    const ReportData none = ReportData::sample(&empty, {}, *renamer, false, {}, fixedWorld());
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.destinations[1].total, 0);
    EXPECT_EQ(none.avgMBs, 0);
}
