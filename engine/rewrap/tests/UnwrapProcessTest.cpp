/*
 * Exercises UnwrapEngine with small shell commands and sample text, so neither ffmpeg nor camera
 * files are needed. The stop state and the list of running children are shared by the whole
 * process, which is why each process test holds a ClearStop. The input tests check how the parts
 * of a clip become ffmpeg arguments, by a plain path, a joined path or a list file. The rest check
 * the readers of program output and the judgement of a finished timeline.
 */
#include "rewrap/UnwrapEngine.h"

#include "../../clipcheck/tests/LocaleSwitch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tolvane;

namespace {

// Resets on the way in and on the way out, so a test that ends early on a failed assertion does
// not leave the engine stopped for the next one.
struct ClearStop {
    ClearStop() { UnwrapEngine::resetStop(); }
    ~ClearStop() { UnwrapEngine::resetStop(); }
};

LogicalClip take(const QStringList& parts, SpanFormat format)
{
    LogicalClip clip;
    clip.name = QStringLiteral("take");
    clip.parts = parts;
    clip.format = format;
    return clip;
}

} // namespace

TEST(UnwrapProcesses, AStoppedEngineStartsNothingUntilReset)
{
    ClearStop clear;
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("ran"));
    // With sh -c, the argument after the script becomes $0, so the path needs no quoting inside
    // the script text. The touched file is the proof that a child really ran.
    const QStringList touch{QStringLiteral("-c"), QStringLiteral("touch \"$0\"; echo out; echo err >&2"), mark};
    UnwrapEngine::stopAll();
    EXPECT_TRUE(UnwrapEngine::isStopped());
    // A stopped engine answers with status -1 and its own message, and the missing mark shows that
    // it did not start the shell at all.
    EXPECT_EQ(UnwrapEngine::runTool(QStringLiteral("/bin/sh"), touch),
              (UnwrapEngine::ToolResult{-1, {}, QStringLiteral("stopped by user")}));
    EXPECT_EQ(UnwrapEngine::runFFmpeg(QStringLiteral("/bin/sh"), touch, {}).status, -1);
    EXPECT_FALSE(QFile::exists(mark));

    UnwrapEngine::resetStop();
    EXPECT_FALSE(UnwrapEngine::isStopped());
    const auto ran = UnwrapEngine::runTool(QStringLiteral("/bin/sh"), touch);
    // The two output streams come back separately and with their line ends kept.
    EXPECT_EQ(ran, (UnwrapEngine::ToolResult{0, QStringLiteral("out\n"), QStringLiteral("err\n")}));
    EXPECT_TRUE(QFile::exists(mark));
}

TEST(UnwrapProcesses, StopAllEndsARunningChild)
{
    ClearStop clear;
    // runFFmpeg returns only when its child has ended, so it runs on another thread while this one
    // calls stopAll. The exec makes the shell become the sleep, so the signal goes to the sleeping
    // process itself and no grandchild is left holding the pipe open.
    auto running = std::async(std::launch::async, [] {
        return UnwrapEngine::runFFmpeg(QStringLiteral("/bin/sh"),
                                       {QStringLiteral("-c"), QStringLiteral("echo partial >&2; exec sleep 30")}, {});
    });
    // Waits up to 200 times 10 ms, two seconds, for the child to be registered. A stop sent
    // earlier could find nothing to signal.
    for (int i = 0; i < 200 && UnwrapEngine::registeredProcesses().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(UnwrapEngine::registeredProcesses().size(), 1u);
    // Registration does not mean that the echo has run, so the child gets a moment to write the
    // text expected below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    UnwrapEngine::stopAll();
    // Ten seconds is well short of the child's 30, so being ready in time means the stop ended it.
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto result = running.get();
    // A child ended by a signal reports the signal's number as its status, and what it wrote
    // before that is kept.
    EXPECT_EQ(result.status, SIGTERM);
    EXPECT_EQ(result.error, QStringLiteral("partial\n"));
    EXPECT_TRUE(UnwrapEngine::registeredProcesses().empty());
}

TEST(UnwrapProcesses, OnlyStartedChildrenAreRegistered)
{
    ClearStop clear;
    // An id of 0 or -1 would make a STOP signal our own process group or
    // every process we may signal.
    EXPECT_FALSE(UnwrapEngine::registerProcess(0));
    EXPECT_FALSE(UnwrapEngine::registerProcess(-1));
    // A program that cannot be started gives -1 and an error text, and leaves no entry in the
    // list.
    const auto missing = UnwrapEngine::runTool(QStringLiteral("/nonexistent/ffprobe"), {});
    EXPECT_EQ(missing.status, -1);
    EXPECT_FALSE(missing.error.isEmpty());
    EXPECT_TRUE(UnwrapEngine::registeredProcesses().empty());
    UnwrapEngine::stopAll(); // nothing listed: nothing signalled, this process lives on
    EXPECT_TRUE(UnwrapEngine::registeredProcesses().empty());
}

TEST(UnwrapProcesses, EveryOutputLineReachesTheHandler)
{
    ClearStop clear;
    QStringList lines;
    // Lines arrive trimmed of spaces and tabs, and the last one is delivered although no newline
    // ends it.
    const auto result = UnwrapEngine::runFFmpeg(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf ' out_time_us=5 \\nb\\n\\tlast'")},
        [&](const QString& line) { lines << line; });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("out_time_us=5"), QStringLiteral("b"), QStringLiteral("last")}));
}

TEST(UnwrapInput, OnePartIsReadAsItself)
{
    const auto input = UnwrapEngine::inputArguments(take({QStringLiteral("/card/DCIM/A 1.MP4")}, SpanFormat::goPro));
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->listFile.isEmpty());
    // The space in the name needs no quoting, since the path is a single argument. The file:
    // prefix names the protocol outright, so a colon in a path is not taken for one.
    EXPECT_EQ(input->arguments.mid(input->arguments.size() - 2),
              (QStringList{QStringLiteral("-i"), QStringLiteral("file:/card/DCIM/A 1.MP4")}));
    EXPECT_EQ(input->arguments.first(2), (QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file")}));
}

TEST(UnwrapInput, AvchdPartsAreJoinedAsOneStream)
{
    const auto input = UnwrapEngine::inputArguments(
        take({QStringLiteral("/c/BDMV/STREAM/00000.MTS"), QStringLiteral("/c/BDMV/STREAM/00001.MTS")}, SpanFormat::avchd));
    ASSERT_TRUE(input);
    EXPECT_TRUE(input->listFile.isEmpty());
    // The concat protocol separates its parts with a bar. It is a protocol of its own, so the
    // whitelist has to name it beside file.
    EXPECT_EQ(input->arguments.last(), QStringLiteral("concat:file:/c/BDMV/STREAM/00000.MTS|file:/c/BDMV/STREAM/00001.MTS"));
    EXPECT_TRUE(input->arguments.contains(QStringLiteral("file,concat")));
}

TEST(UnwrapInput, OtherPartsAreListedWithQuotesEscaped)
{
    QTemporaryDir dir;
    // Sends the list file into the test's own folder. The variable belongs to the whole process,
    // so it is taken back before the first assertion that could leave the test.
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const auto input = UnwrapEngine::inputArguments(
        take({QStringLiteral("/card/it's/GX010042.MP4"), QStringLiteral("/card/it's/GX020042.MP4")}, SpanFormat::goPro));
    qunsetenv("TMPDIR");
    ASSERT_TRUE(input);
    EXPECT_TRUE(QFileInfo(input->listFile).fileName().startsWith(QStringLiteral("tp_unwrap_")));
    EXPECT_EQ(QFileInfo(input->listFile).path(), dir.path());
    QFile list(input->listFile);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(list.readAll()).split(u'\n');
    list.close();
    ASSERT_EQ(lines.size(), 5);
    // Inside single quotes a quote cannot be escaped, so the string is closed, an escaped quote is
    // added and the string is opened again: it's becomes it'\''s.
    EXPECT_EQ(lines[1], QStringLiteral("file 'file:/card/it'\\''s/GX010042.MP4'"));
    EXPECT_EQ(lines[3], QStringLiteral("file 'file:/card/it'\\''s/GX020042.MP4'"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("option format_whitelist mov,")));
    EXPECT_EQ(input->arguments.last(), QStringLiteral("file:") + input->listFile);
    // The list must stay on disk while ffmpeg reads it, so it is removed by this call and not by
    // inputArguments.
    input->cleanUp();
    EXPECT_FALSE(QFile::exists(input->listFile));
}

TEST(UnwrapInput, PartNamesThatCouldNameOtherFilesAreRefused)
{
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    const QString good = QStringLiteral("/card/GX010042.MP4");
    // A line break would end an entry in the list file, and a bar would split a concat path in
    // two. Carriage returns and tabs are refused as well.
    for (const QString& bad : {QStringLiteral("/card/GX020042.MP4\nfile secret.mp4"), QStringLiteral("/card/a|b.MTS"),
                               QStringLiteral("/card/x\rb.MP4"), QStringLiteral("/card/x\tb.MP4")}) {
        // The refusal does not depend on how a format joins its parts: a bar is refused for listed
        // parts too.
        for (const SpanFormat format : {SpanFormat::goPro, SpanFormat::avchd, SpanFormat::canonXF}) {
            const auto input = UnwrapEngine::inputArguments(take({good, bad}, format));
            EXPECT_FALSE(input) << bad.toStdString();
        }
    }
    qunsetenv("TMPDIR");
    EXPECT_TRUE(QDir(dir.path()).isEmpty()); // no list was written
    // Alone, such a file is one argument naming exactly itself.
    EXPECT_TRUE(UnwrapEngine::inputArguments(take({QStringLiteral("/card/a|b.MTS")}, SpanFormat::single)));
}

TEST(UnwrapProbesText, ReadersFollowTheProgramsOutput)
{
    // Blank lines are skipped and the line found is trimmed.
    EXPECT_EQ(UnwrapEngine::firstLine(QStringLiteral("\n  \t\n \ttt \n bb")), QStringLiteral("tt"));
    EXPECT_EQ(UnwrapEngine::parseWholeNumber(QStringLiteral("+42")), 42);
    EXPECT_EQ(UnwrapEngine::parseWholeNumber(QStringLiteral("-3")), -3);
    EXPECT_FALSE(UnwrapEngine::parseWholeNumber(QStringLiteral("4.0")));
    // Twenty digits do not fit in 64 bits, so the answer is no number and not a clipped one.
    EXPECT_FALSE(UnwrapEngine::parseWholeNumber(QStringLiteral("99999999999999999999")));
    // A line with only two fields is dropped, and the commas of the others become colons.
    EXPECT_EQ(UnwrapEngine::hashLines(QStringLiteral("0,v,MD5=aa\n1,a,MD5=bb\nonly,two\n")),
              (QStringList{QStringLiteral("0:v:MD5=aa"), QStringLiteral("1:a:MD5=bb")}));
    EXPECT_EQ(UnwrapEngine::digestLines(QStringLiteral("0,v,MD5=aa\n1,a,MD5=bb\n2,a,MD5=cc")),
              QStringLiteral("1,a,MD5=bb|2,a,MD5=cc"));
    // The row with x has no usable index, spaces around the fields are ignored, and the first
    // match wins over row 4.
    EXPECT_EQ(UnwrapEngine::telemetryIndexIn(QStringLiteral("0,avc1\nx,gpmd\n 3 , gpmd \n4,gpmd")), 3);
    EXPECT_EQ(UnwrapEngine::layoutText({2, 2}), QStringLiteral("2+2ch"));
    EXPECT_EQ(UnwrapEngine::layoutText({}), QStringLiteral("ch"));
    const auto stats = UnwrapEngine::parseStreamStats(
        R"({"streams":[{"codec_type":"video","codec_name":"h264","nb_frames":"50"},
                       {"codec_type":"audio","codec_name":"aac","channels":2,"nb_frames":"x"},
                       {"codec_type":"audio","channels":"1"}],
            "format":{"duration":"2.000000"}})");
    ASSERT_EQ(stats.streams.size(), 3u);
    EXPECT_EQ(stats.streams[0], (UnwrapEngine::StreamStat{QStringLiteral("video"), QStringLiteral("h264"), 50, 0}));
    // A missing codec name reads as "?", a missing frame count as 0, and a channel count is
    // accepted as text as well as a number.
    EXPECT_EQ(stats.streams[2], (UnwrapEngine::StreamStat{QStringLiteral("audio"), QStringLiteral("?"), 0, 1}));
    // The layout is sorted: the file lists two channels before one. Two files with the same tracks
    // in another order therefore compare as equal.
    EXPECT_EQ(UnwrapEngine::audioLayout(stats.streams), (std::vector<qint64>{1, 2}));
    EXPECT_DOUBLE_EQ(stats.duration, 2.0);
    EXPECT_TRUE(UnwrapEngine::parseStreamStats("[1]").streams.empty());
}

TEST(UnwrapProbesText, TheTimelineIsGaplessAndAsLongAsTheParts)
{
    // From dropAt on, k runs one ahead of i, which leaves a hole of one frame. Fifty frames at
    // 0.04 s then span 51 slots, so the test gives 2.04 s as the expected length.
    const auto frames = [](int n, double fd, int dropAt = -1) {
        std::vector<double> t;
        for (int i = 0, k = 0; i < n; ++i, ++k) {
            if (i == dropAt)
                ++k;
            t.push_back(k * fd);
        }
        std::reverse(t.begin(), t.end()); // order does not matter
        return t;
    };
    // German writes a decimal comma, so a number formatted by locale would read 0,044 and fail the
    // comparisons below.
    cliptest::GermanLocale german; // cause texts keep their decimal point
    EXPECT_TRUE(UnwrapEngine::judgeTimeline(frames(50, 0.04), 0.04, 2.0).passed);
    EXPECT_EQ(UnwrapEngine::judgeTimeline(frames(50, 0.04, 20), 0.04, 2.04).cause,
              QStringLiteral("Timeline has 1 gap(s) — frames missing mid-stream"));
    // Fifty frames of 0.04 s make 2.000 s. The difference of 0.044 s is just over one frame and
    // fails.
    EXPECT_EQ(UnwrapEngine::judgeTimeline(frames(50, 0.04), 0.04, 2.044).cause,
              QStringLiteral("Duration differs by 0.044s — source 2.044s vs output 2.000s"));
    // At 120 fps a difference of 1.1 frames is only about 9 ms and passes, so the allowance is not
    // simply one frame.
    EXPECT_TRUE(UnwrapEngine::judgeTimeline(frames(240, 1.0 / 120), 1.0 / 120, 2.0 + 1.1 / 120).passed);
    // One timestamp gives no interval to measure, so it is reported as unreadable.
    EXPECT_EQ(UnwrapEngine::judgeTimeline({1.0}, 0.04, 2).cause, QStringLiteral("Could not read output frame timestamps"));
}
