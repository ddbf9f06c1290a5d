/*
 * Makes real movies with ffmpeg, sends them through SyncTableRemux and compares what comes out
 * with what went in. S::run copies a source to a separate output, while S::rewriteTemp works on a
 * temp file inside its folder and must leave nothing else there. Stream facts are read with probe,
 * but the sync tables are read from the movie's own bytes and the IDR slices are counted in the
 * extracted stream. The fixture gives each test a folder of its own and skips the test where
 * ffmpeg is not installed.
 */
#include "MovieFixtures.h"
#include "JournalText.h"
#include "rewrap/MovLabelPatcher.h"
#include "rewrap/SyncTableRemux.h"
#include "foundation/TPLog.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace tolvane;
using namespace tolvane::rewraptest;
namespace S = tolvane::SyncTableRemux;

namespace {

using testsupport::journalText;

// Shared by makeRewrapLike, which writes these names, and the test that expects them to come
// through the copy.
const QString videoHandler = QStringLiteral("Apple Video Media Handler");
const QString soundHandler = QStringLiteral("Apple Sound Media Handler");

// What the rewrap's ffmpeg step leaves: H.264 in QuickTime with PCM sound,
// Apple handler names and a creation time; `x264` shapes the GOP.
bool makeRewrapLike(const QString& path, const QString& x264, QStringList extra = {})
{
    // 1.6 seconds at 29.97 fps is about 48 frames, enough for several groups of pictures when the
    // keyframe interval is 12.
    QStringList a = lavfiVideo(QStringLiteral("testsrc2=s=64x48:r=30000/1001:d=1.6"));
    // ffmpeg applies options to the file that follows them, so both inputs come first and the
    // output's options, with extra among them, stand before the path. The format is named outright
    // because a temp ending in .tolv would tell ffmpeg nothing about it.
    a << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
      << QStringLiteral("sine=f=440:d=1.6:sample_rate=48000") << QStringLiteral("-map") << QStringLiteral("0:v")
      << QStringLiteral("-map") << QStringLiteral("1:a") << QStringLiteral("-c:v") << QStringLiteral("libx264")
      << QStringLiteral("-preset") << QStringLiteral("ultrafast") << QStringLiteral("-x264-params") << x264
      << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << extra << QStringLiteral("-c:a")
      << QStringLiteral("pcm_s16le") << QStringLiteral("-metadata:s:v:0")
      << QStringLiteral("handler_name=") + videoHandler << QStringLiteral("-metadata:s:a")
      << QStringLiteral("handler_name=") + soundHandler << QStringLiteral("-metadata")
      << QStringLiteral("creation_time=2026-03-04T05:06:07.000000Z") << QStringLiteral("-f") << QStringLiteral("mov")
      << path;
    return ffmpeg(a);
}

const QString openGop = QStringLiteral("open-gop=1:keyint=12:min-keyint=12:scenecut=0:bframes=2");

// Entries of the video track's sync-sample table, read from the movie's
// bytes (ffprobe's key flags also come from its H.264 parser, which calls
// recovery-point I frames key frames, so they cannot tell). -1 when the
// track has no such table (every sample is sync).
int tableEntries(const QString& file, const char* table)
{
    namespace P = MovLabelPatcher;
    // Two negative results are kept apart: -1 means the video track has no such table, and -2
    // means there is no movie box or no video track to look in.
    const QByteArray bytes = readAll(file);
    std::optional<P::Box> moov;
    for (const P::Box& b : P::boxes(bytes, 0, bytes.size()))
        if (b.type == QLatin1String("moov"))
            moov = b;
    if (!moov)
        return -2;
    // Looks only at direct children and takes the first match, so the way down to the sample
    // tables has to be walked one level at a time: mdia, minf, stbl.
    auto first = [&](const P::Box& parent, const char* type) -> std::optional<P::Box> {
        for (const P::Box& b : P::boxes(bytes, parent.bodyStart, parent.bodyEnd))
            if (b.type == QLatin1String(type))
                return b;
        return std::nullopt;
    };
    for (const P::Box& trak : P::boxes(bytes, moov->bodyStart, moov->bodyEnd)) {
        if (trak.type != QLatin1String("trak"))
            continue;
        const auto mdia = first(trak, "mdia");
        const auto hdlr = mdia ? first(*mdia, "hdlr") : std::nullopt;
        // The handler type stands eight bytes into the hdlr body. Sound and timecode tracks are
        // passed over here, so the first video track supplies the answer.
        if (!hdlr || P::fourCC(bytes, hdlr->bodyStart + 8) != QLatin1String("vide"))
            continue;
        const auto minf = first(*mdia, "minf");
        const auto stbl = minf ? first(*minf, "stbl") : std::nullopt;
        const auto stss = stbl ? first(*stbl, table) : std::nullopt;
        // The count follows four bytes of version and flags. stss and stps share that head, so one
        // reader serves both.
        return stss ? int(P::readUInt32(bytes, stss->bodyStart + 4)) : -1;
    }
    return -2;
}

int syncSamples(const QString& file)
{
    return tableEntries(file, "stss");
}

// IDR slices in the picture, counted in its Annex B form.
int idrSlices(const QString& path)
{
    // The picture is copied, not encoded again, so the slices counted are those in the file. The
    // bitstream filter turns length prefixes into start codes, which the loop below searches for,
    // and the final "-" sends the stream to standard output.
    ProcessRequest r;
    r.program = ffmpegProgram();
    r.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                   QStringLiteral("-map"), QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"),
                   QStringLiteral("-bsf:v"), QStringLiteral("h264_mp4toannexb"), QStringLiteral("-f"),
                   QStringLiteral("h264"), QStringLiteral("-")};
    r.timeout = std::chrono::seconds(30);
    const auto result = ProcessRunner::run(r);
    // A count of -1 cannot equal an expected number of slices, so a failed ffmpeg run shows up as
    // a failed assertion.
    if (!result)
        return -1;
    const QByteArray& d = result->standardOutput;
    int count = 0;
    // Three bytes are enough to find both kinds of start code, because the four-byte kind ends in
    // the same three. The low five bits of the next byte are the unit type: 0x65 & 0x1F is 5, an
    // IDR slice. A picture cut into several slices would count once for each. An empty stream
    // never enters the loop.
    for (qsizetype i = 0; i + 3 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && (d[i + 3] & 0x1F) == 5)
            ++count;
    return count;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's files.
class SyncTableRemuxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests need not ask for
        // ffmpeg themselves.
        if (!testsupport::haveFFmpeg())
            GTEST_SKIP() << "ffmpeg is not installed";
        ASSERT_TRUE(dir_.isValid());
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Every name in the folder, hidden ones included.
    QStringList names() const
    {
        // Sorted by name, so that the list can be compared as a whole. Hidden files are asked for
        // because a leftover working file would otherwise go unseen.
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Removes the folder and all in it when the fixture is destroyed, also after a failed
    // assertion.
    QTemporaryDir dir_;
};

TEST_F(SyncTableRemuxTest, OpenGopIFramesLeaveTheSyncTableAndTheTimecodeTrackReadsBack)
{
    const QString source = path(QStringLiteral("open.mov"));
    ASSERT_TRUE(makeRewrapLike(source, openGop));
    // The source must really have the fault, or the checks on the output would prove nothing: one
    // IDR slice, yet more than one entry in stss.
    ASSERT_EQ(idrSlices(source), 1);
    ASSERT_GT(syncSamples(source), 1); // the fault: I frames listed as sync samples

    const QString output = path(QStringLiteral("fixed.mov"));
    EXPECT_EQ(S::run(source, output, QStringLiteral("01:00:00;00"), 30000, 1001),
              (S::Outcome{true, QStringLiteral("sync tables rewritten (libavformat)")}));
    EXPECT_EQ(syncSamples(output), 1);
    EXPECT_EQ(idrSlices(output), 1);
    // The demoted I frames are listed as partial sync samples.
    EXPECT_EQ(tableEntries(output, "stps"), syncSamples(source) - 1);
    // The source has no stps table at all, so the one in the output was made by the remux.
    EXPECT_EQ(tableEntries(source, "stps"), -1);
    // Equal frame counts show that the entries left stss without any sample leaving the movie.
    EXPECT_EQ(probe(output, QStringLiteral("stream=nb_frames")), probe(source, QStringLiteral("stream=nb_frames")));
    EXPECT_EQ(probe(output, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
              QStringLiteral("01:00:00;00"));
    // An empty selector lists every stream. The timecode track appears as data, after picture and
    // sound.
    EXPECT_EQ(probe(output, QStringLiteral("stream=codec_type"), QString()),
              QStringLiteral("video\naudio\ndata"));
}

// The dropped frame stays a hole in the timeline: packet times pass as they are.
TEST_F(SyncTableRemuxTest, ATakeWithADroppedFrameKeepsItsPacketTimes)
{
    const QString source = path(QStringLiteral("dropped.mov"));
    // Frame 7 is filtered out, with the comma escaped so that the filter parser does not end the
    // filter there. Passthrough keeps ffmpeg from closing the gap with a repeated frame.
    ASSERT_TRUE(makeRewrapLike(source, QStringLiteral("keyint=12"),
                               {QStringLiteral("-vf"), QStringLiteral("select=not(eq(n\\,7))"),
                                QStringLiteral("-fps_mode"), QStringLiteral("passthrough")}));
    const QString before = probe(source, QStringLiteral("packet=pts_time"));
    // Two failed probes would both be empty and compare as equal, so the source's times must be
    // there first.
    ASSERT_FALSE(before.isEmpty());
    const QString output = path(QStringLiteral("fixed.mov"));
    // No timecode is passed, and the stream list below accordingly ends with the sound.
    ASSERT_TRUE(S::run(source, output, std::nullopt, 30000, 1001).ok);
    EXPECT_EQ(probe(output, QStringLiteral("packet=pts_time")), before);
    EXPECT_EQ(probe(output, QStringLiteral("stream=codec_type"), QString()), QStringLiteral("video\naudio"));
}

// A copy through libavformat knows nothing of what the rewrap stamped on the
// movie: the label, the creation time and the handler names are put back.
TEST_F(SyncTableRemuxTest, TheFieldLabelCreationTimeAndHandlerNamesSurviveTheCopy)
{
    // One field order told in three ways: the flag given to markInterlaced, the text that probe
    // reports and the number stored in the label.
    struct Case {
        bool topFirst;
        const char* probe;
        std::uint8_t ordering;
    };
    // The second round uses the same file names as the first, so S::run must also succeed when an
    // output already exists.
    for (const Case& c : {Case{true, "tt", 1}, Case{false, "bb", 6}}) {
        const QString source = path(QStringLiteral("interlaced.mov"));
        ASSERT_TRUE(makeRewrapLike(source, QStringLiteral("keyint=12"),
                                   {QStringLiteral("-flags"), QStringLiteral("+ildct+ilme"),
                                    QStringLiteral("-x264-params"),
                                    c.topFirst ? QStringLiteral("tff=1") : QStringLiteral("bff=1"),
                                    QStringLiteral("-timecode"), QStringLiteral("01:00:00;00")}));
        // A 29.97 drop-frame camera take: its own timecode track is replaced, never doubled.
        ASSERT_EQ(probe(source, QStringLiteral("stream=codec_type"), QString()), QStringLiteral("video\naudio\ndata"));
        // The label goes on the source before the remux. Found on the output afterwards, it must
        // have been carried over.
        ASSERT_TRUE(MovLabelPatcher::markInterlaced(source, c.topFirst).ok);
        const QString output = path(QStringLiteral("fixed.mov"));
        ASSERT_TRUE(S::run(source, output, QStringLiteral("01:00:00;00"), 30000, 1001).ok);

        EXPECT_EQ(probe(output, QStringLiteral("stream=field_order")), QString::fromLatin1(c.probe));
        EXPECT_EQ(MovLabelPatcher::readLabel(output), (MovLabelPatcher::FieldLabel{2, c.ordering}));
        EXPECT_EQ(MovLabelPatcher::readVendor(output), QStringLiteral("appl"));
        EXPECT_EQ(probe(output, QStringLiteral("format_tags=creation_time"), QString()),
                  QStringLiteral("2026-03-04T05:06:07.000000Z"));
        EXPECT_EQ(probe(output, QStringLiteral("stream_tags=handler_name")), videoHandler);
        EXPECT_EQ(probe(output, QStringLiteral("stream_tags=handler_name"), QStringLiteral("a:0")), soundHandler);
        EXPECT_EQ(probe(output, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
                  QStringLiteral("01:00:00;00"));
        // Still a single data stream, although the source brought a timecode track and S::run was
        // given a timecode too.
        EXPECT_EQ(probe(output, QStringLiteral("stream=codec_type"), QString()), QStringLiteral("video\naudio\ndata"));
    }
}

TEST_F(SyncTableRemuxTest, RefusedMoviesLeaveNoOutputBehind)
{
    const QString mpeg4 = path(QStringLiteral("mpeg4.mov"));
    ASSERT_TRUE(ffmpeg(lavfiVideo(QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"))
                       << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-f")
                       << QStringLiteral("mov") << mpeg4));
    const QString soundOnly = path(QStringLiteral("sound.mov"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=d=0.4"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"),
                        QStringLiteral("-f"), QStringLiteral("mov"), soundOnly}));
    // A text playlist under a movie's name. It is refused with the same message as a movie that
    // holds only sound.
    const QString notAMovie = path(QStringLiteral("text.mov"));
    ASSERT_TRUE(writeAll(notAMovie, QByteArray("#EXTM3U\nfile:/etc/passwd\n")));

    struct Case {
        QString source;
        QString message;
    };
    for (const auto& c : {Case{mpeg4, QStringLiteral("not h264 — skipped")},
                          Case{soundOnly, QStringLiteral("no video track")},
                          Case{notAMovie, QStringLiteral("no video track")}}) {
        const QString output = path(QStringLiteral("out.mov"));
        // An older file is laid at the output path first. That it is gone afterwards shows that a
        // refusal clears the path, and not merely that nothing was written.
        ASSERT_TRUE(writeAll(output, "an older file"));
        EXPECT_EQ(S::run(c.source, output, QStringLiteral("01:00:00:00"), 25, 1), (S::Outcome{false, c.message}));
        EXPECT_FALSE(QFile::exists(output)) << c.message.toStdString();
    }
}

TEST_F(SyncTableRemuxTest, AStoppedRemuxLeavesNoOutput)
{
    const QString source = path(QStringLiteral("open.mov"));
    ASSERT_TRUE(makeRewrapLike(source, openGop));
    const QString output = path(QStringLiteral("fixed.mov"));
    // The stop callback answers false five times and true from the sixth call on, so the remux has
    // already begun polling when it is told to stop. The counter is atomic, which keeps it correct
    // whichever thread does the polling.
    std::atomic<int> polls{0};
    const auto outcome = S::run(source, output, std::nullopt, 30000, 1001, [&] { return ++polls > 5; });
    EXPECT_EQ(outcome, (S::Outcome{false, QStringLiteral("stopped by user")}));
    EXPECT_FALSE(QFile::exists(output));
}

TEST_F(SyncTableRemuxTest, TheTempStepReplacesTheTempOnlyWithAFinishedCopyAndLeavesNoHiddenFile)
{
    // rewriteTemp is given the folder and the bare name A001, and the file it works on is that
    // name with .tolv added.
    const QString temp = path(QStringLiteral("A001.tolv"));
    // Finished: the temp now holds the corrected movie.
    ASSERT_TRUE(makeRewrapLike(temp, openGop));
    ASSERT_TRUE(MovLabelPatcher::markInterlaced(temp, true).ok);
    const auto done = S::rewriteTemp(dir_.path(), QStringLiteral("A001"), QStringLiteral("01:00:00;00"));
    EXPECT_TRUE(done.rewritten) << done.message.toStdString();
    // The corrected movie has taken over the temp's own name, and no second file stands beside it,
    // hidden or not.
    EXPECT_EQ(names(), QStringList{QStringLiteral("A001.tolv")});
    EXPECT_EQ(syncSamples(temp), 1);
    EXPECT_EQ(probe(temp, QStringLiteral("stream=field_order")), QStringLiteral("tt"));
    EXPECT_EQ(probe(temp, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
              QStringLiteral("01:00:00;00"));

    // Stopped part way: the temp is as it was.
    const QByteArray before = readAll(temp);
    int polls = 0;
    // True from the fourth poll on.
    const auto stopped = S::rewriteTemp(dir_.path(), QStringLiteral("A001"), std::nullopt, [&] { return ++polls > 3; });
    EXPECT_FALSE(stopped.rewritten);
    EXPECT_EQ(names(), QStringList{QStringLiteral("A001.tolv")});
    EXPECT_EQ(readAll(temp), before);

    // Failed: a picture that is not H.264.
    ASSERT_TRUE(ffmpeg(lavfiVideo(QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"))
                       << QStringLiteral("-c:v") << QStringLiteral("mpeg4") << QStringLiteral("-f")
                       << QStringLiteral("mov") << temp));
    const QByteArray mpeg4 = readAll(temp);
    const auto failed = S::rewriteTemp(dir_.path(), QStringLiteral("A001"), std::nullopt);
    EXPECT_EQ(failed.rewritten, false);
    EXPECT_EQ(failed.message, QStringLiteral("not h264 — skipped"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("A001.tolv")});
    // A refused temp keeps its bytes. This differs from S::run, where a refusal removes the file
    // at the output path.
    EXPECT_EQ(readAll(temp), mpeg4);
}

} // namespace

namespace {

// At 25 fps a ";" drops no frame numbers; the track starts on the same frame
// and reads as plain timecode (the muxer keeps drop frame for 30 and 60).
TEST_F(SyncTableRemuxTest, ADropFrameMarkAtTwentyFiveFramesStartsOnTheSameFrame)
{
    const QString source = path(QStringLiteral("pal.mov"));
    ASSERT_TRUE(makeMovie(source));
    const QString output = path(QStringLiteral("fixed.mov"));
    // The text asks for drop frame with a semicolon, but the timecode read back has a colon before
    // the frames.
    ASSERT_TRUE(S::run(source, output, QStringLiteral("10:00:00;00"), 25, 1).ok);
    EXPECT_EQ(probe(output, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
              QStringLiteral("10:00:00:00"));
    // Ten hours are 36000 seconds, and 36000 times 25 is 900000 with nothing taken off.
    EXPECT_EQ(S::timecodeFormat(QStringLiteral("10:00:00;00"), 25, 1)->startFrame, 900000u);
}

} // namespace

namespace {

// Neither a link nor a copy can be made of a temp that is not there: the
// remux is skipped, both attempts are journaled, and nothing is left.
TEST_F(SyncTableRemuxTest, NoLinkAndNoCopyMeansNoRemuxAndNoHiddenFile)
{
    // The fixture's folder is still empty, so there is no GONE.tolv to link or to copy.
    const auto outcome = S::rewriteTemp(dir_.path(), QStringLiteral("GONE"), std::nullopt);
    EXPECT_FALSE(outcome.rewritten);
    EXPECT_TRUE(names().isEmpty()) << names().join(u' ').toStdString();
    // The two fragments leave out what the journal puts between the brackets, so the test does not
    // depend on that wording.
    const QString journal = journalText();
    EXPECT_TRUE(journal.contains(QStringLiteral("unwrap sync-table · no hard link here (")));
    EXPECT_TRUE(journal.contains(QStringLiteral(") — remux skipped · GONE.tolv")));
}

} // namespace

namespace {

// Only the first picture track and every sound track are copied; a second
// picture, the camera's timecode track and data tracks are not. The
// picture's rotation goes with it.
TEST_F(SyncTableRemuxTest, TheCopyHoldsTheFirstPictureEverySoundAndTheNewTimecodeOnly)
{
    // Two pictures of different width and two sounds are mapped by hand, because ffmpeg would
    // otherwise choose one stream of each kind. The timecode option adds a data track for each
    // picture, which makes six tracks in all.
    const QString made = path(QStringLiteral("made.mov"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("testsrc2=s=64x48:r=25:d=0.4"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                        QStringLiteral("-i"), QStringLiteral("testsrc2=s=32x24:r=25:d=0.4"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=d=0.4"),
                        QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("sine=f=220:d=0.4"), QStringLiteral("-map"), QStringLiteral("0:v"),
                        QStringLiteral("-map"), QStringLiteral("1:v"), QStringLiteral("-map"), QStringLiteral("2:a"),
                        QStringLiteral("-map"), QStringLiteral("3:a"), QStringLiteral("-c:v"),
                        QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                        QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"),
                        QStringLiteral("pcm_s16le"), QStringLiteral("-timecode"), QStringLiteral("10:00:00:00"),
                        QStringLiteral("-f"), QStringLiteral("mov"), made}));
    // The rotation is added in a second pass that copies the streams. Mapping all of input 0 keeps
    // the six tracks together.
    const QString source = path(QStringLiteral("rotated.mov"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), made, QStringLiteral("-map"), QStringLiteral("0"), QStringLiteral("-c"),
                        QStringLiteral("copy"), QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"),
                        QStringLiteral("-f"), QStringLiteral("mov"), source}));
    ASSERT_EQ(probe(source, QStringLiteral("stream=codec_type"), QString()),
              QStringLiteral("video\nvideo\naudio\naudio\ndata\ndata"));

    const QString output = path(QStringLiteral("fixed.mov"));
    ASSERT_TRUE(S::run(source, output, QStringLiteral("11:00:00:00"), 25, 1).ok);
    EXPECT_EQ(probe(output, QStringLiteral("stream=codec_type"), QString()),
              QStringLiteral("video\naudio\naudio\ndata"));
    // The first picture is 64 wide and the second 32, so the width tells which of them was copied.
    EXPECT_EQ(probe(output, QStringLiteral("stream=width")), QStringLiteral("64"));
    // The source's own timecode starts at ten hours and the new one at eleven, so a camera track
    // copied by mistake would show here.
    EXPECT_EQ(probe(output, QStringLiteral("stream_tags=timecode"), QStringLiteral("d:0")),
              QStringLiteral("11:00:00:00"));
    EXPECT_EQ(probe(output, QStringLiteral("stream_side_data=rotation")), QStringLiteral("90"));
}

} // namespace
