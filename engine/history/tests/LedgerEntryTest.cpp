/*
 * Pins down the JSON form of ledger records: the bytes encode writes, what decode takes and
 * refuses, and how a medium's key and tier follow from its camera bodies, volume UUID, name and
 * capacity. A fully filled sample entry feeds most of the JSON tests: each takes a fresh copy of
 * it or of its JSON, changes something and checks the result. The media key cases run from a table
 * of inputs and expected keys. The last test puts ledger entries and the card index through one
 * shared check on nesting depth.
 */
#include "history/CardIndexJson.h"
#include "history/Ledger.h"
#include "history/LedgerEntry.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace tolvane;

namespace {

// Milliseconds default to zero, so an expected date can be written to the whole second, which is
// all the encoded form keeps.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The 750 ms in started show whether encoding drops the fraction, and the dash in the cause text
// takes the byte comparison beyond ASCII. verb and the camera's fourth field stay unset, so their
// keys must be missing from the output.
LedgerEntry sampleEntry()
{
    LedgerEntry e;
    e.jobID = QStringLiteral("9B2E6C1A-0D3F-4E5A-8B7C-1D2E3F405162");
    e.started = utc(2024, 5, 1, 14, 3, 9, 750);
    e.durationSecs = 148.9;
    e.machine = QStringLiteral("ThinkStation P3");
    e.media.cardKind = QStringLiteral("CFexpress");
    e.media.volumeUUID = QStringLiteral("1A2B-3C4D");
    e.media.volumeName = QStringLiteral("A001");
    e.media.capacityBytes = 64000000000;
    e.media.filesystem = QStringLiteral("ExFAT");
    e.media.cameras = {CameraIdentity{QStringLiteral("ARRI"), QStringLiteral("ALEXA 35"), QStringLiteral("K1"), std::nullopt,
                                      QStringLiteral("arri-tags")}};
    // Key and tier are set by hand but agree with what Ledger::mediaKey gives for the single body
    // K1 and this capacity: cam:K1:64000000000, tier 2.
    e.media.mediaKey = QStringLiteral("cam:K1:64000000000");
    e.media.mediaKeyTier = 2;
    e.media.firstSeen = utc(2024, 4, 2, 8, 0, 0);
    e.media.readBenchMBs = 812.5;
    e.media.readBenchSustained = true;
    e.media.smart = SmartReading::absent();
    FormatProfile mov;
    mov.container = QStringLiteral("mov");
    mov.codec = QStringLiteral("ProRes 4444");
    mov.resolutionClass = QStringLiteral("UHD");
    mov.fps = 23.976;
    mov.scan = QStringLiteral("p");
    mov.clipCount = 3;
    mov.bytes = 60000000000;
    e.formats = {mov};
    e.speedCurve = {{2.0, 880.25}, {4.0, 901.0}};
    e.fileCount = 4;
    e.gbRead = 64.0;
    e.verified = 4;
    e.causes = {{QStringLiteral("I/O error — drive may be failing or cable loose"), 1}};
    e.avgMBs = 429.8;
    e.peakMBs = 1504.2;
    LedgerDestination d;
    d.kind = QStringLiteral("ssd");
    d.filesystem = QStringLiteral("ExFAT");
    d.totalBytes = 2000000000000;
    d.benchMBs = 950;
    d.realMBs = 429.8;
    d.verified = 4;
    d.total = 4;
    d.gbWritten = 64.0;
    d.smart = SmartReading::absent(QStringLiteral("sdb1"));
    e.destinations = {d};
    return e;
}

// nlohmann::json keeps object members in a sorted map, so the keys come out ascending whatever
// their order in the text. This checks which keys exist; their order in the bytes is left to the
// dump comparison.
QStringList keysOf(const nlohmann::json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

TEST(LedgerEntryTest, WritesCompactSortedJsonWithWholeSecondDates)
{
    const auto bytes = sampleEntry().encode();
    ASSERT_TRUE(bytes);
    // The fraction is cut, not rounded: 14:03:09.750 is written as 14:03:09Z, where rounding would
    // give 14:03:10Z.
    EXPECT_TRUE(bytes->contains(R"("started":"2024-05-01T14:03:09Z")"));
    EXPECT_TRUE(bytes->contains(R"("firstSeen":"2024-04-02T08:00:00Z")"));
    // An absent optional leaves its key out and is not written as null. The search covers the
    // whole text, so no string in the sample may contain the word either.
    EXPECT_FALSE(bytes->contains("null"));
    EXPECT_FALSE(bytes->contains("\"verb\""));

    const auto doc = nlohmann::json::parse(bytes->toStdString());
    // A sorted compact writer gives back exactly these bytes: every object's
    // keys stand in ascending order and no blank stands between tokens.
    EXPECT_EQ(QByteArray::fromStdString(doc.dump()), *bytes);
    // The lists are exact: a member added, dropped or renamed in the encoder fails here until its
    // list is changed too.
    EXPECT_EQ(keysOf(doc), (QStringList{"avgMBs", "causes", "destinations", "durationSecs", "fileCount", "flagged", "formats",
                                        "gbRead", "ioErrors", "jobID", "machine", "media", "peakMBs", "readHealthTier",
                                        "schemaVersion", "skipped", "speedCurve", "started", "totalRetries", "verified"}));
    EXPECT_EQ(keysOf(doc["media"]), (QStringList{"cameras", "capacityBytes", "cardKind", "filesystem", "firstSeen", "mediaKey",
                                                 "mediaKeyTier", "readBenchMBs", "readBenchSustained", "smart", "volumeName",
                                                 "volumeUUID"}));
    EXPECT_EQ(keysOf(doc["destinations"][0]), (QStringList{"benchMBs", "filesystem", "gbWritten", "kind", "realMBs", "smart",
                                                           "total", "totalBytes", "verified"}));
    EXPECT_EQ(keysOf(doc["formats"][0]),
              (QStringList{"bytes", "clipCount", "codec", "container", "fps", "resolutionClass", "scan"}));
    // Four keys for five fields: the one set to nullopt in the sample is left out.
    EXPECT_EQ(keysOf(doc["media"]["cameras"][0]), (QStringList{"bodyID", "make", "model", "source"}));
    EXPECT_EQ(keysOf(doc["speedCurve"][0]), (QStringList{"mbs", "t"}));

    // The round trip is compared as bytes, not as entries: the decoded start is 14:03:09, while
    // the sample still holds 14:03:09.750.
    const auto back = LedgerEntry::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->encode(), bytes);
    EXPECT_EQ(back->started, utc(2024, 5, 1, 14, 3, 9));

    LedgerEntry closeout = sampleEntry();
    closeout.verb = QStringLiteral("closeout");
    EXPECT_TRUE(closeout.encode()->contains(R"("verb":"closeout")"));
}

// Unknown members and nulls in optional fields are let through, while a missing required member, a
// wrong type or a bad nested object fails the whole entry.
TEST(LedgerEntryTest, ReadsStrictlyButIgnoresWhatItDoesNotKnow)
{
    const nlohmann::json good = nlohmann::json::parse(sampleEntry().encode()->toStdString());
    // The changed document is dumped to text again, so each case goes through decode's own
    // parsing.
    const auto decodes = [](const nlohmann::json& doc) { return LedgerEntry::decode(QByteArray::fromStdString(doc.dump())); };

    // The expected result stands in the last field. For counts the value decides, not the
    // spelling: 4.0 is whole and reads, 4.5 does not. 18446744073709551615 is 2^64 - 1, beyond
    // what a signed 64-bit integer can hold. For dates only whole seconds with Z are taken, so
    // 16:03:09+02:00 is refused although it names the same second as 14:03:09Z.
    struct Change {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool decodes;
    } changes[] = {
        {"unknown key", [](nlohmann::json& d) { d["rating"] = 5; d["media"]["colour"] = "red"; }, true},
        {"null verb", [](nlohmann::json& d) { d["verb"] = nullptr; }, true},
        {"null volumeUUID", [](nlohmann::json& d) { d["media"]["volumeUUID"] = nullptr; }, true},
        {"schema 2", [](nlohmann::json& d) { d["schemaVersion"] = 2; }, true},
        {"whole count written 4.0", [](nlohmann::json& d) { d["fileCount"] = 4.0; }, true},
        {"no speedCurve", [](nlohmann::json& d) { d.erase("speedCurve"); }, false},
        {"no cameras", [](nlohmann::json& d) { d["media"].erase("cameras"); }, false},
        {"fraction in a count", [](nlohmann::json& d) { d["fileCount"] = 4.5; }, false},
        {"text for a number", [](nlohmann::json& d) { d["avgMBs"] = "fast"; }, false},
        {"date with fraction", [](nlohmann::json& d) { d["started"] = "2024-05-01T14:03:09.750Z"; }, false},
        {"date with offset", [](nlohmann::json& d) { d["started"] = "2024-05-01T16:03:09+02:00"; }, false},
        {"bad nested smart", [](nlohmann::json& d) { d["destinations"][0]["smart"] = nlohmann::json::object(); }, false},
        {"bad nested camera", [](nlohmann::json& d) { d["media"]["cameras"][0].erase("source"); }, false},
        {"count too big", [](nlohmann::json& d) { d["verified"] = 18446744073709551615ull; }, false},
    };
    // Each round starts from a fresh copy, so one change can't carry over and decide the next
    // case.
    for (const Change& c : changes) {
        nlohmann::json doc = good;
        c.change(doc);
        EXPECT_EQ(decodes(doc).has_value(), c.decodes) << c.what;
    }
    // A null verb must read as no verb at all, not as an empty string.
    const auto nullVerb = [&] { nlohmann::json d = good; d["verb"] = nullptr; return decodes(d); }();
    EXPECT_FALSE(nullVerb->verb);
}

// JSON has no form for NaN or infinity. One such number, at the top level, in a format or in a
// curve point, makes encode return nothing, so no partial entry comes out.
TEST(LedgerEntryTest, NumbersJsonCannotHoldFailTheWholeEntry)
{
    LedgerEntry e = sampleEntry();
    e.avgMBs = std::nan("");
    EXPECT_FALSE(e.encode());
    // The sample is made anew before each bad value; otherwise the NaN from the step before would
    // make the next check pass by itself.
    e = sampleEntry();
    e.formats[0].fps = INFINITY;
    EXPECT_FALSE(e.encode());
    e = sampleEntry();
    e.speedCurve.push_back({6.0, -INFINITY});
    EXPECT_FALSE(e.encode());
}

TEST(LedgerEntryTest, CameraAbsentIsNotEmpty)
{
    const CameraIdentity absent{std::nullopt, QStringLiteral("FX6"), std::nullopt, std::nullopt, QStringLiteral("qt-tags")};
    CameraIdentity empty = absent;
    // This puts a null QString into the optional, which then holds a value. It must not compare
    // equal to nullopt, although both would print as nothing.
    empty.make = QString();
    EXPECT_NE(absent, empty);
}

TEST(MediaKeyTest, TiersAndIdentityKeys)
{
    // The rows follow an order of choice. One body with a capacity above zero gives
    // cam:body:capacity, tier 2. Failing that, a volume UUID gives vol:uuid, tier 3. Failing that,
    // the lowest body in sort order is used, with 0 for a missing capacity, also tier 3: B2 and A7
    // with 256 give cam:A7:256. With no body, the name is used at tier 4, and a dash stands in
    // when there is none. The same body listed twice still counts as two, hence tier 3 for B2, B2.
    const struct {
        QStringList bodies;
        std::optional<QString> uuid;
        std::optional<QString> name;
        std::optional<qint64> capacity;
        const char* key;
        qint64 tier;
    } cases[] = {
        {{"X123"}, QStringLiteral("U"), QStringLiteral("A001"), 64000000000, "cam:X123:64000000000", 2},
        {{"X123"}, QStringLiteral("U"), QStringLiteral("A001"), std::nullopt, "vol:U", 3},
        {{"X123"}, std::nullopt, QStringLiteral("A001"), std::nullopt, "cam:X123:0", 3},
        {{"X123"}, std::nullopt, QStringLiteral("A001"), 0, "cam:X123:0", 3},
        {{"B2", "A7"}, QStringLiteral("U"), std::nullopt, 256, "vol:U", 3},
        {{"B2", "A7"}, std::nullopt, std::nullopt, 256, "cam:A7:256", 3},
        {{"B2", "B2"}, std::nullopt, std::nullopt, 256, "cam:B2:256", 3},
        {{}, std::nullopt, QStringLiteral("Day 3 Footage"), std::nullopt, "name:Day 3 Footage:0", 4},
        {{}, std::nullopt, std::nullopt, std::nullopt, "name:—:0", 4},
    };
    for (const auto& c : cases) {
        const auto [key, tier] = Ledger::mediaKey(c.bodies, c.uuid, c.name, c.capacity);
        EXPECT_EQ(key, QString::fromUtf8(c.key));
        EXPECT_EQ(tier, c.tier) << c.key;
    }

    // The stored key comes first, then the other keys the medium could be known by, without
    // repeats. vol:U is both the stored key and the UUID's key, so it stands once; body B adds a
    // key with the capacity and one with 0.
    LedgerMediaIdentity m;
    m.mediaKey = QStringLiteral("vol:U");
    m.volumeUUID = QStringLiteral("U");
    m.capacityBytes = 64;
    m.cameras = {CameraIdentity{{}, {}, QStringLiteral("B"), {}, QStringLiteral("exif")}};
    EXPECT_EQ(m.identityKeys(), (QStringList{"vol:U", "cam:B:64", "cam:B:0"}));
    // With capacity and UUID gone, the camera's key is cam:B:0, the same as the stored key, so one
    // key is left.
    m.capacityBytes.reset();
    m.volumeUUID.reset();
    m.mediaKey = QStringLiteral("cam:B:0");
    EXPECT_EQ(m.identityKeys(), (QStringList{"cam:B:0"}));
}

namespace {

// A document as written, with a value nested `levels` deep beside its own
// members: made as text, as no JSON library could write it out again.
QByteArray withDeepValue(QByteArray text, int levels)
{
    // The value goes in right after the first brace and ends with a comma, so the object must
    // already have a member: {"a":1} with two levels becomes {"deep":[[]],"a":1}.
    const qsizetype open = text.indexOf('{');
    text.insert(open + 1, "\"deep\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + ',');
    return text;
}

} // namespace

// The history's own records (the entries, the run records and the outbox
// rows read as they are, the old card index) are read whole or not at all:
// one that nests deeper than any record is refused, where a member it does
// not know is otherwise passed over.
TEST(KeptRecords, ARecordNestedDeeperThanAnyRecordIsRefusedWhole)
{
    const QByteArray entry = *sampleEntry().encode();
    const QByteArray cards = R"({"version":1,"cards":{"cam:A":{"label":"A001","kind":"sd","sessions":[
        {"jobID":"J1","date":700000000,"destinations":["RAID"],"files":3,"bytes":300,"complete":true}]}}})";
    // Each reader is reduced to whether it read the bytes, so both formats pass through the same
    // three checks.
    struct Reader {
        const char* what;
        QByteArray good;
        std::function<bool(const QByteArray&)> reads;
    } readers[] = {
        {"ledger entry", entry, [](const QByteArray& b) { return LedgerEntry::decode(b).has_value(); }},
        {"card index", cards, [](const QByteArray& b) { return CardIndexJson::decodeStore(b).has_value(); }},
    };
    // The first two checks show that the record reads, and still reads with an unknown member
    // eight levels deep. The refusal at 100000 levels can then only come from the depth.
    for (const Reader& r : readers) {
        EXPECT_TRUE(r.reads(r.good)) << r.what;
        EXPECT_TRUE(r.reads(withDeepValue(r.good, 8))) << r.what << ": a member it does not know";
        EXPECT_FALSE(r.reads(withDeepValue(r.good, 100000))) << r.what;
    }
}
