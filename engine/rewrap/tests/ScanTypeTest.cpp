/*
 * Tests how a clip is told to be progressive, interlaced or progressive frames carried in fields
 * (psf). The first tests check the pure steps on fixed text and numbers: reading the idet summary,
 * weighing its counts and choosing where the analysis starts. The others encode short takes with
 * ffmpeg and run the whole detection through real probes, which count the analyses, so that
 * needless ones are noticed too.
 */
#include "../../clipcheck/tests/LocaleSwitch.h"
#include "MovieFixtures.h"
#include "rewrap/ScanType.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::rewraptest;
namespace D = tolvane::ScanTypeDetection;

namespace {

QString idetLines(const char* single, const char* multi)
{
    return QStringLiteral("[Parsed_idet_0 @ 0x55] Single frame detection: %1 Undetermined:     0\n"
                          "[Parsed_idet_0 @ 0x55] Multi frame detection: %2 Undetermined:     0\n")
        .arg(QString::fromLatin1(single), QString::fromLatin1(multi));
}

TEST(ScanTypeDetection, OnlyTheMultiFrameSummaryIsReadAndTheLargestLineWins)
{
    // The two summaries disagree on purpose: reading the single-frame line would give 50, 0 and 0.
    EXPECT_EQ(D::readIdet(idetLines("TFF:    50 BFF:     0 Progressive:     0",
                                    "TFF:     3 BFF:     4 Progressive:    41")),
              (D::IdetCounts{3, 4, 41}));
    // The lines add up to 6, 6 and 5 frames. The first two tie, and the earlier one is kept.
    const QString twoEqual = QStringLiteral("Multi frame detection: TFF: 1 BFF: 2 Progressive: 3\n"
                                            "Multi frame detection: TFF: 3 BFF: 2 Progressive: 1\n"
                                            "Multi frame detection: TFF: 0 BFF: 0 Progressive: 5\n");
    EXPECT_EQ(D::readIdet(twoEqual), (D::IdetCounts{1, 2, 3}));
    // A count that is no number or too large for its type becomes 0, while the rest of the line is
    // still read.
    EXPECT_EQ(D::readIdet(QStringLiteral("Multi frame detection: TFF: x BFF: 99999999999999999999 Progressive: 12")),
              (D::IdetCounts{0, 0, 12}));
    EXPECT_EQ(D::readIdet(QStringLiteral("nothing here")), (D::IdetCounts{}));
}

TEST(ScanTypeDetection, DecidesPsfOnlyWhenProgressiveFramesClearlyDominate)
{
    struct Case {
        D::IdetCounts counts;
        ScanType expected;
    };
    // With ten interlaced frames, 30 progressive ones are enough and 29 are not, a ratio of three
    // to one. The ratio alone does not decide: 9 against 3 stays interlaced. No frames at all also
    // means interlaced.
    for (const auto& c : {Case{{0, 3, 9}, ScanType::interlaced}, Case{{5, 5, 30}, ScanType::psf},
                          Case{{5, 5, 29}, ScanType::interlaced}, Case{{0, 0, 10}, ScanType::psf},
                          Case{{0, 0, 0}, ScanType::interlaced}})
        EXPECT_EQ(D::decide(c.counts), c.expected) << c.counts.tff << "/" << c.counts.bff << "/" << c.counts.progressive;
}

TEST(ScanTypeDetection, AnalysisStartsAtFortyPercentCappedAtFiveMinutesWithAPoint)
{
    // German writes a decimal comma, which ffmpeg would not take as a time. The locale stays
    // switched while this object lives.
    cliptest::GermanLocale german;
    ASSERT_TRUE(german.active());
    EXPECT_EQ(D::analysisStart(100), QStringLiteral("40.0"));
    EXPECT_EQ(D::analysisStart(50), QStringLiteral("20.0"));
    // 40 percent of 7200 s would be 2880 s, so the cap of 300 applies. Negative and NaN durations
    // start at 0, and 1.3 s gives 0.52, written as 0.5.
    EXPECT_EQ(D::analysisStart(7200), QStringLiteral("300.0"));
    EXPECT_EQ(D::analysisStart(-4), QStringLiteral("0.0"));
    EXPECT_EQ(D::analysisStart(std::nan("")), QStringLiteral("0.0"));
    EXPECT_EQ(D::analysisStart(1.3), QStringLiteral("0.5"));
    // Standing before -i, -ss makes ffmpeg seek in the input instead of decoding up to that point.
    // At most 600 frames are analysed and the output is thrown away.
    EXPECT_EQ(D::idetArguments(D::analysisStart(100), {QStringLiteral("-i"), QStringLiteral("file:/a.mts")}),
              (QStringList{"-hide_banner", "-nostats", "-ss", "40.0", "-i", "file:/a.mts", "-vf", "idet", "-frames:v",
                           "600", "-an", "-f", "null", "-"}));
}

// Probes through the real programs, counting the ffmpeg analyses.
struct RealProbes {
    int analyses = 0;
    // One of the returned functions holds this object's address to count, so the object must
    // outlive the probes.
    D::Probes probes()
    {
        D::Probes p;
        p.probeStream = [](const QString& path, const QString& key) -> std::optional<QString> {
            return probe(path, QStringLiteral("stream=") + key);
        };
        p.duration = [](const QString& path) -> std::optional<double> {
            bool ok = false;
            // The empty selection leaves out the stream filter, as the duration is asked of the
            // container. Failed probes give an empty string, which does not convert and so becomes
            // nullopt.
            const double d = probe(path, QStringLiteral("format=duration"), QString()).toDouble(&ok);
            return ok ? std::optional<double>(d) : std::nullopt;
        };
        p.inputArguments = [](const QString& path) {
            return QStringList{QStringLiteral("-protocol_whitelist"), QStringLiteral("file"), QStringLiteral("-i"),
                               QStringLiteral("file:") + QFileInfo(path).absoluteFilePath()};
        };
        // ffmpeg prints the idet summary to standard error, so that is the stream handed back.
        p.ffmpegStandardError = [this](const QStringList& arguments) {
            ++analyses;
            ProcessRequest r;
            r.program = ffmpegProgram();
            r.arguments = arguments;
            r.timeout = std::chrono::seconds(60);
            const auto result = ProcessRunner::run(r);
            return result ? QString::fromUtf8(result->standardError) : QString();
        };
        return p;
    }
};

class ScanTypeDetect : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir_.isValid());
    }
    // A 2 s take of 320x240; `filters` shape the picture, `x264` its flags.
    QString take(const char* name, const QString& source, const QStringList& coding)
    {
        const QString p = dir_.filePath(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_TRUE(ffmpeg(lavfiVideo(source) << QStringLiteral("-c:v") << QStringLiteral("libx264")
                                              << QStringLiteral("-preset") << QStringLiteral("ultrafast") << coding
                                              << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << p));
        return p;
    }
    QTemporaryDir dir_;
};

TEST_F(ScanTypeDetect, TellsInterlacedTakesFromProgressiveOnesInFields)
{
    const QStringList interlacedTop{QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"),
                                    QStringLiteral("-x264-params"), QStringLiteral("tff=1")};
    const QStringList interlacedBottom{QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"),
                                       QStringLiteral("-x264-params"), QStringLiteral("bff=1")};
    // tinterlace weaves two frames of the 50 fps source into one, so the two fields show different
    // moments. The psf take is coded with the same interlaced flags, but both its fields come from
    // one frame.
    const QString fifty = QStringLiteral("testsrc2=s=320x240:r=50:d=2,gblur=sigma=3,");
    const QString tt = take("tt.mov", fifty + QStringLiteral("tinterlace=mode=interleave_top"), interlacedTop);
    const QString bb = take("bb.mov", fifty + QStringLiteral("tinterlace=mode=interleave_bottom"), interlacedBottom);
    const QString psf = take("psf.mov", QStringLiteral("testsrc2=s=320x240:r=25:d=2,gblur=sigma=3"), interlacedTop);
    // The detection is worth testing only if the files really carry these field orders.
    ASSERT_EQ(probe(tt, QStringLiteral("stream=field_order")), QStringLiteral("tt"));
    ASSERT_EQ(probe(bb, QStringLiteral("stream=field_order")), QStringLiteral("bb"));

    RealProbes real;
    const D::Probes p = real.probes();
    auto clip = [](QStringList parts) {
        LogicalClip c;
        c.parts = std::move(parts);
        return c;
    };
    EXPECT_EQ(D::detect(clip({tt}), p), ScanType::interlaced);
    EXPECT_EQ(D::detect(clip({bb}), p), ScanType::interlaced);
    EXPECT_EQ(D::detect(clip({psf}), p), ScanType::psf);
    // One analysis for each of the three clips.
    EXPECT_EQ(real.analyses, 3);
}

TEST_F(ScanTypeDetect, AProgressiveTakeIsNeverAnalysed)
{
    // Coded without the interlaced flags, so the stream's own label settles the answer and ffmpeg
    // need not run. A clip without parts gives the same answer.
    const QString plain = take("plain.mov", QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"), {});
    RealProbes real;
    LogicalClip c;
    c.parts = {plain};
    EXPECT_EQ(D::detect(c, real.probes()), ScanType::progressive);
    EXPECT_EQ(D::detect(LogicalClip{}, real.probes()), ScanType::progressive);
    EXPECT_EQ(real.analyses, 0);
}

TEST_F(ScanTypeDetect, TheLargestPartIsAnalysedTheEarlierOneOnTies)
{
    const QString a = dir_.filePath(QStringLiteral("a")), b = dir_.filePath(QStringLiteral("b")),
                  c = dir_.filePath(QStringLiteral("c"));
    ASSERT_TRUE(writeAll(a, QByteArray(10, 'x')));
    ASSERT_TRUE(writeAll(b, QByteArray(20, 'x')));
    ASSERT_TRUE(writeAll(c, QByteArray(20, 'x')));
    // The parts b and c tie at 20 bytes and the earlier index wins. A missing file loses to one of
    // 10 bytes, and an empty list gives -1.
    EXPECT_EQ(D::analysedPart({a, b, c}), 1);
    EXPECT_EQ(D::analysedPart({dir_.filePath(QStringLiteral("missing")), a}), 1);
    EXPECT_EQ(D::analysedPart({}), -1);
}

} // namespace
