/*
 * Checks the two things a RunRecord must keep stable: how ReadHealth grades a run from its file
 * lines and retry count, and the exact JSON text a record is stored as. The record() helper fills
 * in the optional values so that every key appears, and the tests then encode it, compare bytes,
 * or remove and damage single keys to see what decoding still accepts. line() supplies file rows
 * that differ only in attempts and cause.
 */
#include "records/RunRecord.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

using namespace tolvane;

namespace {

// The status says "verified" whatever the cause, so ReadHealth has to grade by cause and attempts;
// the status would tell it nothing.
FileRecord line(qint64 attempts, const char* cause)
{
    return FileRecord::make(QStringLiteral("A.MOV"), QStringLiteral("A.MOV"), 10, QStringLiteral("video"),
                            QStringLiteral("T7"), QStringLiteral("verified"), attempts, QString::fromUtf8(cause),
                            QStringLiteral("0123456789abcdef"));
}

RunRecord record()
{
    RunRecord r;
    r.jobID = QStringLiteral("0F8B3C1E-6A2D-4E59-9C71-3B4A5D6E7F80");
    // The 400 ms are there to be lost: the stored text has whole seconds, 09:26:53Z.
    r.started = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53, 400), QTimeZone::utc());
    r.ended = QDateTime(QDate(2026, 3, 14), QTime(9, 29, 22), QTimeZone::utc());
    r.durationSec = 148.6;
    r.appVersion = QStringLiteral("2.4");
    r.appBuild = QStringLiteral("412");
    r.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm) (kernel 6.1.0)");
    r.macModel = QStringLiteral("Standard PC");
    r.sourceName = QStringLiteral("A001");
    r.cameraModel = QStringLiteral("ALEXA 35");
    r.cardKind = QStringLiteral("CFexpress");
    r.sourceIdentity = {QStringLiteral("64 GB card")};
    // The slash in the name exercises the escaping. The final true sets fullFlushUnsupported, a
    // key that is written only when it is true.
    r.destinations = {DestRecord::make(QStringLiteral("T7/Shuttle"), QStringLiteral("ssd"), QStringLiteral("ExFAT"),
                                       2000000000000, 1500000000000, 950, 1, 1, false, true)};
    r.fileCount = 1;
    r.totalBytes = 10;
    r.verified = 1;
    r.avgMBs = 0.5;
    r.peakMBs = 0.75;
    r.files = {line(1, "")};
    r.readHealth = ReadHealth::assess(r.files, 0);
    r.readBenchMBs = 812.0;
    r.readBenchSustained = true;
    DeviceObservation device;
    device.model = QStringLiteral("CFexpress reader");
    device.bsdName = QStringLiteral("sdc1");
    r.sourceDevice = device;
    r.sourceWord = QStringLiteral("CARD");
    r.cameraMedia = true;
    return r;
}

} // namespace

TEST(RunRecordTest, ReadHealthOfTheRun)
{
    // Retries alone, or one or two I/O errors, give tier 1; three I/O errors or a disconnected
    // drive give tier 2, and the disconnect wins the note. The retry count in the note is the one
    // passed in: in the second case the lines show a single retry, yet the note says 3. Causes
    // match with their case, so "i/o error" and "Disconnected" count for nothing, while longer
    // text after "I/O error" still matches.
    const struct {
        std::vector<FileRecord> files;
        qint64 retries;
        qint64 tier;
        const char* note;
        qint64 ioErrors;
        bool dropped;
    } cases[] = {
        {{}, 0, 0, "No read issues.", 0, false},
        {{line(2, "I/O error — drive may be failing or cable loose"), line(1, "I/O error — drive may be failing or cable loose")},
         3, 1, "2 I/O error(s), 3 retries.", 2, false},
        {{line(1, "I/O error"), line(1, "I/O error"), line(1, "I/O error")}, 0, 2, "3 I/O errors on this card during copy.", 3, false},
        {{line(2, "")}, 1, 1, "1 retry during copy.", 0, false},
        {{line(1, "I/O error")}, 0, 1, "1 I/O error(s), 0 retries.", 1, false},
        {{line(1, "I/O error"), line(1, "I/O error"), line(1, "I/O error"), line(1, "Drive disconnected")}, 0, 2,
         "Drive/reader disconnected during copy.", 3, true},
        {{line(1, "i/o error"), line(1, "Disconnected")}, 0, 0, "No read issues.", 0, false},
    };
    for (const auto& c : cases) {
        const ReadHealth h = ReadHealth::assess(c.files, c.retries);
        EXPECT_EQ(h.tier, c.tier) << c.note;
        EXPECT_EQ(h.note, QString::fromUtf8(c.note));
        EXPECT_EQ(h.ioErrors, c.ioErrors) << c.note;
        EXPECT_EQ(h.readerDropped, c.dropped) << c.note;
    }
    // Counts files, not retries: attempts of 2 and 3 go beyond the first, 1 does not, so the
    // answer is 2.
    EXPECT_EQ(ReadHealth::assess({line(2, ""), line(3, ""), line(1, "")}, 3).filesWithRetries, 2);
}

TEST(RunRecordTest, StoredTextIsSortedCompactWithEscapedSlashes)
{
    const auto bytes = record().encode();
    ASSERT_TRUE(bytes);
    const std::string text = bytes->toStdString();
    EXPECT_NE(text.find(R"("name":"T7\/Shuttle")"), std::string::npos);
    // This literal needs its own delimiter x, because the text contains a closing bracket followed
    // by a quote, which would end a plain raw string too early.
    EXPECT_NE(text.find(R"x("osVersion":"Debian GNU\/Linux 12 (bookworm) (kernel 6.1.0)")x"), std::string::npos);
    EXPECT_EQ(text.find("T7/Shuttle"), std::string::npos);
    EXPECT_NE(text.find(R"("started":"2026-03-14T09:26:53Z")"), std::string::npos);
    EXPECT_NE(text.find(R"("fullFlushUnsupported":true)"), std::string::npos);
    // The sample row was given a hash, and that is what brings the algorithm and version keys
    // along.
    EXPECT_NE(text.find(R"("hashAlgorithm":"xxh64","hashVersion":1)"), std::string::npos);
    // The unescaped text reads back into the same sorted compact form.
    const auto doc = nlohmann::json::parse(text);
    // nlohmann::json keeps object keys sorted and dumps without spaces or escaped slashes.
    // Escaping each slash afterwards must give the stored bytes again, so any change in key order,
    // spacing or number format shows here.
    QByteArray resorted = QByteArray::fromStdString(doc.dump());
    resorted.replace("/", "\\/");
    EXPECT_EQ(resorted, *bytes);

    QStringList keys;
    for (auto it = doc.begin(); it != doc.end(); ++it)
        keys << QString::fromStdString(it.key());
    // The full list of top-level keys. A new field in the record has to be added here at its
    // sorted place.
    EXPECT_EQ(keys, (QStringList{"appBuild", "appVersion", "avgMBs", "cameraMedia", "cameraModel", "cardKind", "causes",
                                 "destinations", "durationSec", "ended", "fileCount", "files", "flagged", "jobID",
                                 "macModel", "osVersion", "peakMBs", "readBenchMBs", "readBenchSustained", "readHealth",
                                 "skipped", "sourceDevice", "sourceIdentity", "sourceName", "sourceWord", "started",
                                 "totalBytes", "totalRetries", "verified"}));

    const auto back = RunRecord::decode(*bytes);
    ASSERT_TRUE(back);
    // Compares the text of both, which works despite the lost milliseconds because the first
    // encoding had dropped them too.
    EXPECT_EQ(back->encode(), bytes);
}

TEST(RunRecordTest, OptionalAndRequiredKeys)
{
    const nlohmann::json good = nlohmann::json::parse(record().encode()->toStdString());
    // Each change is applied to a fresh copy of a good document, so a failed decode can only come
    // from that one edit.
    struct Change {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        bool decodes;
    } changes[] = {
        {"no readHealth", [](nlohmann::json& d) { d.erase("readHealth"); }, true},
        {"null sourceWord", [](nlohmann::json& d) { d["sourceWord"] = nullptr; }, true},
        {"unknown key", [](nlohmann::json& d) { d["mood"] = "calm"; }, true},
        {"plain slashes", [](nlohmann::json& d) { d["sourceName"] = "a/b"; }, true},
        {"no avgMBs", [](nlohmann::json& d) { d.erase("avgMBs"); }, false},
        {"null cameraModel", [](nlohmann::json& d) { d["cameraModel"] = nullptr; }, false},
        {"file without status", [](nlohmann::json& d) { d["files"][0].erase("status"); }, false},
        {"destination isFull as text", [](nlohmann::json& d) { d["destinations"][0]["isFull"] = "no"; }, false},
        {"bad source device", [](nlohmann::json& d) { d["sourceDevice"] = "sdc1"; }, false},
    };
    for (const Change& c : changes) {
        nlohmann::json doc = good;
        c.change(doc);
        EXPECT_EQ(RunRecord::decode(QByteArray::fromStdString(doc.dump())).has_value(), c.decodes) << c.what;
    }

    RunRecord r = record();
    // readBenchSustained is still true in the record, but its key is left out once there is no
    // speed to go with it.
    r.readBenchMBs.reset();
    EXPECT_FALSE(r.encode()->contains("readBenchSustained"));
    // JSON has no number for infinity, so encoding gives nothing at all, not a record with a null
    // in it.
    r.avgMBs = INFINITY;
    EXPECT_FALSE(r.encode());

    const DestRecord plain = DestRecord::make(QStringLiteral("X"), QStringLiteral("generic"), QString(), 0, 0, 0, 0, 3, false, false);
    EXPECT_FALSE(plain.fullFlushUnsupported);
    // Empty text and zeros are still written; only the unset flush flag is left out.
    EXPECT_EQ(plain.toJson().dump(), R"({"filesystem":"","freeBytes":0,"isFull":false,"kind":"generic","name":"X","total":3,"totalBytes":0,"verified":0,"writeSpeedMBs":0})");
    // An empty hash leaves both the algorithm and the version unset, and a file without an
    // original name has no "original" key.
    const FileRecord unhashed = FileRecord::make(QStringLiteral("—"), std::nullopt, 0, QStringLiteral("video"), QStringLiteral("—"),
                                                 QStringLiteral("flagged"), 1, QStringLiteral("Stopped"), QString());
    EXPECT_FALSE(unhashed.hashAlgorithm);
    EXPECT_FALSE(unhashed.hashVersion);
    EXPECT_FALSE(unhashed.toJson().contains("original"));
}
