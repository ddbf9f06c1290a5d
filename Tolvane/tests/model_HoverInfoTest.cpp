// The hover lines: the movie, sound and still tables fed canned ffprobe
// JSON; the cache's rules (one probe per file, the verified copy during a
// run, never the card); and once on real generated files.
#include "Fakes.h"
#include "RunFakes.h"

#include "app/picons/HoverInfoCache.h"
#include "foundation/ProcessRunner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace tolvane;
using namespace tolvane::app;
using namespace tolvane::app::fakes;
using json = nlohmann::json;

namespace {

// The widths sit on the limits: 7600 reads as 8K and 7599 as 6K, while 2499 with a height of 1080
// is still HD 1080. A size that fits no name, such as 1280 by 536, is written out in numbers.
TEST(HoverLinesTest, MovieTable)
{
    // stream is one stream object as ffprobe prints it. The first line joins codec and pixel
    // format, the second size and frame rate. A part that cannot be read is dropped, and a line
    // with no parts left is dropped too.
    struct Case {
        json stream;
        QStringList lines;
    };
    const QString x = QString(QChar(0x00D7));
    // Rates come as fractions: 30000/1001 is shown as 29.97 and 24000/1001 as 23.98. Both "0/0"
    // and a bare "25" give no rate. A pixel format outside the known pattern, like rgb48le, leaves
    // the codec alone on its line.
    const Case cases[] = {
        {json::parse(R"({"codec_name":"h264","pix_fmt":"yuv420p","width":1920,"height":1080,"r_frame_rate":"30000/1001"})"),
         {QStringLiteral("H.264 · 4:2:0 8-BIT"), QStringLiteral("HD 1080 · 29.97 FPS")}},
        {json::parse(R"({"codec_name":"prores","pix_fmt":"yuv422p10le","width":3840,"height":2160,"r_frame_rate":"25/1"})"),
         {QStringLiteral("PRORES · 4:2:2 10-BIT"), QStringLiteral("4K · 25 FPS")}},
        {json::parse(R"({"codec_name":"hevc","pix_fmt":"yuv420p10le","width":7600,"height":4276,"r_frame_rate":"24000/1001"})"),
         {QStringLiteral("HEVC · 4:2:0 10-BIT"), QStringLiteral("8K · 23.98 FPS")}},
        {json::parse(R"({"codec_name":"vvc","pix_fmt":"rgb48le","width":7599,"height":4000,"r_frame_rate":"50/1"})"),
         {QStringLiteral("VVC"), QStringLiteral("6K · 50 FPS")}},
        {json::parse(R"({"codec_name":"","pix_fmt":"yuv444p12le","width":2499,"height":1080,"r_frame_rate":"0/0"})"),
         {QStringLiteral("4:4:4 12-BIT"), QStringLiteral("HD 1080")}},
        {json::parse(R"({"codec_name":"dnxhd","width":1280,"height":720,"r_frame_rate":"25"})"),
         {QStringLiteral("DNXHD"), QStringLiteral("HD 720")}},
        {json::parse(R"({"codec_name":"mjpeg","pix_fmt":"yuvj422p","width":1280,"height":536,"r_frame_rate":"30/1"})"),
         {QStringLiteral("MJPEG · 4:2:2 8-BIT"), QStringLiteral("1280") + x + QStringLiteral("536 · 30 FPS")}},
        // Wrong types leave only their word out.
        {json::parse(R"({"codec_name":7,"pix_fmt":"yuv420p","width":"1920","height":1080,"r_frame_rate":"25/1"})"),
         {QStringLiteral("4:2:0 8-BIT"), QStringLiteral("25 FPS")}},
        {json::parse(R"({})"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream.dump());
        EXPECT_EQ(HoverLines::videoLines(c.stream), c.lines);
    }
}

TEST(HoverLinesTest, SoundAndStillTables)
{
    // An empty expected string stands for no line at all. ffprobe writes the sample rate and bit
    // depth as strings and the channels as a number; the last row swaps those types, so neither
    // word is used. A depth of "0" is left out.
    const std::pair<const char*, const char*> sound[] = {
        {R"({"codec_name":"pcm_s24le","sample_rate":"48000","bits_per_raw_sample":"24","channels":2})",
         "PCM_S24LE · 48 kHz · 24-bit · STEREO"},
        {R"({"codec_name":"pcm_s16le","sample_rate":"44100","bits_per_raw_sample":"16","channels":1})",
         "PCM_S16LE · 44.1 kHz · 16-bit · MONO"},
        {R"({"codec_name":"pcm_s24le","sample_rate":"96000","bits_per_raw_sample":"0","channels":6})",
         "PCM_S24LE · 96 kHz · 6 CH"},
        {R"({"sample_rate":48000,"channels":"2"})", ""},
    };
    for (const auto& [stream, line] : sound) {
        SCOPED_TRACE(stream);
        const auto got = HoverLines::soundLine(json::parse(stream));
        // Separates no value from an empty string: the row without words must give an empty
        // optional.
        if (*line)
            EXPECT_EQ(got, QString::fromUtf8(line));
        else
            EXPECT_FALSE(got);
    }
    // 6000 × 4000 is 24 million pixels and prints without a decimal, while 2000 × 1500 is 3
    // million and prints as 3.0. A side of zero gives no line.
    EXPECT_EQ(HoverLines::sizeLine(6000, 4000), QStringLiteral("24 MP · 6000 × 4000"));
    EXPECT_EQ(HoverLines::sizeLine(2000, 1500), QStringLiteral("3.0 MP · 2000 × 1500"));
    EXPECT_FALSE(HoverLines::sizeLine(0, 1500));
}

// Every probe passes the local file protocol only.
TEST(HoverLinesTest, TheProbeNamesTheFileThroughTheFileProtocolOnly)
{
    // The file: prefix makes ffprobe take the rest as a local path, so a colon in a name is not
    // read as a protocol.
    const QStringList args = HoverInfoCache::probeArguments(QStringLiteral("/card/-i.mov"), QStringLiteral("v:0"),
                                                            QStringLiteral("stream=codec_name"));
    const qsizetype at = args.indexOf(QStringLiteral("-protocol_whitelist"));
    // Must stop the test here: with at being -1, the next line would check the first argument
    // instead of the one after the option.
    ASSERT_GE(at, 0);
    EXPECT_EQ(args[at + 1], QStringLiteral("file"));
    EXPECT_EQ(args.last(), QStringLiteral("file:/card/-i.mov"));
    EXPECT_EQ(args.mid(0, 9), (QStringList{"-hide_banner", "-loglevel", "error", "-select_streams", "v:0",
                                           "-show_entries", "stream=codec_name", "-of", "json"}));
}

// Runs the cache with nothing happening by itself. Background tasks are held until settle() runs
// them, and their results wait in the main queue until it is drained, so a test can look at a file
// while its probe is still in flight.
class HoverCacheTest : public ::testing::Test {
protected:
    HoverCacheTest()
    {
        HoverInfoCache::Probes probes;
        // The lambdas read programs and running at each call, so a test can switch them after the
        // cache has been built.
        probes.locate = [this]() -> std::optional<FFmpegPrograms> {
            if (!programs)
                return std::nullopt;
            return FFmpegPrograms{QStringLiteral("/x/ffmpeg"), QStringLiteral("/x/ffprobe")};
        };
        probes.firstStream = [this](const FFmpegPrograms&, const QString& path, const QString& select,
                                    const QString&, const std::function<bool()>&) -> std::optional<json> {
            std::lock_guard guard(lock);
            // Each probe is noted as path@stream, so the tests can see which file was opened as
            // well as how often.
            probed << path + u'@' + select;
            if (select == u"a:0")
                return json::parse(R"({"codec_name":"pcm_s24le","sample_rate":"48000","channels":2})");
            return json::parse(R"({"codec_name":"h264","pix_fmt":"yuv420p","width":1920,"height":1080})");
        };
        // Answers for any path and does not look at programs, so a recorder name is there even
        // when ffprobe is not.
        probes.recorder = [](const QString&) { return std::optional(QStringLiteral("ZOOM F8n")); };
        cache = std::make_unique<HoverInfoCache>(main, background, [this] { return running; }, probes);
    }
    // Runs until nothing is left. It loops because a result handled in the main queue may put new
    // work in the background.
    void settle()
    {
        while (!background.tasks.empty()) {
            // The batch is taken out first, because a task that adds another would otherwise
            // change the vector being walked. clear() then gives the moved-from vector a known
            // empty state.
            auto tasks = std::move(background.tasks);
            background.tasks.clear();
            for (auto& t : tasks)
                t();
            main.drain();
        }
    }
    std::mutex lock;
    QStringList probed;
    bool programs = true;
    bool running = false;
    ManualMainQueue main;
    HeldBackground background;
    // Declared last so that it is destroyed first, while the queues and flags it was given still
    // exist.
    std::unique_ptr<HoverInfoCache> cache;
};

TEST_F(HoverCacheTest, OneProbePerFileUntilAReset)
{
    const QString clip = QStringLiteral("/card/A001.MOV");
    cache->request(std::nullopt);
    // The second request finds the file in flight and is dropped, so settle() leaves a single
    // entry in probed.
    cache->request(clip);
    cache->request(clip);
    EXPECT_TRUE(cache->inflight(clip));
    settle();
    EXPECT_EQ(probed, QStringList{clip + QStringLiteral("@v:0")});
    EXPECT_EQ(cache->lines(clip), (QStringList{QStringLiteral("H.264 · 4:2:0 8-BIT"), QStringLiteral("HD 1080")}));
    // A file that already has its lines is not probed again; only reset() forgets them and lets
    // the next request through.
    cache->request(clip);
    settle();
    EXPECT_EQ(probed.size(), 1);
    cache->reset();
    EXPECT_FALSE(cache->lines(clip));
    cache->request(clip);
    settle();
    EXPECT_EQ(probed.size(), 2);
    EXPECT_FALSE(cache->lines(std::nullopt));
    EXPECT_FALSE(cache->recorder(std::nullopt));
}

// During a run the card is never opened: only a verified copy is probed,
// and its lines are filed under the card file.
TEST_F(HoverCacheTest, DuringARunOnlyTheVerifiedCopyIsProbed)
{
    const QString clip = QStringLiteral("/card/A001.MOV");
    running = true;
    cache->request(clip);
    // The refused request must leave no mark. The same clip is requested again below, and a file
    // still marked as in flight would be passed over.
    EXPECT_FALSE(cache->inflight(clip));
    settle();
    EXPECT_TRUE(probed.isEmpty());
    EXPECT_FALSE(cache->lines(clip));

    cache->noteLanded(clip, QStringLiteral("/drive1/A001.MOV"));
    cache->noteLanded(clip, QStringLiteral("/drive2/A001.MOV")); // the first verified copy stays
    cache->request(clip);
    settle();
    // The card path was asked for, but the file opened is the first copy noted. The copy on the
    // second drive changes nothing.
    EXPECT_EQ(probed, QStringList{QStringLiteral("/drive1/A001.MOV@v:0")});
    EXPECT_TRUE(cache->lines(clip));
    // The copy's own path has no entry, so callers keep asking by the card path whichever file was
    // read.
    EXPECT_FALSE(cache->lines(QStringLiteral("/drive1/A001.MOV")));
}

TEST_F(HoverCacheTest, WithoutFFmpegAMovieIsNotMarkedAndASoundFileKeepsItsRecorder)
{
    programs = false;
    cache->request(QStringLiteral("/card/A001.MOV"));
    EXPECT_FALSE(cache->inflight(QStringLiteral("/card/A001.MOV")));
    cache->request(QStringLiteral("/card/ZOOM0001.WAV"));
    settle();
    EXPECT_FALSE(cache->lines(QStringLiteral("/card/A001.MOV")));
    // Without programs the stream line is missing and the recorder is the only line. With them, as
    // below, the sound line comes first and the recorder second.
    EXPECT_EQ(cache->lines(QStringLiteral("/card/ZOOM0001.WAV")), QStringList{QStringLiteral("ZOOM F8n")});
    EXPECT_EQ(cache->recorder(QStringLiteral("/card/ZOOM0001.WAV")), QStringLiteral("ZOOM F8n"));

    programs = true;
    // Uses a new file because ZOOM0001.WAV already has its answer and would not be probed again.
    cache->request(QStringLiteral("/card/ZOOM0002.WAV"));
    settle();
    EXPECT_EQ(cache->lines(QStringLiteral("/card/ZOOM0002.WAV")),
              (QStringList{QStringLiteral("PCM_S24LE · 48 kHz · STEREO"), QStringLiteral("ZOOM F8n")}));
}

// Makes a test file with ffmpeg, replacing one of the same name. Returns false both when the
// process gives no result and when it ends in failure, so the callers can assert on it.
bool makeMedia(const QStringList& arguments)
{
    ProcessRequest request;
    request.program = QStringLiteral("ffmpeg");
    request.arguments = QStringList{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y")} + arguments;
    request.timeout = std::chrono::seconds(60);
    const auto result = ProcessRunner::run(request);
    return result && result->succeeded();
}

// Once on real files, with the machine's ffprobe: a movie, a sound take with
// its recorder, a still, and a file disguised as a movie that opens nothing.
TEST(HoverRealFilesTest, GeneratedFilesGiveTheirLines)
{
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("A001.mp4"));
    const QString take = dir.filePath(QStringLiteral("T001.WAV"));
    const QString still = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    const QString evil = dir.filePath(QStringLiteral("B001.mp4"));
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30000/1001", "-t", "1", "-pix_fmt",
                           "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", movie}));
    // write_bext adds the broadcast chunk to the WAV file, and originator is stored there. Without
    // it the take would carry no recorder name to find.
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "sine=duration=1:sample_rate=48000", "-ac", "2", "-c:a", "pcm_s24le",
                           "-write_bext", "1", "-metadata", "originator=ZOOM F8n", take}));
    ASSERT_TRUE(makeMedia({"-f", "lavfi", "-i", "testsrc2=size=2000x1500", "-frames:v", "1", still}));
    QFile f(evil);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Named like a movie, but the content is a playlist pointing at A001.mp4. If the probe
    // followed it, the lines of that movie would appear under this file.
    f.write("ffconcat version 1.0\nfile A001.mp4\n");
    f.close();

    ManualMainQueue main;
    // Real threads do the probing here, but their results still arrive through the main queue,
    // which this test has to drain itself.
    ThreadBackground background;
    HoverInfoCache cache(main, background, [] { return false; });
    for (const QString& p : {movie, take, still, evil})
        cache.request(p);
    // Waits at most 600 × 50 ms, about 30 s, so a stuck probe ends in failed checks and not in an
    // endless loop. Draining inside the loop lets finished files leave the in-flight state.
    for (int i = 0; i < 600 && (cache.inflight(movie) || cache.inflight(take) || cache.inflight(still)
                                || cache.inflight(evil));
         ++i) {
        main.drain();
        QThread::msleep(50);
    }
    main.drain();
    EXPECT_EQ(cache.lines(movie), (QStringList{QStringLiteral("H.264 · 4:2:0 8-BIT"), QStringLiteral("HD 1080 · 29.97 FPS")}));
    EXPECT_EQ(cache.lines(take),
              (QStringList{QStringLiteral("PCM_S24LE · 48 kHz · 24-bit · STEREO"), QStringLiteral("ZOOM F8n")}));
    EXPECT_EQ(cache.recorder(take), QStringLiteral("ZOOM F8n"));
    EXPECT_EQ(cache.lines(still), (QStringList{QStringLiteral("JPEG IMAGE"), QStringLiteral("3.0 MP · 2000 × 1500")}));
    // An empty list is not the same as no value: the probe finished and was filed with nothing to
    // show.
    EXPECT_EQ(cache.lines(evil), QStringList{});
}

} // namespace
