/*
 * Checks how the outcome of a run becomes a RunVerdict, and what is then made of that verdict:
 * headlines, badges, yes-or-no questions and stored JSON. The ranking is tried over every
 * combination of its flags, first on RunVerdicts::decide and then through JobResult::verdict,
 * which must agree with it. The last test covers which file results are kept when a run is
 * stopped.
 */
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "papers/RunVerdictWords.h"
#include "records/RunVerdicts.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The loops below run over this list, so a verdict left out of it goes untested there.
const RunVerdict all[] = {RunVerdict::safeToFormat, RunVerdict::cardMayBeFailing,      RunVerdict::formatNotRecognized,
                          RunVerdict::clipWontPlay, RunVerdict::driveFull,             RunVerdict::didNotVerify,
                          RunVerdict::cardFailingIncomplete, RunVerdict::verifiedCopy};

} // namespace

TEST(RunVerdictsTest, DecideRanksTheReasons)
{
    // Six flags give 64 combinations, one bit each. For example 17 = 1 + 16 is verified camera
    // media, so safeToFormat; adding 32 for a clip that won't play gives clipWontPlay; adding 2
    // for an unstable source gives cardMayBeFailing whatever the rest says.
    for (int bits = 0; bits < 64; ++bits) {
        const bool allVerified = bits & 1, unstable = bits & 2, unknown = bits & 4, full = bits & 8, camera = bits & 16,
                   wontPlay = bits & 32;
        const RunVerdict v = RunVerdicts::decide(allVerified, unstable, unknown, full, camera, wontPlay);
        if (unstable)
            EXPECT_EQ(v, allVerified ? RunVerdict::cardMayBeFailing : RunVerdict::cardFailingIncomplete) << bits;
        else if (!allVerified)
            EXPECT_EQ(v, full ? RunVerdict::driveFull : RunVerdict::didNotVerify) << bits;
        else if (!camera)
            EXPECT_EQ(v, RunVerdict::verifiedCopy) << bits;
        else if (unknown)
            EXPECT_EQ(v, RunVerdict::formatNotRecognized) << bits;
        else
            EXPECT_EQ(v, wontPlay ? RunVerdict::clipWontPlay : RunVerdict::safeToFormat) << bits;
        // The verdict alone must still tell whether everything verified, which is why an unstable
        // card has two verdicts: cardMayBeFailing for a complete copy and cardFailingIncomplete
        // for one that is not.
        EXPECT_EQ(RunVerdicts::allVerified(v), allVerified) << bits;
    }
}

TEST(RunVerdictsTest, TheCopyEnginesResultAppliesTheSameRule)
{
    const QUuid file = QUuid::createUuid(), dest = QUuid::createUuid();
    for (int bits = 0; bits < 32; ++bits) {
        // The bits are numbered differently from the test above, so a failing number means another
        // combination here.
        const bool clean = bits & 1, unstable = bits & 2, full = bits & 4, camera = bits & 8, unknown = bits & 16;
        JobResult r;
        r.sourceUnstable = unstable;
        // One file on one drive: 1 of 1 or 0 of 1 verified. The row below has to agree with this
        // count.
        r.destinations = {EngineDestinationResult::make(dest, clean ? 1 : 0, 1, full, false)};
        r.files = {EngineFileResult::plain(file, dest, clean ? FileStatus::verified : FileStatus::flagged, QString(), 1)};
        for (bool wontPlay : {false, true})
            EXPECT_EQ(r.verdict(unknown, camera, wontPlay),
                      RunVerdicts::decide(r.isClean(), unstable, unknown, r.anyDestinationFull(), camera, wontPlay))
                << bits;
    }
}

TEST(RunVerdictsTest, WordsBadgesAndQuestions)
{
    // The number matters only for safeToFormat: 0 and 1 say no more than verified, and formatting
    // is first mentioned at 2.
    EXPECT_EQ(RunVerdictWords::headline(RunVerdict::safeToFormat, 1), QStringLiteral("CARD VERIFIED"));
    EXPECT_EQ(RunVerdictWords::deckWord(RunVerdict::safeToFormat, 0), QStringLiteral("CARD VERIFIED"));
    EXPECT_EQ(RunVerdictWords::headline(RunVerdict::safeToFormat, 2), QStringLiteral("CARD SAFE TO FORMAT"));

    EXPECT_EQ(RunVerdicts::deckBadge(RunVerdict::safeToFormat, 1),
              (RunVerdicts::DeckBadge{QStringLiteral("CARD"), QStringLiteral("VERIFIED"), std::nullopt}));
    EXPECT_EQ(RunVerdicts::deckBadge(RunVerdict::safeToFormat, 2)->under, QStringLiteral("SAFE TO FORMAT"));
    // A verified copy makes no promise about formatting, so even 3 leaves the line under the badge
    // empty.
    EXPECT_EQ(RunVerdicts::deckBadge(RunVerdict::verifiedCopy, 3),
              (RunVerdicts::DeckBadge{QStringLiteral("COPY"), QStringLiteral("VERIFIED"), std::nullopt}));
    EXPECT_FALSE(RunVerdicts::deckBadge(RunVerdict::driveFull, 2));

    for (RunVerdict v : all) {
        EXPECT_EQ(RunVerdicts::isClear(v), v == RunVerdict::safeToFormat || v == RunVerdict::verifiedCopy);
        EXPECT_EQ(RunVerdicts::isSafeToFormat(v), v == RunVerdict::safeToFormat);
    }

    CopyJob job;
    job.doubleCheck = true;
    JobResult stable;
    JobResult shaky;
    shaky.sourceUnstable = true;
    // Three things must hold together: the job asked for the double check, the source stayed
    // stable, and the verdict is one where everything verified. A clip that won't play was still
    // copied correctly, so it passes; each case below breaks one condition.
    EXPECT_TRUE(RunVerdicts::doubleCheckHeld(RunVerdict::clipWontPlay, job, stable));
    EXPECT_FALSE(RunVerdicts::doubleCheckHeld(RunVerdict::didNotVerify, job, stable));
    EXPECT_FALSE(RunVerdicts::doubleCheckHeld(RunVerdict::safeToFormat, job, shaky));
    job.doubleCheck = false;
    EXPECT_FALSE(RunVerdicts::doubleCheckHeld(RunVerdict::safeToFormat, job, stable));

    EXPECT_EQ(SourceNoun::placeUpper(true), QStringLiteral("ON THE CARD"));
    EXPECT_EQ(SourceNoun::originalColumn(false), QStringLiteral("ORIGINAL (at the source)"));
    EXPECT_EQ(SourceNoun::keepWord(false), QStringLiteral("KEEP THE ORIGINALS"));
}

TEST(RunVerdictsTest, JsonOfOneKey)
{
    for (RunVerdict v : all) {
        const nlohmann::json j = RunVerdicts::toJson(v);
        // A verdict is written as an object with its name as the only key and an empty object as
        // the value.
        EXPECT_EQ(j.dump(), "{\"" + RunVerdicts::name(v).toStdString() + "\":{}}");
        EXPECT_EQ(RunVerdicts::fromJson(j), v);
    }
    const struct {
        const char* json;
        std::optional<RunVerdict> verdict;
    } reads[] = {
        {R"({})", std::nullopt},
        {R"({"safeToFormat":{},"driveFull":{}})", std::nullopt},
        {R"({"safe":{}})", std::nullopt},
        {R"({"driveFull":{},"note":"x"})", RunVerdict::driveFull},
        {R"({"clipWontPlay":{"why":1}})", RunVerdict::clipWontPlay},
        {R"({"clipWontPlay":true})", std::nullopt},
        {R"("safeToFormat")", std::nullopt},
    };
    for (const auto& r : reads) {
        const auto v = RunVerdicts::fromJson(nlohmann::json::parse(r.json));
        // fromJson() gives a value or an error; the error is dropped here so that both sides
        // compare as optionals.
        EXPECT_EQ(v ? std::optional(*v) : std::nullopt, r.verdict) << r.json;
    }
    EXPECT_EQ(RunVerdicts::fromJson(nlohmann::json::object()).error().message,
              QStringLiteral("Invalid number of keys found, expected one."));
}

TEST(RunVerdictsTest, AStopsOwnLeftoversAreNotResults)
{
    const QUuid f = QUuid::createUuid(), d = QUuid::createUuid();
    const struct {
        FileStatus status;
        const char* reason;
        bool kept;
    } cases[] = {
        {FileStatus::verified, "", true},          {FileStatus::flagged, "Stopped", false},
        {FileStatus::flagged, "stopped", true},    {FileStatus::flagged, "Stopped early", true},
        {FileStatus::flagged, "Disk full", true},  {FileStatus::skipped, "", false},
        {FileStatus::didntFit, "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoppedRun::keepsResult(EngineFileResult::plain(f, d, c.status, QString::fromUtf8(c.reason), 1)), c.kept)
            << c.reason;
    EXPECT_EQ(StoppedRun::verdictWord, QStringLiteral("STOPPED"));
}
