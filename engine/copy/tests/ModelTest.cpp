/*
 * Pins the rules of the copy engine's plain values: how a finished run becomes a verdict, how a
 * card census adds up and survives JSON, and how temporary, manifest and numbered file names are
 * formed. The inputs are made up in memory, and no test here starts an engine run. The verdict
 * tests begin from one clean result and spoil it a little at a time, so an unexpected verdict
 * points at the change that caused it. The error wording tested near the end also matters to the
 * last test, because whether a failure is tried again is decided from its text.
 */
#include "copy/CopyJob.h"
#include "copy/ErrnoWords.h"
#include "copy/JobResult.h"
#include "copy/JobRun.h"
#include "copy/ManifestNames.h"
#include "copy/NextFreeFileURL.h"
#include "copy/SourceCensus.h"

#include <gtest/gtest.h>

#include <QSet>

#include <cerrno>
#include <limits>

using namespace tolvane;

namespace {

// Each call makes a result with an id of its own, even for the same file and drive; the key test
// relies on that to tell two results for one pair apart.
EngineFileResult verifiedResult(QUuid file, QUuid dest)
{
    return EngineFileResult::make(file, dest, FileStatus::verified, QStringLiteral("0123456789abcdef"), {}, {}, 1,
                                  NameProof::verified, QStringLiteral("A.MOV"), false);
}

// The baseline for the verdict table: one file, one drive, and counts of 1 and 1 that agree with
// the single verified result. A row that adds a drive or drops the files breaks that agreement on
// purpose.
JobResult cleanResult()
{
    const QUuid f = QUuid::createUuid(), d = QUuid::createUuid();
    JobResult r;
    r.destinations.push_back(EngineDestinationResult::make(d, 1, 1, false, false));
    r.files.push_back(verifiedResult(f, d));
    return r;
}

} // namespace

TEST(JobResultTest, VerdictRules)
{
    struct Case {
        const char* name;
        std::function<void(JobResult&)> change;
        // These columns run camera, then unknownFormat, while verdict() takes unknownFormat first.
        // Rows are filled by position, so swapping two of the flags still compiles and quietly
        // tests something else.
        bool camera, unknownFormat, wontPlay;
        RunVerdict expected;
        // The takes the rewrap refused that alone hold the card.
        qint64 refusedHolding = 0;
    };
    // Many rows spoil more than one thing, so the table also fixes which verdict wins. A change to
    // the order of checks in verdict() shows up here as a changed winner.
    const std::vector<Case> cases{
        {"clean camera card", [](JobResult&) {}, true, false, false, RunVerdict::safeToFormat},
        {"clean folder", [](JobResult&) {}, false, false, false, RunVerdict::verifiedCopy},
        {"unknown format", [](JobResult&) {}, true, true, false, RunVerdict::formatNotRecognized},
        {"clip won't play", [](JobResult&) {}, true, false, true, RunVerdict::clipWontPlay},
        {"unstable but clean", [](JobResult& r) { r.sourceUnstable = true; }, true, false, false,
         RunVerdict::cardMayBeFailing},
        {"unstable and flagged",
         [](JobResult& r) {
             // Instability alone gives cardMayBeFailing in the row above; one flagged copy on top
             // turns it into cardFailingIncomplete. The drive's verified count stays at 1, so the
             // file's own status is enough to do it.
             r.sourceUnstable = true;
             r.files[0].status = FileStatus::flagged;
         },
         true, false, false, RunVerdict::cardFailingIncomplete},
        {"full drive",
         [](JobResult& r) {
             // With 0 copies verified the run is also short, yet the full drive is the verdict,
             // since it names the cause.
             r.destinations[0].isFull = true;
             r.destinations[0].verified = 0;
         },
         true, false, false, RunVerdict::driveFull},
        {"no files", [](JobResult& r) { r.files.clear(); }, true, false, false, RunVerdict::didNotVerify},
        {"no destinations", [](JobResult& r) { r.destinations.clear(); }, true, false, false, RunVerdict::didNotVerify},
        {"withheld clearance", [](JobResult& r) { r.clearanceWithheld.push_back("A001"); }, true, false, false,
         RunVerdict::didNotVerify, 1},
        {"two takes withheld from a folder", [](JobResult& r) { r.clearanceWithheld = {"A001", "A002"}; }, false, false,
         false, RunVerdict::didNotVerify, 2},
        {"withheld and a copy flagged",
         [](JobResult& r) {
             // The withheld take is still listed, but refusedHolding stays at its default 0: the
             // flagged copy holds the card too, so the take is no longer the only thing in the
             // way.
             r.clearanceWithheld.push_back("A001");
             r.files[0].status = FileStatus::flagged;
             r.destinations[0].verified = 0;
         },
         true, false, false, RunVerdict::didNotVerify},
        {"withheld and a folder unread",
         [](JobResult& r) {
             // An unread folder likewise brings the count of refused takes to 0, although each
             // copy that was planned did verify.
             r.clearanceWithheld.push_back("A001");
             r.unreadableSource.push_back("DCIM/101GOPRO");
         },
         true, false, false, RunVerdict::didNotVerify},
        {"withheld from an unstable card",
         [](JobResult& r) {
             // No copy is flagged here. The withheld take by itself makes an unstable card count
             // as incomplete, and the instability in turn takes the refused count to 0.
             r.clearanceWithheld.push_back("A001");
             r.sourceUnstable = true;
         },
         true, false, false, RunVerdict::cardFailingIncomplete},
        {"unreadable source", [](JobResult& r) { r.unreadableSource.push_back("A.MOV"); }, true, false, false,
         RunVerdict::didNotVerify},
        // A seated lane that was given none of a non-empty card is not a delivery.
        {"destination with nothing planned",
         [](JobResult& r) { r.destinations.push_back(EngineDestinationResult::make(QUuid::createUuid(), 0, 0, false, false)); },
         true, false, false, RunVerdict::didNotVerify},
        // Copies read back only through a drive's software: every copy on that
        // device may be wrong, so the card is never cleared on their word.
        {"camera card read back through a driver", [](JobResult& r) { r.destinations[0].readBackThroughDriver = true; },
         true, false, false, RunVerdict::verifiedCopy},
        {"one drive of two read back through its driver",
         [](JobResult& r) {
             // The second drive gets its own verified result for the same file, so nothing is
             // short and the driver read-back is the only difference. One such drive is enough to
             // lower safeToFormat to verifiedCopy.
             const QUuid other = QUuid::createUuid();
             r.destinations.push_back(EngineDestinationResult::make(other, 1, 1, false, false, true));
             r.files.push_back(verifiedResult(r.files[0].fileID, other));
         },
         true, false, false, RunVerdict::verifiedCopy},
        {"folder read back through a driver", [](JobResult& r) { r.destinations[0].readBackThroughDriver = true; },
         false, false, false, RunVerdict::verifiedCopy},
        {"unknown format read back through a driver",
         [](JobResult& r) { r.destinations[0].readBackThroughDriver = true; }, true, true, false,
         RunVerdict::formatNotRecognized},
        {"clip won't play read back through a driver",
         [](JobResult& r) { r.destinations[0].readBackThroughDriver = true; }, true, false, true,
         RunVerdict::clipWontPlay},
        {"unstable read back through a driver",
         [](JobResult& r) {
             // The warning about the card outranks the driver read-back, which would otherwise
             // give verifiedCopy and hide the instability.
             r.sourceUnstable = true;
             r.destinations[0].readBackThroughDriver = true;
         },
         true, false, false, RunVerdict::cardMayBeFailing},
        {"flagged read back through a driver",
         [](JobResult& r) {
             // A driver read-back lowers a clean verdict but does not soften a bad one: with a
             // flagged copy the run still did not verify.
             r.files[0].status = FileStatus::flagged;
             r.destinations[0].readBackThroughDriver = true;
         },
         true, false, false, RunVerdict::didNotVerify},
    };
    for (const Case& c : cases) {
        // A fresh result for each row, so one row's damage cannot carry over into the next.
        JobResult r = cleanResult();
        c.change(r);
        EXPECT_EQ(r.verdict(c.unknownFormat, c.camera, c.wontPlay), c.expected) << c.name;
        EXPECT_EQ(r.refusedTakesHolding(), c.refusedHolding) << c.name;
    }
    JobResult r = cleanResult();
    EXPECT_FALSE(r.checkedThroughDriver());
    // The added drive has no file results at all, which shows that the answer comes from the
    // destinations and that one among several is enough.
    r.destinations.push_back(EngineDestinationResult::make(QUuid::createUuid(), 1, 1, false, false, true));
    EXPECT_TRUE(r.checkedThroughDriver());
}

TEST(JobResultTest, DerivedListsAndKeys)
{
    JobResult r = cleanResult();
    const QUuid f = r.files[0].fileID, d = r.files[0].destinationID;
    // Same file and drive as the first result, hence the same key, but a different id.
    auto later = verifiedResult(f, d);
    later.alreadyPresent = true;
    later.nameProof = NameProof::altered;
    r.files.push_back(later);
    // When two results share a key, the one later in files stands.
    EXPECT_EQ(r.resultsByKey().at(EngineFileResult::key(f, d)).id, later.id);
    // Both ids are upper-cased because QUuid::toString gives lower-case hex; a key built without
    // that would miss in the map.
    EXPECT_EQ(EngineFileResult::key(f, d), f.toString(QUuid::WithoutBraces).toUpper() + "|"
                                               + d.toString(QUuid::WithoutBraces).toUpper());
    // These lists walk files itself, not the map by key: the first result still counts as newly
    // verified although the later one has replaced it under their shared key.
    EXPECT_EQ(r.newlyVerified().size(), 1u);
    EXPECT_EQ(r.verifiedAlreadyPresent().size(), 1u);
    EXPECT_EQ(r.verifiedRenamed().size(), 1u);
    EXPECT_FALSE(r.allNamesProven());
    // A result without files proves no names. A bare "all of them are proven" test would be true
    // for an empty list, so the empty case needs its own answer.
    EXPECT_FALSE(JobResult{}.allNamesProven());
    EXPECT_TRUE(cleanResult().allNamesProven());
    EXPECT_NE(EngineFileResult::make(f, d, FileStatus::verified, {}, {}, {}, 0, NameProof::unchecked, {}, false).id,
              EngineFileResult::make(f, d, FileStatus::verified, {}, {}, {}, 0, NameProof::unchecked, {}, false).id);
}

TEST(NameProofTest, RawValues)
{
    for (NameProof p : {NameProof::verified, NameProof::altered, NameProof::unchecked})
        EXPECT_EQ(NameProofs::fromRaw(NameProofs::raw(p)), p);
    // Unknown text gives nullopt instead of falling back to one of the proofs.
    EXPECT_EQ(NameProofs::fromRaw("Verified"), std::nullopt);
}

TEST(CopyJobTest, FamilySplitsListDeliveredAndMissing)
{
    // The last value is the family key. It equals the key of the first two exclusions below, and
    // that is what ties them to this clip.
    PlannedFile a{QUuid::createUuid(), "CLIP/A001.MOV", "A001.MOV", 10, "/c/A001.MOV", {}, FileRole::video, "clip/a001"};
    CopyJob job({a}, {}, false);
    SourceCensus census;
    // 1 planned file and 3 excluded ones make the 4 seen, so the census reconciles.
    census.filesSeen = 4;
    census.excluded = {{"CLIP/A001.XML", "not wanted", 3, "clip/a001"},
                       {"CLIP/A001.BIM", SourceCensus::systemFileReason(), 1, "clip/a001"},
                       {"OTHER/X.BIN", "not wanted", 3, "other/x"}};
    job.census = census;
    EXPECT_TRUE(job.censusReconciles());
    const auto splits = job.familySplits();
    // Only clip/a001 is split. OTHER/X.BIN was left out too, but nothing of its family was
    // delivered, so there is no half-delivered clip to report.
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0].key, "clip/a001");
    EXPECT_EQ(splits[0].delivered, std::vector<QString>{"CLIP/A001.MOV"});
    // The .BIM file belongs to the same family but was excluded as a system file, and that does
    // not count as missing.
    EXPECT_EQ(splits[0].missing, std::vector<QString>{"CLIP/A001.XML"});

    CopyJob other = job.replacingFiles({});
    EXPECT_TRUE(other.files.empty());
    EXPECT_EQ(other.census, job.census);
}

// A planned file's paths are walked in the drives' id order whatever order
// they were added in, as the std::map they stand in for walked them: the
// papers and the engine's events list a file's drives in that order.
TEST(CopyJobTest, OutputsKeepTheDrivesIdOrderOfAMap)
{
    const QUuid a(QStringLiteral("{00000000-0000-4000-8000-000000000001}"));
    const QUuid b(QStringLiteral("{00000000-0000-4000-8000-000000000002}"));
    // The leading ffffffff sorts last only if ids are compared as unsigned numbers, as QUuid does.
    const QUuid c(QStringLiteral("{ffffffff-0000-4000-8000-000000000003}"));
    const std::vector<std::vector<QUuid>> orders{{a, b}, {b, a}, {a, b, c}, {c, b, a}, {b, c, a}, {c, a, b}};
    for (const auto& order : orders) {
        OutputPaths paths;
        std::map<QUuid, QString> expected;
        for (const QUuid& id : order) {
            paths[id] = id.toString() + QStringLiteral("/A.MOV");
            expected[id] = id.toString() + QStringLiteral("/A.MOV");
        }
        SCOPED_TRACE(order.size());
        EXPECT_TRUE(paths == expected);
        EXPECT_EQ((std::map<QUuid, QString>(paths)), expected);
        // A path already there is kept by emplace, as a map's is.
        EXPECT_FALSE(paths.emplace(order.front(), QStringLiteral("other")).second);
        EXPECT_EQ(paths.at(order.front()), expected.at(order.front()));
        // erase returns how many entries went, as a map's does: 1 the first time, then 0 for a
        // drive that is already gone.
        EXPECT_EQ(paths.erase(order.back()), 1u);
        EXPECT_EQ(paths.erase(order.back()), 0u);
        expected.erase(order.back());
        EXPECT_TRUE(paths == expected);
        EXPECT_FALSE(paths.contains(order.back()));
        EXPECT_THROW((void)paths.at(order.back()), std::out_of_range);
        // Building from a map must give an equal value, here checked with the 1 or 2 drives left
        // after the erase.
        EXPECT_EQ(OutputPaths(expected), paths);
    }
    // Given as a list, the first of two paths for one drive stands.
    const OutputPaths listed{{b, QStringLiteral("/b")}, {a, QStringLiteral("/a")}, {b, QStringLiteral("/b2")}};
    // The list names b twice: "/b" stays and "/b2" is dropped, and a comes before b although it
    // was listed second.
    EXPECT_TRUE(listed == (std::map<QUuid, QString>{{a, QStringLiteral("/a")}, {b, QStringLiteral("/b")}}));
}

TEST(SourceCensusTest, RoundTripAndStrictDecoding)
{
    SourceCensus c;
    c.filesSeen = 3;
    // This is 2^53 + 1. Read through a double it would come back as 9007199254740992 and the
    // comparison below would fail.
    c.bytesSeen = 9007199254740993; // beyond a double's exact range
    // The size is 2^32 + 1, which would shrink to 1 in a 32-bit integer; the accented letter
    // checks that names survive the JSON text.
    c.excluded = {{"a/é.mov", "reason", 4294967297, "a/é"}};
    c.unreadable = {"bad.mov"};
    c.rewrapFailed = {"A001"};
    auto back = SourceCensus::fromJson(c.toJson());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, c);

    // Decoding fills in no defaults. In turn: rewrapFailed is absent, a count has a fraction, an
    // exclusion lacks its groupKey, and the text is not JSON.
    EXPECT_FALSE(SourceCensus::fromJson(R"({"filesSeen":1,"bytesSeen":1,"excluded":[],"unreadable":[]})").has_value());
    EXPECT_FALSE(SourceCensus::fromJson(R"({"filesSeen":1.5,"bytesSeen":1,"excluded":[],"unreadable":[],"rewrapFailed":[]})").has_value());
    EXPECT_FALSE(SourceCensus::fromJson(R"({"filesSeen":1,"bytesSeen":1,"excluded":[{"rel":"a","reason":"b","sizeBytes":1}],"unreadable":[],"rewrapFailed":[]})").has_value());
    EXPECT_FALSE(SourceCensus::fromJson("not json").has_value());
    EXPECT_EQ(c.reportableExclusions().size(), 1u);
}

// A count above 2^63 - 1 fits no 64-bit integer: the record is damaged, it
// never reads as a wrapped (negative) count.
TEST(SourceCensusTest, CountsBeyondSixtyFourBitsAreDamage)
{
    // Cast to a signed 64-bit integer, 2^64 - 1 would become -1 and 2^63 the lowest negative
    // value. The third row puts the bad number inside an exclusion, so nested sizes need the same
    // check.
    for (const char* text :
         {R"({"filesSeen":18446744073709551615,"bytesSeen":1,"excluded":[],"unreadable":[],"rewrapFailed":[]})",
          R"({"filesSeen":1,"bytesSeen":9223372036854775808,"excluded":[],"unreadable":[],"rewrapFailed":[]})",
          R"({"filesSeen":1,"bytesSeen":1,"excluded":[{"rel":"a","reason":"b","sizeBytes":18446744073709551615,"groupKey":"a"}],"unreadable":[],"rewrapFailed":[]})"})
        EXPECT_FALSE(SourceCensus::fromJson(text).has_value()) << text;
    // 2^63 - 1 is the largest count that fits and must still be read, so the limit cannot be off
    // by one.
    const auto largest = SourceCensus::fromJson(
        R"({"filesSeen":9223372036854775807,"bytesSeen":0,"excluded":[],"unreadable":[],"rewrapFailed":[]})");
    ASSERT_TRUE(largest.has_value());
    EXPECT_EQ(largest->filesSeen, std::numeric_limits<qint64>::max());
}

TEST(TempLawTest, OnlyTheSuffixMakesATemporary)
{
    EXPECT_TRUE(TempLaw::isTemp("A001.MOV.tolv"));
    EXPECT_FALSE(TempLaw::isTemp("A001.tolv.MOV"));
    // The dot is part of the suffix: neither the bare word nor a name that merely ends in those
    // letters counts.
    EXPECT_FALSE(TempLaw::isTemp("tolv"));
    EXPECT_FALSE(TempLaw::isTemp("A001tolv"));
    // The suffix goes after the whole name, so the real extension stays in place and cutting the
    // suffix off gives back the final path.
    EXPECT_EQ(TempLaw::tempPath("/v/A.MOV"), "/v/A.MOV.tolv");
}

TEST(ManifestNameTest, Shapes)
{
    for (const char* yes : {"Tolvane Manifest.txt", "Tolvane Manifest 2.txt", "Tolvane Manifest 123.txt"})
        EXPECT_TRUE(ManifestWriter::isManifestName(QString::fromUtf8(yes))) << yes;
    // The number here is an Arabic-Indic digit three, so any Unicode decimal digit has to match,
    // not just 0 to 9.
    EXPECT_TRUE(ManifestWriter::isManifestName(QString::fromUtf8("Tolvane Manifest ٣.txt")));
    // Near misses: a space with no number, a letter for the number, two spaces, wrong case in the
    // name or the extension, a trailing space, and the empty name.
    for (const char* no : {"Tolvane Manifest .txt", "Tolvane Manifest x.txt", "Tolvane Manifest  2.txt",
                           "tolvane manifest.txt", "Tolvane Manifest 2.TXT", "Tolvane Manifest.txt ", ""})
        EXPECT_FALSE(ManifestWriter::isManifestName(QString::fromUtf8(no))) << no;
}

TEST(NextFreeFileTest, NumbersThenTimestamp)
{
    QSet<QString> taken;
    // Captures taken by reference, so names added further down are seen by later calls.
    const auto exists = [&](const QString& p) { return taken.contains(p); };
    // A free name comes back unchanged; numbering starts at 2, since the unnumbered file counts as
    // the first.
    EXPECT_EQ(nextFreeFileURL("/v/A001.MOV", exists), "/v/A001.MOV");
    taken << "/v/A001.MOV";
    EXPECT_EQ(nextFreeFileURL("/v/A001.MOV", exists), "/v/A001 2.MOV");
    taken << "/v/A001 2.MOV";
    EXPECT_EQ(nextFreeFileURL("/v/A001.MOV", exists), "/v/A001 3.MOV");
    taken << "/v/README";
    EXPECT_EQ(nextFreeFileURL("/v/README", exists), "/v/README 2");
    // Only the last extension is split off, so the number lands before .found-empty and after
    // .MOV.
    EXPECT_EQ(nextFreeFileURL("/v/A.MOV.found-empty", [](const QString& p) { return p == "/v/A.MOV.found-empty"; }),
              "/v/A.MOV 2.found-empty");
    // With each candidate reported as taken, counting has to stop somewhere: the stamped name is
    // returned even though exists() would say it is taken as well.
    const QString stamped = nextFreeFileURL("/v/B.MOV", [](const QString&) { return true; });
    EXPECT_TRUE(stamped.startsWith("/v/B ")) << stamped.toStdString();
    EXPECT_TRUE(stamped.endsWith(".MOV"));
    // "/v/B " is 5 characters and ".MOV" is 4, so taking 9 off the length leaves just the stamp.
    // toLongLong gives 0 for text that is not a number, which fails the comparison too.
    EXPECT_GT(stamped.mid(5, stamped.size() - 9).toLongLong(), 1600000000);
}

TEST(ErrnoWordsTest, Table)
{
    EXPECT_EQ(errnoWords(ENOSPC), "Disk full");
    EXPECT_EQ(errnoWords(EACCES), "Permission denied");
    EXPECT_EQ(errnoWords(EPERM), "Permission denied");
    EXPECT_EQ(errnoWords(EIO), "I/O error — drive may be failing or cable loose");
    EXPECT_EQ(errnoWords(ENAMETOOLONG), "File name too long for the destination");
    EXPECT_EQ(errnoWords(ETIMEDOUT), "The drive stopped responding — check the cable");
    // Quota has words of its own here, whereas CopyWords::flushFailureWords turns the same error
    // into "Disk full".
    EXPECT_EQ(errnoWords(EDQUOT), "Storage quota exceeded on the destination");
    EXPECT_EQ(errnoWords(ENOMEDIUM), "Drive disconnected");
    // Codes without an entry keep their number in the message, and 0 is worded as a problem like
    // the others, not as success.
    EXPECT_EQ(errnoWords(0), "The drive reported a problem (code 0) — try again or check the cable");
    EXPECT_EQ(errnoWords(35), "The drive reported a problem (code 35) — try again or check the cable");
}

TEST(PermanentFailureTest, WhichReasonsAreNotRetried)
{
    EXPECT_TRUE(JobRun::isPermanentFailure("Disk full"));
    EXPECT_TRUE(JobRun::isPermanentFailure("Destination drive disconnected — this path is no longer that drive"));
    // This reason and the next open with the same words; only the "Permission denied" ending makes
    // the failure permanent, so rewording either half can change what is retried.
    EXPECT_TRUE(JobRun::isPermanentFailure("Couldn't create the destination folder — Permission denied"));
    EXPECT_FALSE(JobRun::isPermanentFailure("Couldn't create the destination folder — the drive refused it"));
    EXPECT_FALSE(JobRun::isPermanentFailure("Write failed"));
    // An empty reason says nothing about the cause, so it does not stop a retry.
    EXPECT_FALSE(JobRun::isPermanentFailure(""));
    EXPECT_FALSE(JobRun::isPermanentFailure(errnoWords(EIO)));
}
