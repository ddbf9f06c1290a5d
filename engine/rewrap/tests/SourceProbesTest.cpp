/*
 * Checks the probes that read timecode, recording date, timescale, colour, audio and telemetry
 * facts about a camera clip, and the ffmpeg progress parser. Most cases put a FakeProbe in place
 * of ffprobe: the probe asks for a set of entries, the fake returns canned text, and the test
 * compares what was made of it. The MDPM cases build marker blocks with mdpmBytes and scan them in
 * memory or through a temporary file. One test near the end makes small clips with real ffmpeg and
 * runs the same probes on them, skipping itself when the tools are absent.
 */
#include "rewrap/SourceProbes.h"

#include "foundation/ProcessRunner.h"
#include "foundation/UserDefaults.h"
#include "foundation/FFmpegTools.h"
#include "rewrap/UnwrapEngine.h"

#include "ClipMaking.h"
#include "../../clipcheck/tests/LocaleSwitch.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace tolvane;
using namespace tolvane::SourceProbes;

namespace {

// ffprobe's answers by what was asked ("-show_entries" value), and every
// question asked, in order.
struct FakeProbe {
    // The key must match the probe's "-show_entries" value letter for letter. A question with no
    // entry here gets empty output with the same status, which is a run that found nothing and not
    // a failed one.
    std::map<QString, QString> outputs;
    int status = 0;
    QStringList asked;
    ProbeTool tool()
    {
        // The lambda holds this, so the FakeProbe must outlive the tool, and later changes to
        // outputs or status show up in a tool already handed out.
        return [this](const QStringList& options, const QString&) {
            // The value is the option after the flag. Without the flag indexOf gives -1 and the
            // first option would be taken as the question.
            const QString entries = options.value(options.indexOf(QStringLiteral("-show_entries")) + 1);
            // Noted before the lookup, so questions without a canned answer are listed as well.
            asked << entries;
            ToolAnswer answer;
            answer.started = true;
            answer.status = status;
            const auto found = outputs.find(entries);
            if (found != outputs.end())
                answer.output = found->second;
            return answer;
        };
    }
};

const QString rate = QStringLiteral("stream=r_frame_rate");
const QString frameTc = QStringLiteral("frame_tags=timecode");
const QString formatTc = QStringLiteral("format_tags=timecode");

QByteArray tag(quint8 id, quint8 a, quint8 b, quint8 c, quint8 d)
{
    // The explicit length 5 keeps zero data bytes, which would end a plain C string. The bytes are
    // copied before the temporary array dies at the end of the statement.
    return QByteArray{reinterpret_cast<const char*>(std::array<quint8, 5>{id, a, b, c, d}.data()), 5};
}

// Filler, a marker with its tags, more filler: the shape of an SEI unit
// inside the first megabytes of an AVCHD stream file.
QByteArray mdpmBytes(const QList<QByteArray>& blocks)
{
    // 0x55 is no letter of "MDPM" and neither 00 nor 03, so the filler can form no marker and no
    // escape sequence.
    QByteArray bytes(100, char(0x55));
    for (const QByteArray& tags : blocks) {
        bytes += "MDPM";
        // The count is of tags, not bytes: two tags are 10 bytes and give 2.
        bytes += char(tags.size() / 5);
        bytes += tags;
        bytes += QByteArray(20, char(0x55));
    }
    // This tail leaves plenty of bytes after the last marker. The ten-byte row in
    // MdpmTimecodeTable has no such tail and yields nothing.
    bytes += QByteArray(64, char(0x55));
    return bytes;
}

QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // EXPECT and not ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

TEST(SourceProbes, TimecodeKeepsDropFrameOnlyAtDropFrameRates)
{
    struct Case {
        const char* rate;
        const char* firstFrame;
        const char* expected;
    };
    // The ';' survives at 30000/1001 and 60000/1001 and becomes ':' at 25/1 and 24000/1001. The
    // last row also shows that ffprobe's trailing newline is trimmed.
    for (const Case& c : {Case{"30000/1001", "01:00:00;00", "01:00:00;00"}, Case{"25/1", "01:00:00;00", "01:00:00:00"},
                          Case{"24000/1001", "01:00:00;00", "01:00:00:00"},
                          Case{"60000/1001", "01:00:00;00\n", "01:00:00;00"}}) {
        FakeProbe probe;
        probe.outputs = {{rate, QString::fromLatin1(c.rate)}, {frameTc, QString::fromLatin1(c.firstFrame)}};
        EXPECT_EQ(timecode(probe.tool(), QStringLiteral("/nowhere/clip.mts")), QString::fromLatin1(c.expected)) << c.rate;
    }
    FakeProbe probe;
    EXPECT_FALSE(timecode(probe.tool(), std::nullopt));
    EXPECT_TRUE(probe.asked.isEmpty()); // no file, no run
}

TEST(SourceProbes, TimecodeOrderFirstFrameThenMdpmThenContainer)
{
    QTemporaryDir dir;
    // The data bytes are binary-coded decimal with frames first and hours last: 13 12 11 10 reads
    // as 10:11:12:13.
    const QString withMdpm = writeTemp(dir, QStringLiteral("00001.MTS"), mdpmBytes({tag(0x13, 0x13, 0x12, 0x11, 0x10)}));
    // Plain filler without a marker, so the MDPM step finds nothing and the search moves on to the
    // container.
    const QString without = writeTemp(dir, QStringLiteral("00002.MTS"), QByteArray(200, char(0x55)));

    // An all-zero first frame does not settle the matter: MDPM and then the container are tried
    // before it.
    FakeProbe zeroFirst;
    zeroFirst.outputs = {{rate, QStringLiteral("25/1")}, {frameTc, QStringLiteral("00:00:00:00")},
                         {formatTc, QStringLiteral("02:00:00:00")}};
    EXPECT_EQ(timecode(zeroFirst.tool(), withMdpm), QStringLiteral("10:11:12:13"));
    // Has to come before the next call, which does ask the container and adds to the same list.
    EXPECT_FALSE(zeroFirst.asked.contains(formatTc)); // MDPM answered first
    EXPECT_EQ(timecode(zeroFirst.tool(), without), QStringLiteral("02:00:00:00"));

    // With no MDPM and no container answer, the zero timecode set aside earlier is returned after
    // all.
    FakeProbe onlyZero;
    onlyZero.outputs = {{rate, QStringLiteral("25/1")}, {frameTc, QStringLiteral("00:00:00:00")}};
    EXPECT_EQ(timecode(onlyZero.tool(), without), QStringLiteral("00:00:00:00"));

    // Ten characters are no timecode: the container is asked.
    FakeProbe shortText;
    shortText.outputs = {{rate, QStringLiteral("25/1")}, {frameTc, QStringLiteral("1:00:00:00")},
                         {formatTc, QStringLiteral("\n  03:00:00;05  \n04:00:00:00")}};
    // The first non-blank line is taken and trimmed, the second is ignored, and the ';' turns into
    // ':' because the rate is 25/1.
    EXPECT_EQ(timecode(shortText.tool(), without), QStringLiteral("03:00:00:05"));

    FakeProbe nothing;
    EXPECT_FALSE(timecode(nothing.tool(), without));
}

TEST(SourceProbes, MdpmTimecodeTable)
{
    struct Case {
        QByteArray bytes;
        bool drop;
        std::optional<QString> expected;
    };
    const QByteArray hours24 = tag(0x13, 0x00, 0x00, 0x00, 0x24);
    // In the first two rows 0x52 is 12 frames with bit 0x40 set, and that bit is not counted. The
    // separator follows the drop argument and not the bit: the same bytes give ";12" with true and
    // ":12" with false.
    const std::vector<Case> cases{
        {mdpmBytes({tag(0x13, 0x52, 0x00, 0x00, 0x01)}), true, QStringLiteral("01:00:00;12")},
        {mdpmBytes({tag(0x13, 0x52, 0x00, 0x00, 0x01)}), false, QStringLiteral("01:00:00:12")},
        // Hours 24 are refused and the next marker is read.
        {mdpmBytes({hours24, tag(0x13, 0x01, 0x02, 0x03, 0x04)}), false, QStringLiteral("04:03:02:01")},
        {mdpmBytes({hours24}), false, std::nullopt},
        // A nibble above 9 spoils the block.
        {mdpmBytes({tag(0x13, 0x0A, 0x00, 0x00, 0x01)}), false, std::nullopt},
        // Only the first 0x13 tag of a block counts; other tags are passed over.
        {mdpmBytes({tag(0x18, 0, 0x20, 0x24, 0x05) + tag(0x13, 0x05, 0x59, 0x59, 0x23) + tag(0x13, 0, 0, 0, 0x01)}),
         false, QStringLiteral("23:59:59:05")},
        {QByteArray(200, char(0x55)), false, std::nullopt},
        {QByteArray("MDPM") + char(1) + tag(0x13, 0, 0, 0, 1), false, std::nullopt}, // under 65 bytes
    };
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(mdpmTimecodeIn(cases[i].bytes, cases[i].drop), cases[i].expected) << i;
}

TEST(SourceProbes, MdpmPayloadDropsEmulationPreventionBytes)
{
    // 00 00 03 01 is 00 00 01 in the payload: the timecode's data bytes
    // come out as 00 00 01 07 only when the 03 is dropped.
    QByteArray bytes(100, char(0x55));
    bytes += "MDPM";
    // One tag, although its data takes five raw bytes below: the count holds for the payload once
    // the 03 is out.
    bytes += char(1);
    bytes += char(0x13);
    bytes += QByteArray::fromHex("0000030107");
    bytes += QByteArray(64, char(0x55));
    // Frames 00, seconds 00, minutes 01, hours 07. With the 03 left in, the four data bytes would
    // be 00 00 03 01 and read as 01:03:00:00.
    EXPECT_EQ(mdpmTimecodeIn(bytes, false), QStringLiteral("07:01:00:00"));
}

TEST(SourceProbes, MdpmRecordingDateTable)
{
    // Year and month sit in this tag as 20 24 05, and the day comes first in the time tag below,
    // so neither tag alone makes a date. The leading 0x89 leaves no trace in the result.
    const QByteArray date = tag(0x18, 0x89, 0x20, 0x24, 0x05);
    const QByteArray time = tag(0x19, 0x17, 0x13, 0x45, 0x12);
    EXPECT_EQ(mdpmRecordingDateIn(mdpmBytes({date + time})), QStringLiteral("2024-05-17T13:45:12"));
    // Month 13 is ignored: an earlier date in the block stands.
    EXPECT_EQ(mdpmRecordingDateIn(mdpmBytes({date + tag(0x18, 0, 0x20, 0x25, 0x13) + time})),
              QStringLiteral("2024-05-17T13:45:12"));
    // The same bad month with no earlier date to fall back on gives nothing, even though the time
    // is good.
    EXPECT_FALSE(mdpmRecordingDateIn(mdpmBytes({tag(0x18, 0, 0x20, 0x24, 0x13) + time})));
    // A leap second is a time.
    EXPECT_EQ(mdpmRecordingDateIn(mdpmBytes({date + tag(0x19, 0x31, 0x23, 0x59, 0x60)})),
              QStringLiteral("2024-05-31T23:59:60"));
    EXPECT_FALSE(mdpmRecordingDateIn(mdpmBytes({date + tag(0x19, 0x17, 0x24, 0x00, 0x00)})));
    EXPECT_FALSE(mdpmRecordingDateIn(mdpmBytes({date})));
    // Date and time must come from one block.
    EXPECT_FALSE(mdpmRecordingDateIn(mdpmBytes({date, time})));

    QTemporaryDir dir;
    // The tags are swapped here: their order within a block does not matter.
    EXPECT_EQ(mdpmRecordingDate(writeTemp(dir, QStringLiteral("00000.MTS"), mdpmBytes({time + date}))),
              QStringLiteral("2024-05-17T13:45:12"));
    EXPECT_FALSE(mdpmRecordingDate(dir.filePath(QStringLiteral("gone.MTS"))));
}

TEST(SourceProbes, TimescaleColourAudioTables)
{
    // A rate over 1001 gives its numerator, and a whole rate is multiplied by 1000, so 50/1
    // becomes 50000. Other fractions, 0/0 and text without a slash give none.
    for (const auto& [given, expected] : std::vector<std::pair<QString, std::optional<QString>>>{
             {QStringLiteral("24000/1001"), QStringLiteral("24000")},
             {QStringLiteral("50/1"), QStringLiteral("50000")},
             {QStringLiteral("2997/100"), std::nullopt},
             {QStringLiteral("0/0"), std::nullopt},
             {QStringLiteral("25"), std::nullopt}}) {
        FakeProbe probe;
        probe.outputs = {{rate, given}};
        EXPECT_EQ(trackTimescale(probe.tool(), QStringLiteral("/x.mts")), expected) << given.toStdString();
    }

    const QStringList bt709{"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"};
    // The transfer is smpte170m here while the other two values are bt470bg, so the set cannot be
    // built by repeating one name.
    const QStringList pal{"-color_primaries", "bt470bg", "-color_trc", "smpte170m", "-colorspace", "bt470bg"};
    const QStringList ntsc{"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"};
    struct Colour {
        const char* primaries;
        const char* height;
        QStringList expected;
    };
    // An empty, "unknown" or "reserved" value counts as untagged, and the height then picks the
    // set: 480 ntsc, 576 pal, 720 and 1080 bt709. Known primaries give no arguments even though
    // the transfer is unspecified, and neither does an unusable height.
    for (const Colour& c : {Colour{"unknown", "1080", bt709}, Colour{"bt709", "1080", {}}, Colour{"reserved", "576", pal},
                            Colour{"", "480", ntsc}, Colour{"", "720", bt709}, Colour{"", "N/A", {}}, Colour{"", "0", {}}}) {
        FakeProbe probe;
        probe.outputs = {{QStringLiteral("stream=color_primaries"), QString::fromLatin1(c.primaries)},
                         {QStringLiteral("stream=color_transfer"), QStringLiteral("unspecified")},
                         {QStringLiteral("stream=height"), QString::fromLatin1(c.height)}};
        EXPECT_EQ(colourArguments(probe.tool(), QStringLiteral("/x.mts")), c.expected) << c.primaries << c.height;
    }

    // A raw depth of 0 or N/A is no answer. The result is then 24, as the codec name says, and not
    // the 32 of the s32 sample format.
    EXPECT_EQ(audioFactsFrom(QStringLiteral("codec_name=pcm_s24le\nsample_fmt=s32\nbits_per_raw_sample=0\n")),
              (AudioFacts{QStringLiteral("pcm_s24le"), 24}));
    EXPECT_EQ(audioFactsFrom(QStringLiteral("codec_name=pcm_s24le\nsample_fmt=s32\nbits_per_raw_sample=N/A\n")),
              (AudioFacts{QStringLiteral("pcm_s24le"), 24}));
    // A usable raw depth wins over the sample format, and the keys may come in any order.
    EXPECT_EQ(audioFactsFrom(QStringLiteral("bits_per_raw_sample=24\nsample_fmt=s16\ncodec_name=aac\n")),
              (AudioFacts{QStringLiteral("aac"), 24}));
    EXPECT_EQ(audioFactsFrom(QStringLiteral("codec_name=pcm_s16le\nsample_fmt= s16 \n")),
              (AudioFacts{QStringLiteral("pcm_s16le"), 16}));
    // An empty codec name, a format that gives no depth here and a line without '=' leave the
    // default facts.
    EXPECT_EQ(audioFactsFrom(QStringLiteral("codec_name=\nsample_fmt=fltp\nnothing\n")), AudioFacts{});
}

TEST(SourceProbes, GoProTelemetryIndexAndSwitch)
{
    FakeProbe probe;
    const QString entries = QStringLiteral("stream=index,codec_tag_string");
    probe.outputs = {{entries, QStringLiteral("0,avc1\n1,mp4a\n2,tmcd\n3,gpmd\n4,fdsc\n")}};
    EXPECT_EQ(goproTelemetryIndex(probe.tool(), QStringLiteral("/GX010042.MP4")), 3);
    // A line whose index is no number is passed over and the next gpmd line is used, with its
    // spaces trimmed.
    probe.outputs = {{entries, QStringLiteral("x,gpmd\n 5 , gpmd \n")}};
    EXPECT_EQ(goproTelemetryIndex(probe.tool(), QStringLiteral("/GX010042.MP4")), 5);
    probe.outputs = {{entries, QStringLiteral("0,avc1\n1,mp4a\n")}};
    EXPECT_FALSE(goproTelemetryIndex(probe.tool(), QStringLiteral("/GX010042.MP4")));
    probe.outputs = {{entries, QStringLiteral("3,gpmd\n")}};
    // The output still names a gpmd track, but a non-zero exit status makes it count for nothing.
    probe.status = 1;
    EXPECT_FALSE(goproTelemetryIndex(probe.tool(), QStringLiteral("/GX010042.MP4")));
    EXPECT_EQ(goproTelemetryArguments(3), (QStringList{"-map", "0:3", "-copy_unknown", "-tag:d:0", "gpmd"}));

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    EXPECT_FALSE(goproTelemetryEnabled(defaults)); // absent
    defaults.set(goproTelemetryKey, true);
    EXPECT_TRUE(goproTelemetryEnabled(defaults));
    defaults.set(goproTelemetryKey, QStringLiteral("yes")); // not a Boolean
    EXPECT_FALSE(goproTelemetryEnabled(defaults));
    // Pins the key's text: after a rename, a switch saved under this key would read as absent,
    // which means off.
    EXPECT_EQ(goproTelemetryKey, QStringLiteral("unwrap.goproTelemetry"));
}

TEST(SourceProbes, ProgressLines)
{
    std::vector<std::pair<QString, double>> heard;
    const Progress progress = [&](const QString& phase, double f) { heard.emplace_back(phase, f); };
    // 5,000,000 microseconds are half of 10 seconds, and half of the 0.5 share is 0.25. The next
    // line, 99 seconds, is held at the full share of 0.5.
    handleProgressLine(QStringLiteral("out_time_us=5000000"), 10, progress, 0.5);
    handleProgressLine(QStringLiteral("out_time_us=99000000"), 10, progress, 0.5);
    // From here on nothing may be reported: no number, another key, a zero duration, and no
    // callback at all.
    handleProgressLine(QStringLiteral("out_time_us=N/A"), 10, progress, 0.5);
    handleProgressLine(QStringLiteral("out_time_ms=5000000"), 10, progress, 0.5);
    handleProgressLine(QStringLiteral("out_time_us=5000000"), 0, progress, 0.5);
    handleProgressLine(QStringLiteral("out_time_us=5000000"), 10, nullptr, 0.5);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, QStringLiteral("UNWRAPPING TO MOV"));
    EXPECT_DOUBLE_EQ(heard[0].second, 0.25);
    EXPECT_DOUBLE_EQ(heard[1].second, 0.5);
}

TEST(SourceProbes, SonyFolderIsProbedOncePerLaunch)
{
    QTemporaryDir dir;
    int runs = 0;
    // Captured by reference, so a second run of the probe would see the changed value.
    QString codec = QStringLiteral("mpeg2video\n");
    const ProbeTool probe = [&](const QStringList&, const QString&) {
        ++runs;
        return ToolAnswer{true, 0, codec, {}};
    };
    const QString first = dir.filePath(QStringLiteral("C0001.MXF"));
    EXPECT_FALSE(sonyFolderRewraps(first, probe));
    // A fresh probe would now answer h264 and give true. The false result and the single run show
    // that the folder's first answer is reused.
    codec = QStringLiteral("h264");
    EXPECT_FALSE(sonyFolderRewraps(dir.filePath(QStringLiteral("C0002.MXF")), probe));
    EXPECT_EQ(runs, 1);

    // Each further case needs a folder of its own, or it would get an answer remembered from an
    // earlier one.
    QTemporaryDir other;
    EXPECT_TRUE(sonyFolderRewraps(other.filePath(QStringLiteral("C0001.MXF")), probe));
    QTemporaryDir failing;
    const ProbeTool broken = [](const QStringList&, const QString&) { return ToolAnswer{true, 1, QStringLiteral("h264"), {}}; };
    EXPECT_FALSE(sonyFolderRewraps(failing.filePath(QStringLiteral("C0001.MXF")), broken));
    QTemporaryDir none;
    EXPECT_FALSE(sonyFolderRewraps(none.filePath(QStringLiteral("C0001.MXF")), ProbeTool{}));
    // The memo is keyed by the cleaned folder path, not the clip path, and reads false after the
    // call without a tool.
    EXPECT_EQ(SonyCodecMemo::shared().lookup(QDir::cleanPath(none.path())), false);
    EXPECT_FALSE(sonyFolderRewraps(std::nullopt, probe));
}

// The same probes against real ffprobe, over clips made here.
TEST(SourceProbes, RealClipsThroughFfprobe)
{
    const auto programs = FFmpegTools::locate();
    if (!programs || !testsupport::haveFFmpeg())
        GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const auto make = [&](const QString& name, const QStringList& args) {
        ProcessRequest request;
        request.program = programs->ffmpeg;
        // The output path goes last, because ffmpeg applies options to the file that follows them.
        request.arguments = QStringList{"-v", "error", "-y"} + args + QStringList{dir.filePath(name)};
        const auto result = ProcessRunner::run(request);
        return result && result->succeeded();
    };
    // The rate lets the ';' timecode through, and the 480 lines lead to the smpte170m colour set.
    ASSERT_TRUE(make(QStringLiteral("ntsc.mxf"), {"-f", "lavfi", "-i", "testsrc2=size=720x480:rate=30000/1001", "-t",
                                                  "0.2", "-c:v", "mpeg2video", "-timecode", "01:00:00;00"}));
    ASSERT_TRUE(make(QStringLiteral("sound.mov"), {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i",
                                                   "sine=r=48000", "-t", "0.2", "-c:v", "libx264", "-c:a", "pcm_s24le"}));
    // The engine's own runner: its registry, its stop and its hardened input.
    const ProbeTool tool = UnwrapEngine(*programs).probeTool();
    const QString ntsc = dir.filePath(QStringLiteral("ntsc.mxf"));
    const QString sound = dir.filePath(QStringLiteral("sound.mov"));
    EXPECT_EQ(timecode(tool, ntsc), QStringLiteral("01:00:00;00"));
    EXPECT_EQ(trackTimescale(tool, ntsc), QStringLiteral("30000"));
    EXPECT_EQ(trackTimescale(tool, sound), QStringLiteral("25000"));
    EXPECT_EQ(colourArguments(tool, ntsc),
              (QStringList{"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"}));
    EXPECT_EQ(audioCodecAndBits(tool, sound), (AudioFacts{QStringLiteral("pcm_s24le"), 24}));
    EXPECT_FALSE(goproTelemetryIndex(tool, sound));
    EXPECT_TRUE(fileDate(sound).has_value());
    EXPECT_TRUE(fileDate(sound)->endsWith(u'Z'));
    EXPECT_FALSE(fileDate(dir.filePath(QStringLiteral("gone.mov"))));
}

// The numbers these probes put on command lines and read from ffmpeg are
// the same whatever the user's locale writes as a decimal point.
TEST(SourceProbes, NumbersUnderAGermanLocale)
{
    cliptest::GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "no de_DE locale";
    FakeProbe probe;
    probe.outputs = {{rate, QStringLiteral("30000/1001")}};
    EXPECT_EQ(trackTimescale(probe.tool(), QStringLiteral("/x.mts")), QStringLiteral("30000"));
    EXPECT_EQ(goproTelemetryArguments(12), (QStringList{"-map", "0:12", "-copy_unknown", "-tag:d:0", "gpmd"}));
    // No progress value is negative, so -1 shows that the callback was not reached.
    double heard = -1;
    handleProgressLine(QStringLiteral("out_time_us=2500000.5"), 10, [&](const QString&, double f) { heard = f; }, 1.0);
    // 2.5 seconds of 10 are 0.25. The extra half microsecond adds 0.00000005, well inside the
    // tolerance.
    EXPECT_NEAR(heard, 0.25, 1e-6);
}
