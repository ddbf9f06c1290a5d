/*
 * Checks the stored JSON form of ReportData and the values computed from its members. The JSON
 * tests write a record with stored(), which returns it as a tree, and read it with reread(), so a
 * test can remove, null or damage members between the two steps. Together they pin the reader's
 * rule: an absent or null optional member takes its default, but a malformed one makes the whole
 * record fail. The remaining tests set facts on a record and check the duration text, verdict,
 * duplicate note and destination figures that follow from them.
 */
#include "ReportFixtures.h"

#include "report/ReportData.h"

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace tolvane;
using nlohmann::json;

namespace {

// Parses the written bytes so that tests compare trees, where spacing and member order do not
// count.
json stored(const ReportData& d)
{
    const auto bytes = d.toJson();
    EXPECT_TRUE(bytes.has_value());
    return json::parse(bytes->toStdString());
}

// Hands back the Result unopened, because callers test for refusal as well as success.
Result<ReportData> reread(const json& j)
{
    const std::string text = j.dump();
    return ReportData::fromJson(QByteArray(text.data(), qsizetype(text.size())));
}

// Moves members away from their defaults, for example sourceIsCard to false, sourceWord to FOLDER
// and othersHold to false. A member the reader forgot would come back as its default and show up
// as a difference; left at its default here, the loss would go unnoticed.
ReportData fullRecord()
{
    ReportData d = fixtures::cleanRun();
    // The space and the # are there because a URL has to escape them: left raw, the # would begin
    // a fragment and cut the path short.
    d.files[0].sourceURL = QStringLiteral("/media/crew/A001/A001/A001C003 #1.mxf");
    d.files[1].recreated = true;
    d.files[2].dup = true;
    d.files[2].alreadyPresent = true;
    d.files[3].nameProof = NameProof::altered;
    d.files[3].landedName = QStringLiteral("A001C045_250314_R1AB~1.mxf");
    // Zero is a real value here, distinct from an absent one; the round trip must return an
    // optional holding 0, not an empty optional.
    d.destinations[1].bytesReceived = 0;
    d.destinations[1].shortfallNames = {QStringLiteral("x.mxf")};
    d.destinations[1].othersHold = false;
    d.essenceVerify = true;
    d.doubleChecked = true;
    d.deliveryHash = HashKind::sha256;
    d.mhlFiled = true;
    SourceCensus census;
    census.filesSeen = 9;
    census.bytesSeen = 123;
    census.excluded = {{QStringLiteral(".DS_Store"), SourceCensus::systemFileReason(), 6, {}}};
    census.unreadable = {QStringLiteral("PRIVATE/M4ROOT")};
    d.census = census;
    d.censusReconciles = false;
    d.familySplits = {{{QStringLiteral("A.mxf")}, {QStringLiteral("A.xml"), QStringLiteral("A.bim")}}};
    d.pickupAlready = 3;
    d.pickupSessions = 2;
    d.pickupLastSeen = fixtures::at(8, 0, 1);
    TreeVerifyReport tree;
    tree.pathsChecked = 240;
    tree.pathIssues = {{QStringLiteral("A/B.mxf"), QString()}};
    tree.extras = {QStringLiteral("stray.txt")};
    tree.emptySourceFolders = {QStringLiteral("EMPTY")};
    d.treeVerify = tree;
    ScreeningReport screening;
    screening.checked = 4;
    screening.findings = {{QStringLiteral("A001C004_250314_R1AB.mxf"), QStringLiteral("timecode break"), true, std::nullopt,
                           QStringLiteral("k")}};
    screening.decoded = 4;
    screening.decodeTargets = 4;
    screening.clips = 4;
    screening.stills = 0;
    d.screening = screening;
    d.qcDeferred = true;
    d.sidecarFindings = {{QStringLiteral("B.xml"), QStringLiteral("C.mxf")}};
    d.unknownFormatNote = QStringLiteral("unknown");
    d.cardHealthNote = QStringLiteral("The card returned different data when re-read — it may be failing.");
    d.dupNote = QStringLiteral("1 file is an exact duplicate");
    d.sourceGB = 64;
    d.sourceIsCard = false;
    d.sourceWord = QStringLiteral("FOLDER");
    d.verdict = RunVerdict::cardFailingIncomplete;
    d.refusedTakesHolding = 2;
    // Media info and thumbnails are keyed by the file's id. They are filled so that the round trip
    // can show they are not restored.
    d.mediaInfo[d.files[0].id] = MediaInfo{.durationSec = 12.0};
    d.thumbs[d.files[0].id] = QByteArray("png");
    return d;
}

} // namespace

TEST(ReportDataJson, FullRecordRoundTripsEveryWrittenMember)
{
    const ReportData d = fullRecord();
    const json first = stored(d);
    // Counts the top-level members. Adding or dropping a written member fails here, a reminder to
    // update fullRecord along with the number.
    EXPECT_EQ(first.size(), 44u);
    const auto back = reread(first);
    ASSERT_TRUE(back.has_value()) << back.error().message.toStdString();
    // Writing the reread record again compares all stored members at once, including those with no
    // assertion of their own below.
    EXPECT_EQ(stored(*back), first);
    // This went in as true and comes back false: whether the MHL was filed is not restored from
    // the record.
    EXPECT_FALSE(back->mhlFiled);
    EXPECT_TRUE(back->thumbs.empty());
    EXPECT_TRUE(back->mediaInfo.empty());
    // Files and destinations get new ids on reading, so an id kept from before the round trip
    // finds nothing in the reread record.
    EXPECT_NE(back->files[0].id, d.files[0].id);
    EXPECT_NE(back->destinations[0].id, d.destinations[0].id);
    EXPECT_EQ(back->files[0].sourceURL, d.files[0].sourceURL);
    EXPECT_EQ(back->destinations[1].bytesReceived, std::optional<qint64>(0));
    EXPECT_EQ(back->screening, d.screening);
    EXPECT_EQ(back->treeVerify, d.treeVerify);
    EXPECT_EQ(back->census, d.census);
    EXPECT_EQ(back->pickupLastSeen, d.pickupLastSeen);
    // A verdict is stored as an object whose single member names the case and holds an empty
    // object, not as a plain string.
    EXPECT_EQ(first["verdict"], json::parse(R"({"cardFailingIncomplete":{}})"));
}

TEST(ReportDataJson, DatesKeepWholeSecondsInUtc)
{
    ReportData d = fixtures::cleanRun();
    // The zone is 3600 seconds east of UTC, so 10:20:30.750 becomes 09:20:30Z. The milliseconds
    // are cut, not rounded, as rounding would give second 31.
    d.startedAt = QDateTime(QDate(2025, 3, 14), QTime(10, 20, 30, 750), QTimeZone(3600));
    const json j = stored(d);
    EXPECT_EQ(j["startedAt"], "2025-03-14T09:20:30Z");
    EXPECT_EQ(reread(j)->startedAt, QDateTime(QDate(2025, 3, 14), QTime(9, 20, 30), QTimeZone::utc()));
}

TEST(ReportDataJson, MissingOrNullMembersTakeTheirDefaults)
{
    // Holds the members the reader is given no default for in this test; those checked below are
    // left out.
    const json minimal = json::parse(R"({"client":"c","project":"p","card":"A001","dateText":"d","reportNo":"TP-1",
        "volumePath":"/v","destinations":[{"name":"D","spaceText":"—","verified":1,"total":1,"isFull":false}],
        "files":[{"original":"a.mxf","savedAs":"a.mxf","gb":1.5,"hash":"h","ok":true}]})");
    // The second pass sets members to null explicitly and expects the same defaults, so null and
    // missing must mean the same to the reader.
    for (const bool withNulls : {false, true}) {
        json j = minimal;
        if (withNulls)
            for (const char* name : {"verdict", "sourceIsCard", "sourceWord", "deliveryHash", "familySplits", "census",
                                     "startedAt", "bytesWritten", "treeVerify", "screening", "pickupLastSeen"})
                j[name] = nullptr;
        const auto d = reread(j);
        ASSERT_TRUE(d.has_value()) << d.error().message.toStdString();
        // A record without a verdict must not read as a clear one, so the default is the
        // unverified case.
        EXPECT_EQ(d->verdict, RunVerdict::didNotVerify);
        EXPECT_TRUE(d->sourceIsCard);
        EXPECT_EQ(d->sourceWord, "CARD");
        EXPECT_EQ(d->deliveryHash, HashKind::xxh64);
        EXPECT_TRUE(d->familySplits.empty() && d->sidecarFindings.empty() && d->bytesWritten.empty());
        EXPECT_FALSE(d->census || d->treeVerify || d->screening || d->startedAt || d->finishedAt || d->pickupLastSeen);
        const ReportFile& f = d->files[0];
        EXPECT_EQ(f.role, FileRole::video);
        EXPECT_EQ(f.nameProof, NameProof::unchecked);
        EXPECT_TRUE(f.cause.isEmpty() && f.format.isEmpty() && f.landedName.isEmpty() && f.groupKey.isEmpty());
        EXPECT_FALSE(f.recreated || f.dup || f.alreadyPresent || f.sourceURL || f.landedURL);
        const ReportDestination& dest = d->destinations[0];
        // Unlike the other flags of a file or destination checked here, this one defaults to true,
        // so a reader that filled in plain false would fail.
        EXPECT_TRUE(dest.othersHold);
        EXPECT_TRUE(dest.shortfallNames.empty());
        // Zero capacity stands for unknown: usedFraction gives no value for it.
        EXPECT_EQ(dest.capacityBytes, 0);
        EXPECT_FALSE(dest.bytesReceived.has_value());
    }
}

TEST(ReportDataJson, DamagedRecordsAreRefusedWhole)
{
    const json good = stored(fixtures::cleanRun());
    // Each row does one kind of damage, so a failure names its cause. Values are not coerced: the
    // string "6.3" is no number and 1.5 no integer. 18446744073709551615 is the largest unsigned
    // 64-bit value and does not fit a signed member. Dates are accepted only in the written form,
    // so fractions and zone offsets are refused even though they are valid ISO 8601.
    const struct {
        const char* what;
        std::function<void(json&)> damage;
    } cases[] = {
        {"required client null", [](json& j) { j["client"] = nullptr; }},
        {"required files missing", [](json& j) { j.erase("files"); }},
        {"file without hash", [](json& j) { j["files"][0].erase("hash"); }},
        {"destination without total", [](json& j) { j["destinations"][0].erase("total"); }},
        {"unknown role", [](json& j) { j["files"][0]["role"] = "movie"; }},
        {"unknown name proof", [](json& j) { j["files"][0]["nameProof"] = "maybe"; }},
        {"unknown hash kind", [](json& j) { j["deliveryHash"] = "crc32"; }},
        {"verdict with two members", [](json& j) { j["verdict"] = json::parse(R"({"safeToFormat":{},"driveFull":{}})"); }},
        {"verdict naming no case", [](json& j) { j["verdict"] = json::parse(R"({"fine":{}})"); }},
        {"fraction for an integer", [](json& j) { j["copiesCount"] = 1.5; }},
        {"string for a number", [](json& j) { j["files"][0]["gb"] = "6.3"; }},
        {"integer beyond 64 bits", [](json& j) { j["pickupAlready"] = 18446744073709551615ull; }},
        {"date with fractions", [](json& j) { j["startedAt"] = "2025-03-14T09:20:30.5Z"; }},
        {"date in a zone", [](json& j) { j["startedAt"] = "2025-03-14T09:20:30+01:00"; }},
        {"url that is no url", [](json& j) { j["files"][0]["landedURL"] = "not a url"; }},
        {"family split without missing", [](json& j) { j["familySplits"] = json::parse(R"([{"delivered":[]}])"); }},
        {"census without a member", [](json& j) { j["census"] = json::parse(R"({"filesSeen":1})"); }},
        {"not an object", [](json& j) { j = json::array(); }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one row's damage out of the next.
        json j = good;
        c.damage(j);
        EXPECT_FALSE(reread(j).has_value()) << c.what;
    }
    // Unknown members are ignored at the top level and inside a file, so a record with additional
    // data remains readable.
    json extra = good;
    extra["someday"] = 1;
    extra["files"][0]["someday"] = true;
    EXPECT_TRUE(reread(extra).has_value());
    // Text that is not JSON has to end in an error result; an exception escaping from the parser
    // would fail the test.
    EXPECT_FALSE(ReportData::fromJson("{nope").has_value());
}

TEST(ReportDataJson, NonFiniteSizesAreNotWritten)
{
    ReportData d = fixtures::cleanRun();
    // JSON has no NaN, and nlohmann would write it as null, which turns a wrong size into a
    // missing one. Writing therefore fails as a whole.
    d.files[0].gb = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(d.toJson().has_value());
}

TEST(ReportData, DurationText)
{
    // Time is rounded to whole seconds before it is split into units: 59500 ms becomes 60 s and
    // reads "1m 0s", never "60s". From one hour up the seconds are dropped, so 7265000 ms, which
    // is 2 h 1 min 5 s, reads "2h 1m".
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{59400, "59s"}, {59500, "1m 0s"}, {60400, "1m 0s"}, {3599000, "59m 59s"}, {3600000, "1h 0m"}, {7265000, "2h 1m"}};
    for (const auto& c : cases) {
        ReportData d;
        d.startedAt = fixtures::at(9, 0, 0);
        d.finishedAt = d.startedAt->addMSecs(c.ms);
        EXPECT_EQ(d.durationText(), QString::fromUtf8(c.text)) << c.ms;
    }
    ReportData same;
    // Equal start and end times give no text at all instead of "0s".
    same.startedAt = same.finishedAt = fixtures::at(9, 0, 0);
    EXPECT_FALSE(same.durationText());
}

TEST(ReportData, VerdictFromFacts)
{
    // The rows fix which fact wins. A health note gives cardMayBeFailing when all files verified,
    // but cardFailingIncomplete when there are none. A full drive outranks a complete set of
    // verified files. An unknown format changes the verdict of a card only; a folder stays a
    // verified copy.
    const struct {
        const char* what;
        std::function<void(ReportData&)> change;
        RunVerdict expected;
    } cases[] = {
        {"clean card", [](ReportData&) {}, RunVerdict::safeToFormat},
        {"no destinations", [](ReportData& d) { d.destinations.clear(); }, RunVerdict::didNotVerify},
        {"no files, one full", [](ReportData& d) { d.files.clear(); d.destinations[0].isFull = true; }, RunVerdict::driveFull},
        {"no files, health note", [](ReportData& d) { d.files.clear(); d.cardHealthNote = "x"; }, RunVerdict::cardFailingIncomplete},
        {"all verified but full", [](ReportData& d) { d.destinations[1].isFull = true; }, RunVerdict::driveFull},
        {"health note, all verified", [](ReportData& d) { d.cardHealthNote = "x"; }, RunVerdict::cardMayBeFailing},
        {"folder with unknown format", [](ReportData& d) { d.sourceIsCard = false; d.unknownFormatNote = "?"; }, RunVerdict::verifiedCopy},
        {"card with unknown format", [](ReportData& d) { d.unknownFormatNote = "?"; }, RunVerdict::formatNotRecognized},
        {"a file not verified", [](ReportData& d) { d.files[0].ok = false; }, RunVerdict::didNotVerify},
    };
    for (const auto& c : cases) {
        ReportData d = fixtures::cleanRun();
        c.change(d);
        // The changes write members directly, so the verdict is stale until this call.
        d.recomputeVerdict();
        EXPECT_EQ(d.verdict, c.expected) << c.what;
    }
}

TEST(ReportData, DuplicatesAreMarkedAndCounted)
{
    std::vector<ReportFile> files = fixtures::base().files;
    // Two files now share a hash. Both get marked, but the note counts only the one beyond the
    // first, so it says 1 file.
    files[2].hash = files[0].hash;
    EXPECT_EQ(ReportData::markDuplicates(files),
              "1 file is an exact duplicate of other files on this card (marked ▪ DUP) — copied faithfully, exactly as the card holds them.");
    EXPECT_TRUE(files[0].dup && files[2].dup);
    // A third file with the same hash raises the count to 2. The next two files match each other
    // as well, but their text is no 16-character hash, so they stay unmarked and the count does
    // not reach 3.
    files[3].hash = files[0].hash;
    files[4].hash = QStringLiteral("not sixteen");
    files[5].hash = QStringLiteral("not sixteen");
    EXPECT_TRUE(ReportData::markDuplicates(files).startsWith("2 files are exact duplicates of other files"));
    EXPECT_FALSE(files[4].dup);
}

TEST(ReportData, DestinationDerivedValues)
{
    ReportDestination d;
    const struct {
        // A fraction needs a positive capacity and free space between 0 and that capacity. Free
        // space of -1 or 101 on a drive of 100 gives no value, while the two ends count: 0 free is
        // 1.0 used and 100 free is 0.0.
        qint64 capacity, free;
        std::optional<double> used;
    } cases[] = {{0, 0, std::nullopt}, {100, -1, std::nullopt}, {100, 101, std::nullopt}, {100, 0, 1.0}, {100, 100, 0.0}};
    for (const auto& c : cases) {
        d.capacityBytes = c.capacity;
        d.freeBytes = c.free;
        EXPECT_EQ(d.usedFraction(), c.used);
    }
    // More verified than total would give 3 - 5 = -2; the missing count stops at 0.
    d.verified = 5;
    d.total = 3;
    EXPECT_EQ(d.missingCount(), 0);
}
