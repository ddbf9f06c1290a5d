/*
 * Checks the Screening helpers one by one, then runs small shell scripts as probe programs to see
 * how each way a run can end shows in its answer. ScreeningGate is set through static calls and
 * its state outlasts a test, so a test that holds the gate has to free it again. Each ProbeRun
 * test writes its scripts into a temporary folder of its own.
 */
#include "ClipTestPrint.h"
#include "clipcheck/Screening.h"
#include "clipcheck/ScreeningSchedule.h"

#include "StandInPrograms.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

using namespace tolvane;

TEST(Screening, StampKeyReplacesEveryKeyAndKeepsAbsent)
{
    // No list stays no list, and an empty list stays an empty one: stamping must not blur the two.
    EXPECT_EQ(Screening::stampKey(std::nullopt, QStringLiteral("k")), std::nullopt);
    EXPECT_EQ(Screening::stampKey(std::vector<ScreeningFinding>{}, QStringLiteral("k"))->size(), 0u);
    std::vector<ScreeningFinding> list{{QStringLiteral("a"), QStringLiteral("n"), true, std::nullopt, QStringLiteral("old")},
                                       {QStringLiteral("b"), QStringLiteral("n"), false, std::nullopt, std::nullopt}};
    const auto stamped = Screening::stampKey(list, QStringLiteral("new"));
    ASSERT_EQ(stamped->size(), 2u);
    EXPECT_EQ((*stamped)[0].key, QStringLiteral("new"));
    EXPECT_EQ((*stamped)[1].key, QStringLiteral("new"));
    EXPECT_EQ((*stamped)[1].name, QStringLiteral("b"));
}

TEST(Screening, ClockTextTable)
{
    // Fractions are cut, not rounded (75.9 gives 01:15), and minutes run on past the hour: 3725 =
    // 62 * 60 + 5. NaN and infinity have no whole number to convert to, so they give 00:00.
    const std::pair<double, const char*> cases[] = {
        {59.999, "00:59"}, {60, "01:00"}, {75.9, "01:15"}, {3725, "62:05"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(Screening::clockText(seconds), QString::fromLatin1(text)) << seconds;
}

TEST(Screening, WaitWhileHeldAnswersAtOnceWhenFreeAndFalseOnStop)
{
    ScreeningGate::setHeld(false);
    EXPECT_TRUE(Screening::waitWhileHeld({}));
    std::stop_source stopped;
    stopped.request_stop();
    // The gate is free here, yet a stop already requested still turns the answer to false.
    EXPECT_FALSE(Screening::waitWhileHeld(stopped.get_token()));

    // Held before the thread starts: set afterwards, it could overwrite the release and leave the
    // wait without an end.
    ScreeningGate::setHeld(true);
    std::stop_source source;
    std::thread releaser([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ScreeningGate::setHeld(false);
    });
    EXPECT_TRUE(Screening::waitWhileHeld(source.get_token()));
    releaser.join();
}

namespace {
ReportFile line(const char* original, const char* savedAs, std::optional<QString> landed)
{
    ReportFile f;
    f.original = QString::fromUtf8(original);
    f.savedAs = QString::fromUtf8(savedAs);
    f.landedName = f.savedAs;
    f.landedURL = landed;
    return f;
}
} // namespace

TEST(Screening, LastClipPerFolderTakesTheLastFileInFinderOrder)
{
    // Clip10 is listed first but counts as later than Clip9, because numbers compare by value. B
    // and C share a saved name and still give a clip each; D has no landed URL, so five lines give
    // three clips.
    const auto clips = Screening::lastClipPerFolder({
        line("A/Clip10.mov", "Clip10.mov", QStringLiteral("/d/A/Clip10.mov")),
        line("A/Clip9.mov", "Clip9.mov", QStringLiteral("/d/A/Clip9.mov")),
        line("B/X.mov", "Same.mov", QStringLiteral("/d/B/Same.mov")),
        line("C/Y.mov", "Same.mov", QStringLiteral("/d/C/Same.mov")),
        line("D/Z.mov", "Z.mov", std::nullopt),
    });
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].name, QStringLiteral("Clip10.mov"));
    // The literal is split after \x1F because a hex escape takes in every hex digit that follows,
    // and the C of Clip10 is one.
    EXPECT_EQ(clips[0].key, QStringLiteral("A/Clip10.mov\x1F" "Clip10.mov\x1F" "Clip10.mov"));
    EXPECT_EQ(clips[1].path, QStringLiteral("/d/B/Same.mov"));
    EXPECT_EQ(clips[2].path, QStringLiteral("/d/C/Same.mov"));
}

TEST(Screening, InputArgumentsAllowOnlyFilesByAbsolutePath)
{
    const auto args = Screening::inputArguments(QStringLiteral("/cards/-v.mov"));
    EXPECT_EQ(args, (QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"),
                                 QStringLiteral("-format_whitelist"), Screening::containerFormats(),
                                 QStringLiteral("file:/cards/-v.mov")}));
    // A name that looks like a URL is still a relative file path, and has to come out absolute
    // behind the file: prefix.
    const auto relative = Screening::inputArguments(QStringLiteral("http:x.mov"));
    EXPECT_TRUE(relative.last().startsWith(QStringLiteral("file:/"))) << relative.last().toStdString();
}

class ProbeRun : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

TEST_F(ProbeRun, MissingProgramIsNotStartedAndSilentFailureIsEmptyText)
{
    // A program that did not start has no text, while one that ran and printed nothing has an
    // empty text, even with exit code 1.
    const auto missing = Screening::runProbe(dir.path() + QStringLiteral("/nothing"), {}, std::chrono::seconds(5));
    EXPECT_EQ(missing.ending, Screening::ProbeAnswer::Ending::notStarted);
    EXPECT_EQ(missing.text(), std::nullopt);

    const QString failing = cliptest::writeScript(dir.path(), QStringLiteral("fail"), "exit 1\n");
    const auto answer = Screening::runProbe(failing, {}, std::chrono::seconds(5));
    EXPECT_EQ(answer.text(), QString());
}

TEST_F(ProbeRun, AHangingProbeIsKilledAtItsTimeOut)
{
    // Output printed before the time-out is dropped, not handed on as a partial answer.
    const QString hanging = cliptest::writeScript(dir.path(), QStringLiteral("hang"), "echo partial\nsleep 600\n");
    const auto answer = Screening::runProbe(hanging, {}, std::chrono::milliseconds(300));
    EXPECT_EQ(answer.ending, Screening::ProbeAnswer::Ending::timedOut);
    EXPECT_EQ(answer.text(), std::nullopt);
}

TEST_F(ProbeRun, AStopEndsTheProbeAndAnswersNothing)
{
    const QString hanging = cliptest::writeScript(dir.path(), QStringLiteral("hang"), "sleep 600\n");
    std::stop_source source;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        source.request_stop();
    });
    const auto answer = Screening::runProbe(hanging, {}, Screening::probeTimeout, source.get_token());
    stopper.join();
    EXPECT_EQ(answer.ending, Screening::ProbeAnswer::Ending::stopped);
    EXPECT_EQ(answer.text(), std::nullopt);
}
