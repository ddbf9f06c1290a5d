/*
 * Fixes how ffprobe is called and when its answer counts: the arguments it gets, how the two
 * programs are located, which runs give no result, and which readers open real files. Small shell
 * scripts play ffprobe where time-out, exit status or output shape matter, so those tests need no
 * media tools. The last two tests use the ffprobe found on PATH and are skipped without it. They
 * pull in opposite directions: one wants list files refused, the other wants ordinary clips,
 * sounds and stills opened, so a change to the reader list has to satisfy both.
 */
#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"
#include "recognition/FFprobe.h"

#include "CardFixtures.h"
#include "ClipMaking.h"
#include "FixtureTool.h"
#include "OpenWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;
namespace fx = tolvane::fixtures;

namespace {

// The owner's execute bit is what lets the script be started as a program. False comes back if
// either the write or the permission change fails, so a caller's ASSERT stops before a probe runs.
bool writeScript(const QString& path, const QByteArray& body)
{
    if (!fx::writeFile(path, "#!/bin/sh\n" + body))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

TEST(FFprobeArguments, OnlyLocalFilesByAbsolutePath)
{
    // The file name holds a space, an option and a URL scheme. It must stay one argument, the last
    // one, with the ".." step folded away and "file:" in front to fix the protocol.
    const QStringList args = FFprobe::arguments(QStringLiteral("/card/CLIP/../CLIP/-i http:x.mov"));
    const qsizetype at = args.indexOf(QStringLiteral("-protocol_whitelist"));
    // indexOf gives -1 for a missing option, and at + 1 would then read argument 0, so the test
    // has to stop here.
    ASSERT_GE(at, 0);
    EXPECT_EQ(args.at(at + 1), QStringLiteral("file"));
    EXPECT_EQ(args.last(), QStringLiteral("file:/card/CLIP/-i http:x.mov"));
    // A relative path is made absolute first, which shows as the slash right after "file:".
    EXPECT_TRUE(FFprobe::arguments(QStringLiteral("rel.mov")).last().startsWith(QStringLiteral("file:/")));
}

// The file protocol alone still lets a playlist or a list of files read any
// other local file, so the demuxers are named too: camera, sound and single
// still readers only.
TEST(FFprobeArguments, OnlyCameraSoundAndStillReaders)
{
    const QStringList args = FFprobe::arguments(QStringLiteral("/card/DCIM/IMG_0001.JPG"));
    const qsizetype at = args.indexOf(QStringLiteral("-format_whitelist"));
    ASSERT_GE(at, 0);
    // The option's value must come before the last argument, because that one is the input file.
    ASSERT_LT(at + 1, args.size() - 1);
    EXPECT_EQ(args.at(at + 1), MediaInput::mediaFormats());
    // Splitting makes the checks below compare whole names, so "image2" cannot match inside a
    // longer entry.
    const QStringList formats = args.at(at + 1).split(u',');
    for (const char* reader : {"mov", "mxf", "wav", "mp3", "flac", "aiff", "jpeg_pipe", "png_pipe", "tiff_pipe"})
        EXPECT_TRUE(formats.contains(QLatin1String(reader))) << reader;
    for (const char* list : {"hls", "concat", "dash", "imf", "sdp", "rtsp", "image2", "image2pipe", "ffmetadata",
                             "tee", "mpjpeg", "data", "lavfi"})
        EXPECT_FALSE(formats.contains(QLatin1String(list))) << list;
}

TEST(FFmpegToolsLocate, BothProgramsAreNeeded)
{
    // The steps build on one folder: ffmpeg alone, then a near miss named ffprobe.bin, then the
    // exact name. Their order matters, since the folder holds both programs from the third step
    // on.
    QTemporaryDir dir;
    ASSERT_TRUE(writeScript(dir.filePath("ffmpeg"), "exit 0\n"));
    EXPECT_FALSE(FFmpegTools::locateIn(dir.path()));
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe.bin"), "exit 0\n"));
    EXPECT_FALSE(FFmpegTools::locateIn(dir.path()));
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe"), "exit 0\n"));
    EXPECT_EQ(FFmpegTools::locateIn(dir.path()),
              (FFmpegPrograms{dir.filePath("ffmpeg"), dir.filePath("ffprobe")}));
}

TEST(FFprobeRun, HungProbeIsKilledAtItsTimeOut)
{
    QTemporaryDir dir;
    // exec turns the shell itself into sleep, so killing the started process leaves no child
    // behind that holds the output pipe open.
    ASSERT_TRUE(writeScript(dir.filePath("ffprobe"), "exec sleep 30\n"));
    FFprobeLimits limits;
    limits.timeout = std::chrono::milliseconds(300);
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("ffprobe"), dir.filePath("x.mov"), limits));

    // This run keeps the default time-out. The stop callback says yes from the first call, and a
    // stopped probe gives no result, just like one that timed out.
    FFprobeLimits stopped;
    stopped.shouldStop = [] { return true; };
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("ffprobe"), dir.filePath("x.mov"), stopped));
}

TEST(FFprobeRun, ParsesAnObjectOnly)
{
    QTemporaryDir dir;
    // The scripts ignore their arguments, so x.mov need not exist. The array is valid JSON but no
    // object, and the third script prints a valid object yet exits with 1; both must give nothing.
    ASSERT_TRUE(writeScript(dir.filePath("good"), "echo '{\"format\":{\"tags\":{\"Make\":\"ACME\"}}}'\n"));
    ASSERT_TRUE(writeScript(dir.filePath("array"), "echo '[1,2]'\n"));
    ASSERT_TRUE(writeScript(dir.filePath("fails"), "echo '{}'; exit 1\n"));
    auto good = FFprobe::probeJSON(dir.filePath("good"), dir.filePath("x.mov"));
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)["format"]["tags"]["Make"], "ACME");
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("array"), dir.filePath("x.mov")));
    EXPECT_FALSE(FFprobe::probeJSON(dir.filePath("fails"), dir.filePath("x.mov")));
}

namespace {

bool haveProbeTools()
{
    return testsupport::haveFFmpeg() && ProcessRunner::findOnPath(QStringLiteral("ffprobe")).has_value();
}

QString realFFprobe()
{
    // The empty fallback is not reached in the tests below, since both check haveProbeTools first.
    return ProcessRunner::findOnPath(QStringLiteral("ffprobe")).value_or(QString());
}

QString formatName(const nlohmann::json& probe)
{
    // On a const json object, operator[] with a missing key is undefined, so both levels are
    // checked before they are read.
    if (!probe.contains("format") || !probe["format"].contains("format_name"))
        return {};
    return QString::fromStdString(probe["format"]["format_name"].get<std::string>());
}

} // namespace

// A card file named like a clip, a still or a sound that is really a playlist
// or a list of files names another clip; the real ffprobe must not open it.
TEST(FFprobeRealProbe, ACardFileThatListsOtherFilesNeverReadsThem)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    QTemporaryDir dir;
    // The target lies outside the card folder and its copy inside it, so both a far file and a
    // neighbour are covered. Both are real clips, which a reader that followed the list could
    // open.
    const QString secret = dir.filePath(QStringLiteral("elsewhere/secret.ts"));
    QDir().mkpath(QFileInfo(secret).path());
    ASSERT_TRUE(testsupport::makeClip(secret, 1));
    const QString card = dir.filePath(QStringLiteral("card/CLIP"));
    QDir().mkpath(card);
    const QString sibling = card + QStringLiteral("/B001.ts");
    ASSERT_TRUE(QFile::copy(secret, sibling));

    // The playlist names its target by absolute path. The ffconcat list uses a bare relative name,
    // which ffmpeg resolves beside the list and accepts under its default name check.
    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n" + secret.toUtf8() + "\n#EXT-X-ENDLIST\n";
    const QByteArray list = "ffconcat version 1.0\nfile B001.ts\n";
    struct Case {
        const char* name;
        QByteArray text;
        QString watched;
    };
    const Case cases[] = {
        {"A001.mp4", hls, secret},
        {"A002.mov", list, sibling},
        {"A003.jpg", hls, secret},
        {"A004.wav", list, sibling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = card + u'/' + QString::fromLatin1(c.name);
        ASSERT_TRUE(fx::writeFile(path, c.text));
        // The watch starts after the copy above, so the test's own reads do not count. If it were
        // not running, an untouched file would prove nothing, hence the ASSERT.
        const testsupport::OpenWatch watch(c.watched);
        ASSERT_TRUE(watch.watching());
        const auto probe = FFprobe::probeJSON(realFFprobe(), path);
        EXPECT_FALSE(watch.touched()) << "ffprobe opened " << c.watched.toStdString();
        EXPECT_FALSE(probe) << "read as " << (probe ? formatName(*probe).toStdString() : std::string());
    }
}

// Everything the recognition probes and the papers hand to ffprobe still
// opens with its own reader: camera clips, sound files and single stills.
TEST(FFprobeRealProbe, ClipsSoundsAndStillsStillOpen)
{
    if (!haveProbeTools())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    QTemporaryDir dir;
    const QString picture = QStringLiteral("testsrc2=size=64x48:duration=1:rate=25");
    const QString sound = QStringLiteral("sine=frequency=440:duration=1:sample_rate=48000");
    // reader is one entry of ffprobe's comma-separated format_name. For the MP4 family that is a
    // list starting with "mov", so .mp4, .mov and .m4a share it.
    struct Case {
        const char* name;
        QString source;
        QStringList extra;
        const char* reader;
    };
    const Case cases[] = {
        {"C001.mp4", picture, {QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")}, "mov"},
        {"C002.mov", picture, {QStringLiteral("-c:v"), QStringLiteral("mpeg4")}, "mov"},
        {"C003.mts", picture, {}, "mpegts"},
        {"C004.mxf", picture, {QStringLiteral("-c:v"), QStringLiteral("mpeg2video")}, "mxf"},
        {"S001.wav", sound, {}, "wav"},
        {"S002.mp3", sound, {}, "mp3"},
        {"S003.m4a", sound, {}, "mov"},
        {"S004.flac", sound, {}, "flac"},
        {"S005.aif", sound, {}, "aiff"},
        {"IMG_0001.jpg", picture, {QStringLiteral("-frames:v"), QStringLiteral("1")}, "jpeg_pipe"},
        {"IMG_0002.png", picture, {QStringLiteral("-frames:v"), QStringLiteral("1")}, "png_pipe"},
        {"IMG_0003.tif", picture, {QStringLiteral("-frames:v"), QStringLiteral("1")}, "tiff_pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // Options placed after -i apply to the output, so extra follows the source. The file
        // suffix picks the container, and -nostdin keeps ffmpeg away from the test's input.
        ASSERT_TRUE(testsupport::runFixtureTool(QStringLiteral("ffmpeg"),
                                                QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                            QStringLiteral("error"), QStringLiteral("-f"),
                                                            QStringLiteral("lavfi"), QStringLiteral("-i"), c.source}
                                                    + c.extra + QStringList{path}));
        const auto probe = FFprobe::probeJSON(realFFprobe(), path);
        ASSERT_TRUE(probe);
        EXPECT_TRUE(formatName(*probe).split(u',').contains(QLatin1String(c.reader))) << formatName(*probe).toStdString();
        // Stops before streams is indexed if the key is absent or holds something other than an
        // array.
        ASSERT_TRUE(probe->contains("streams") && (*probe)["streams"].is_array());
        EXPECT_FALSE((*probe)["streams"].empty());
    }
}
