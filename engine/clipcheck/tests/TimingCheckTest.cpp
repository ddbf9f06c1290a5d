/*
 * Checks how packet times and a stream header are turned into timing findings. Most tests build
 * both as text and pass them to judgeTiming, so no media file is needed; the last two go through
 * timingCheck with a real ffprobe or a script in its place. Results are compared as lists of note
 * texts, in which an empty list means the clip was timed and nothing was found, while a missing
 * result has a marker of its own.
 */
#include "ClipTestPrint.h"
#include "clipcheck/TimingCheck.h"

#include "ClipFixtures.h"
#include "LocaleSwitch.h"
#include "StandInPrograms.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::Screening;
using cliptest::ClipFixtures;
using cliptest::Fixture;

namespace {

// Packet lines "pts,dts" at 25 fps from `start`, leaving out the frames in
// `dropped`.
QString packets(int count, std::set<int> dropped = {}, double step = 0.04, double start = 0)
{
    // A dropped frame leaves a hole in time, because later frames keep their own times. count is
    // the number before dropping, so packets(320, {100}) gives 319 lines and jumps from 3.96 to
    // 4.04.
    QString text;
    for (int i = 0; i < count; ++i)
        if (!dropped.contains(i))
            text += QString::number(start + i * step, 'f', 6) + QLatin1Char(',')
                + QString::number(start + i * step, 'f', 6) + u'\n';
    return text;
}

// Keeps "could not be timed" apart from "timed, nothing found": without the marker both would
// compare as an empty list.
QStringList notes(const std::optional<std::vector<ScreeningFinding>>& findings)
{
    if (!findings)
        return {QStringLiteral("<not timed>")};
    QStringList out;
    for (const auto& f : *findings)
        out << f.note;
    return out;
}

// r_frame_rate stays at 25/1 whatever avg is, so a header with avg "0/0" still carries one usable
// rate.
QString header(const char* frames, const char* avg = "25/1", const char* duration = "10.000000")
{
    return QStringLiteral("avg_frame_rate=%1\nr_frame_rate=25/1\nnb_frames=%2\nduration=%3\n")
        .arg(QString::fromLatin1(avg), QString::fromLatin1(frames), QString::fromLatin1(duration));
}

} // namespace

TEST(TimingCheck, JudgesPacketTimesTable)
{
    QString vfr;
    // Odd frames come 0.01 s late, so the gaps alternate between 0.05 and 0.03 s. The dts column
    // is left empty.
    for (int i = 0; i < 40; ++i)
        vfr += QString::number(i * 0.04 + (i % 2 ? 0.01 : 0), 'f', 6) + QStringLiteral(",\n");
    // The same 250 times as a clean clip but last first, so the row that uses it passes only if
    // the result doesn't depend on packet order.
    QString reversed;
    for (int i = 249; i >= 0; --i)
        reversed += QString::number(i * 0.04, 'f', 6) + QStringLiteral(",N/A\n");
    struct Case {
        QString header;
        QString packets;
        QStringList expected;
    };
    // A count may differ from the header by 2 (252 against 250) but not by 3. With nb_frames N/A
    // the expected count is 10 s x 25 = 250. The rows with header 999 show that a hole is reported
    // in place of the count difference. A hole's place is that of the last frame before it: with
    // frame 100 gone, frame 99 at 3.96 s gives 00:03.
    const Case cases[] = {
        {header("250"), packets(250), {}},
        {header("253"), packets(250), {QStringLiteral("frames don't add up — header 253, counted 250")}},
        {header("252"), packets(250), {}},
        {header("N/A"), packets(247), {QStringLiteral("frames don't add up — header 250, counted 247")}},
        {header("250", "0/0"), packets(250), {}},
        {header("999"), packets(320, {310, 311}), {QStringLiteral("2 frames missing at 00:12")}},
        {header("999"), packets(320, {100, 200, 201, 300}),
         {QStringLiteral("4 frames missing at 00:03 (+2 more gaps)")}},
        {header("999"), packets(320, {100, 200}), {QStringLiteral("2 frames missing at 00:03 (+1 more gap)")}},
        {header("999"), packets(320, {100}), {QStringLiteral("1 frame missing at 00:03")}},
        // A transport stream's clock starts 1.4 s in; the place is the clip's own.
        {header("999"), packets(320, {140}, 0.04, 1.4), {QStringLiteral("1 frame missing at 00:05")}},
        {header("250"), reversed, {}},
        {header("40", "25/1", "1.6"), vfr, {QStringLiteral("variable frame rate — spacing wanders 20%")}},
        {header("11"), vfr.section(u'\n', 0, 10) + u'\n', {}}, // 10 gaps: too few to judge the spacing
        {header("250"), packets(2), {}},
        {header("250"), QStringLiteral("N/A,N/A\nx,y\n"), {}},
        {QString(), packets(250), {QStringLiteral("<not timed>")}},
    };
    int row = 0;
    for (const auto& c : cases) {
        // An empty header text in the table stands for no header at all, which is the case that
        // yields no result.
        const std::optional<QString> h = c.header.isEmpty() ? std::nullopt : std::optional(c.header);
        EXPECT_EQ(notes(judgeTiming(QStringLiteral("A.mov"), std::nullopt, h, c.packets)), c.expected) << "row " << row;
        ++row;
    }
}

// A hole in the times is a remark, whereas a frame count that disagrees with the header is a
// fault.
TEST(TimingCheck, FindingsCarryNameSourceAndFaultFlag)
{
    const auto findings = judgeTiming(QStringLiteral("A.mov"), QStringLiteral("file:///card/A.mov"), header("999"),
                                      packets(320, {100}));
    // The lines below index into the result, so the test has to stop here if there is no finding.
    ASSERT_TRUE(findings && findings->size() == 1);
    EXPECT_FALSE((*findings)[0].isFault);
    EXPECT_EQ((*findings)[0].sourceURL, QStringLiteral("file:///card/A.mov"));
    EXPECT_EQ((*findings)[0].key, std::nullopt);
    const auto count = judgeTiming(QStringLiteral("A.mov"), std::nullopt, header("253"), packets(250));
    EXPECT_TRUE((*count)[0].isFault);
}

// Packet times and rates are read the same under a decimal-comma locale.
TEST(TimingCheck, ReadsTimesTheSameUnderAGermanLocale)
{
    cliptest::GermanLocale german;
    // Without the locale the test would pass without having tried a decimal comma, so it is
    // skipped instead.
    if (!german.active())
        GTEST_SKIP() << "no de_DE locale could be made here";
    EXPECT_EQ(notes(judgeTiming(QStringLiteral("A.mov"), std::nullopt, header("999"), packets(320, {100}))),
              QStringList{QStringLiteral("1 frame missing at 00:03")});
}

TEST(TimingCheck, RealClipsTable)
{
    const auto ffprobe = ProcessRunner::findOnPath(QStringLiteral("ffprobe"));
    if (!ClipFixtures::haveFFmpeg() || !ffprobe)
        GTEST_SKIP() << "ffmpeg is not installed";
    const ProbeTool probe(*ffprobe, probeTimeout);
    // The sound-only clip expects no result rather than an empty list of findings.
    const std::pair<Fixture, QStringList> cases[] = {
        {Fixture::cleanMov, {}},
        {Fixture::cleanMxf, {}},
        {Fixture::cleanMts, {}},
        {Fixture::frameHoleMov, {QStringLiteral("3 frames missing at 00:00")}},
        {Fixture::vfrMkv, {QStringLiteral("variable frame rate — spacing wanders 20%")}},
        {Fixture::shortWav, {QStringLiteral("<not timed>")}},
    };
    for (const auto& [fixture, expected] : cases) {
        const QString path = ClipFixtures::path(fixture);
        EXPECT_EQ(notes(timingCheck(QStringLiteral("clip"), path, probe, std::nullopt)), expected) << path.toStdString();
    }
}

TEST(TimingCheck, AHangingProbeBecomesAFinding)
{
    QTemporaryDir dir;
    // The script ignores its arguments and sleeps far beyond the one second limit given below, so
    // A.mov need not exist. The limit also appears in the note, as "1 s".
    const QString hanging = cliptest::writeScript(dir.path(), QStringLiteral("ffprobe"), "sleep 600\n");
    const auto findings = timingCheck(QStringLiteral("A.mov"), dir.path() + QStringLiteral("/A.mov"),
                                      ProbeTool(hanging, std::chrono::milliseconds(1000)), std::nullopt);
    EXPECT_EQ(notes(findings), QStringList{QStringLiteral("won't open — reading it did not end in 1 s")});
}
