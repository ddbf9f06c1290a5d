// Waveforms from real media made here by ffmpeg: a sine at -20 dBFS, silence,
// and a clip without sound. The pictures beside them are the printed
// module's and are tested there.

#include "ProofsTestSupport.h"

#include "proofs/Waveform.h"

#include <QTemporaryDir>

using namespace tolvane;
using namespace tolvane::prooftest;

namespace {

class Waveforms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGui();
        if (!have("ffmpeg") || !have("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed for media fixtures";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A short picture-only clip.
    QString silentClip()
    {
        const QString out = path(QStringLiteral("picture-only.mp4"));
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=blue:s=64x36:r=25:d=1"), QStringLiteral("-c:v"),
                            QStringLiteral("mpeg4"), out}));
        return out;
    }

    QString tone(const QString& name, const QString& expression, double seconds)
    {
        const QString out = path(name);
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds),
                            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out}));
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(Waveforms, SineAtMinus20dBFSDrawsItsBarHeight)
{
    const QString take = tone(QStringLiteral("sine.wav"), QStringLiteral("0.1*sin(2*PI*440*t)"), 3);
    const auto strip = Waveform::render(take, Waveform::proofWidth, Waveform::proofHeight);
    ASSERT_TRUE(strip);
    strip->save(samplesFolder() + QStringLiteral("/sine-minus20-waveform.png"));
    EXPECT_EQ(strip->size(), QSize(1424, 72));
    EXPECT_NEAR(Waveform::barHeight(3277, 72), 46.67, 0.01);
    for (int x : {10, 700, 1413})
        EXPECT_NEAR(inkedHeight(*strip, x, 75), 46.7, 1.0) << "column " << x;
    EXPECT_EQ(qRed(strip->pixel(700, 2)), 255); // white above the bar
}

TEST_F(Waveforms, ColumnsFollowTheRealSampleRate)
{
    // Two seconds of tone, then one of silence: the silence fills the last
    // third of the strip, no more and no less.
    const QString take = tone(QStringLiteral("tone-then-silence.wav"),
                              QStringLiteral("if(lt(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)"), 3);
    const auto strip = Waveform::render(take, 300, 72);
    ASSERT_TRUE(strip);
    EXPECT_GT(inkedHeight(*strip, 190, 75), 40);
    EXPECT_LT(inkedHeight(*strip, 205, 75), 1.0);
    EXPECT_LT(inkedHeight(*strip, 299, 75), 1.0);
}

TEST_F(Waveforms, NoWaveformWithoutSound)
{
    const QString silence = tone(QStringLiteral("silence.wav"), QStringLiteral("0"), 1);
    EXPECT_FALSE(Waveform::render(silence, 300, 72));
    EXPECT_FALSE(Waveform::render(silentClip(), 300, 72)); // no sound track
    const QString take = tone(QStringLiteral("short.wav"), QStringLiteral("0.5*sin(2*PI*440*t)"), 0.2);
    EXPECT_FALSE(Waveform::render(take, 8, 72));
    EXPECT_FALSE(Waveform::render(take, 300, 8));
    const auto tiny = Waveform::render(take, 9, 9);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->size(), QSize(9, 9));
}

TEST(WaveformPeaks, FullScaleAndEdgeColumns)
{
    // -32768 counts as full scale; columns past the last sample stay lines.
    Waveform::PeakTable table(4, 1);
    const qint16 samples[] = {-32768, 33};
    table.add(samples, 2);
    table.finish();
    EXPECT_EQ(table.peaks(), (std::vector<qint16>{32767, 33, 0, 0}));
    EXPECT_DOUBLE_EQ(Waveform::barHeight(32767, 72), 70.0);
    EXPECT_DOUBLE_EQ(Waveform::barHeight(33, 72), 0.6);
    EXPECT_DOUBLE_EQ(Waveform::barHeight(0, 72), 0.6);
    EXPECT_EQ(Waveform::samplesPerColumn(3.0, 48000, 1424), 101);
    EXPECT_EQ(Waveform::samplesPerColumn(0.001, 48000, 1424), 1);
}

} // namespace

namespace {

// A decoder that never finishes is killed at its time-out: the papers go on
// without the waveform, and nothing of it runs in our process.
TEST(HungDecoder, WaveformsGiveUpAtTheirTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FFmpegPrograms hanging = mediatest::hangingDecoder(
        dir.path(), R"({"streams":[{"sample_rate":"48000","duration":"3.0"}],"format":{"duration":"3.0"}})");
    const QString clip = dir.filePath(QStringLiteral("A001.MOV"));
    QFile(clip).open(QIODevice::WriteOnly);

    Waveform::Options waveOptions;
    waveOptions.programs = hanging;
    waveOptions.decodeBase = std::chrono::milliseconds(500);
    EXPECT_FALSE(Waveform::render(clip, 300, 72, waveOptions));
}

} // namespace
