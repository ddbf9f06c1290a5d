// Pictures and waveforms from real media made here by ffmpeg: a clip stored
// on its side with a rotation in its track, a JPEG whose EXIF says "turn me",
// a sine at -20 dBFS, silence, and a clip without sound.

#include "ProofsTestSupport.h"

#include "proofs/MediaPictures.h"
#include "proofs/Waveform.h"

#include <QTemporaryDir>

using namespace tolvane;
using namespace tolvane::prooftest;

namespace {

// The rotation ffprobe reads from a clip's display matrix, in degrees.
int displayRotation(const QString& clip)
{
    // Only the first video stream's rotation is requested, printed without key or section wrapper,
    // so the output is a bare number that toInt can parse. A failed run, a clip without the side
    // data or text that is not an integer all come back as 0, which the caller has to treat as "no
    // quarter turn".
    ProcessRequest r;
    r.program = QStringLiteral("ffprobe");
    r.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream_side_data=rotation"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), clip};
    r.timeout = std::chrono::seconds(20);
    const auto res = ProcessRunner::run(r);
    return res ? QString::fromUtf8(res->standardOutput).trimmed().toInt() : 0;
}

// GoogleTest builds a new fixture object for each test, so every test has its own temporary folder
// and names such as preview.jpg can be reused. The folder and its contents go when the fixture is
// destroyed. The clip helpers return a path, so they check with EXPECT: ASSERT needs a void
// function. After a failed ffmpeg run they still return the path, and the test carries on with it.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGui();
        // A skip raised in SetUp also keeps the test body from running, so the tests below can
        // call ffmpeg without checking for it again.
        if (!have("ffmpeg") || !have("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed for media fixtures";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // 320x180 stored frames, left half red and right half blue, with a
    // quarter turn in the track's display matrix.
    QString rotatedClip()
    {
        const QString flat = path(QStringLiteral("flat.mp4"));
        const QString out = path(QStringLiteral("rotated.mp4"));
        // Two 160x180 colour fields stacked side by side give the 320x180 frame, with the red/blue
        // seam at x = 160. The colours mark the stored left and right edges, so a test can tell
        // which way a frame was turned.
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=red:s=160x180:r=25:d=1[a];color=c=blue:s=160x180:r=25:d=1[b];"
                                           "[a][b]hstack"),
                            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                            QStringLiteral("2"), flat}));
        // The turn goes into the track's display matrix when the stream is copied.
        EXPECT_TRUE(ffmpeg({QStringLiteral("-i"), flat, QStringLiteral("-c"), QStringLiteral("copy"),
                            QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), out}));
        return out;
    }

    QString tone(const QString& name, const QString& expression, double seconds)
    {
        const QString out = path(name);
        // The expression is pasted into an ffmpeg filter graph, where a bare comma ends the
        // filter, so callers must escape commas as "\\,". Samples are stored as 16-bit PCM at 48
        // kHz: an amplitude of 0.1 peaks at about 0.1 * 32768 = 3277.
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds),
                            QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), out}));
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(Pictures, RotatedClipFrameComesOutUpright)
{
    const QString clip = rotatedClip();
    // The size bounds the longer side after turning: 320x180 becomes 180x320 upright and is scaled
    // to 90x160.
    const auto frame = MediaPictures::videoFrame(clip, 160);
    ASSERT_TRUE(frame);
    // The picture is written before the checks on it, so it is there to look at when one of them
    // fails.
    frame->save(samplesFolder() + QStringLiteral("/rotated-clip-frame.png"));
    EXPECT_GT(frame->height(), frame->width()) << "the quarter turn was not applied";
    EXPECT_EQ(std::max(frame->width(), frame->height()), 160);
    // The matrix's angle turns counter-clockwise: +90 takes the stored left
    // edge to the bottom, -90 to the top.
    const int angle = displayRotation(clip);
    // Either sign is accepted, and the expected colours follow from it. With +90 the stored left
    // edge, red, lands at the bottom and blue is on top; with -90 it is the other way round. A 0
    // from displayRotation stops the test here, since there would be no turn to judge.
    ASSERT_TRUE(angle == 90 || angle == -90) << angle;
    // Both samples sit on the middle column, five rows in from the top and bottom, far from the
    // seam that now runs across the middle of the frame.
    const QRgb topColour = frame->pixel(frame->width() / 2, 5);
    const QRgb bottomColour = frame->pixel(frame->width() / 2, frame->height() - 5);
    EXPECT_TRUE(angle == 90 ? isBluish(topColour) && isReddish(bottomColour)
                            : isReddish(topColour) && isBluish(bottomColour));
}

TEST_F(Pictures, FrameTimeFollowsTheClipLength)
{
    // 2.0 s still belongs to the clips that show their first frame, as does a clip of unknown
    // length. Longer clips move in: 10 s gives 1 s and 60 s gives 3 s.
    struct Case { std::optional<double> seconds; double at; };
    for (const Case& c : {Case{1.5, 0}, Case{2.0, 0}, Case{10, 1}, Case{60, 3}, Case{std::nullopt, 0}})
        EXPECT_DOUBLE_EQ(MediaPictures::frameTime(c.seconds), c.at);
}

TEST_F(Pictures, FrameIsTakenWhereTheRuleSays)
{
    // Red for the first 0.8 s, blue after: a 10 s clip shows its frame at
    // 1 s (blue), a 1.5 s clip its first frame (red).
    const auto clip = [&](const QString& name, double seconds) {
        const QString out = path(name);
        // The blue part gets what is left after the 0.8 s of red: 9.2 s for the 10 s clip, 0.7 s
        // for the 1.5 s one. The length passed in must therefore be above 0.8.
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=red:s=64x36:r=25:d=0.8[a];color=c=blue:s=64x36:r=25:d=%1[b];"
                                           "[a][b]concat=n=2:v=1:a=0")
                                .arg(seconds - 0.8),
                            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                            out}));
        return out;
    };
    const auto longFrame = MediaPictures::videoFrame(clip(QStringLiteral("ten.mp4"), 10), 64);
    const auto shortFrame = MediaPictures::videoFrame(clip(QStringLiteral("short.mp4"), 1.5), 64);
    ASSERT_TRUE(longFrame && shortFrame);
    // The limit of 64 equals the stored width, so the frame stays 64x36 and (32, 18) is its
    // centre.
    EXPECT_TRUE(isBluish(longFrame->pixel(32, 18)));
    EXPECT_TRUE(isReddish(shortFrame->pixel(32, 18)));
}

TEST_F(Pictures, ExifTurnedStillComesOutUpright)
{
    if (!have("exiv2"))
        GTEST_SKIP() << "exiv2 is needed to tag the still";
    const QString still = path(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=150x200:d=1[a];color=c=blue:s=150x200:d=1[b];[a][b]hstack"),
                        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
                        still}));
    // Orientation 6 asks the viewer to turn the picture a quarter clockwise, which brings the
    // stored left edge to the top. The 300x200 still therefore stands as 200x300 with red above
    // blue.
    ASSERT_TRUE(runTool(QStringLiteral("exiv2"), {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation Short 6"),
                                                  QStringLiteral("mo"), still}));
    const auto picture = MediaPictures::stillPicture(still, 100);
    ASSERT_TRUE(picture);
    picture->save(samplesFolder() + QStringLiteral("/exif-still.png"));
    EXPECT_EQ(picture->height(), 100);
    // 200x300 fitted into 100 is 66.67 wide, so a result rounded up or down is accepted.
    EXPECT_NEAR(picture->width(), 67, 1);
    EXPECT_TRUE(isReddish(picture->pixel(33, 5)));
    EXPECT_TRUE(isBluish(picture->pixel(33, 95)));
}

TEST_F(Pictures, RedClipShowsItsStoredPreview)
{
    // The preview lives in the clip's companion file after its marker; it is
    // decoded by the still tool, not here.
    const QString still = path(QStringLiteral("preview.jpg"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=blue:s=160x90:d=1"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        still}));
    QFile jpeg(still);
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    QFile companion(path(QStringLiteral("A001_C002_0412XY.RTN")));
    ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
    // The JPEG starts after the 12-byte marker and eight more bytes, so the reader has to find the
    // marker and skip the gap before it can decode.
    companion.write(QByteArray("REDTHUMBNAIL") + QByteArray(8, 0) + jpeg.readAll());
    // Closing flushes the buffered bytes to disk; the companion must be complete before
    // videoPicture looks for it.
    companion.close();
    // This leaves an empty clip, so the blue picture can only come from the companion. The
    // companion's name is the clip's without the trailing _001 part.
    QFile(path(QStringLiteral("A001_C002_0412XY_001.R3D"))).open(QIODevice::WriteOnly);
    const auto picture = MediaPictures::videoPicture(path(QStringLiteral("A001_C002_0412XY_001.R3D")), 80);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(80, 45));
    EXPECT_TRUE(isBluish(picture->pixel(40, 22)));
}

TEST_F(Pictures, CameraRawWithoutPreviewIsDevelopedUpright)
{
    if (!have("python3"))
        GTEST_SKIP() << "python3 writes the RAW fixture";
    const QString raw = path(QStringLiteral("A001.DNG"));
    ASSERT_TRUE(runTool(QStringLiteral("python3"),
                        {QStringLiteral(TOLVANE_TEST_DATA "/make-dng.py"), raw, QStringLiteral("6")}));
    // The limit of 100 is an upper bound, not a target: a smaller picture comes back at its own
    // size and is not enlarged.
    const auto picture = MediaPictures::stillPicture(raw, 100);
    ASSERT_TRUE(picture);
    picture->save(samplesFolder() + QStringLiteral("/raw-developed.png"));
    // Developed at half size (32x16) and turned a quarter by its orientation.
    EXPECT_EQ(picture->size(), QSize(16, 32));
    const QRgb c = picture->pixel(8, 16);
    // Red only has to lead the other two channels, because developing RAW data applies white
    // balance and tone, which shift the exact values.
    EXPECT_GT(qRed(c), qGreen(c));
    EXPECT_GT(qRed(c), qBlue(c));
}

TEST_F(Pictures, CameraRawShowsItsEmbeddedPreviewTurnedByTheFile)
{
    if (!have("python3"))
        GTEST_SKIP() << "python3 writes the RAW fixture";
    // The mosaic is red; the camera's preview is blue, so the colour says
    // which one the picture came from.
    const QString preview = path(QStringLiteral("preview.jpg"));
    // The colour source has no duration and would run without end; asking for one frame is what
    // makes ffmpeg stop.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=blue:s=120x80"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        preview}));
    const QString raw = path(QStringLiteral("A002.DNG"));
    ASSERT_TRUE(runTool(QStringLiteral("python3"),
                        {QStringLiteral(TOLVANE_TEST_DATA "/make-dng.py"), raw, QStringLiteral("6"), preview}));
    const auto picture = MediaPictures::stillPicture(raw, 100);
    ASSERT_TRUE(picture);
    // The 120x80 preview is stored lying down. Turned by the file's orientation it is 80x120,
    // which fits into 100 as 66.67x100. An unturned preview would be wider than high and fail
    // here.
    EXPECT_EQ(picture->height(), 100);
    EXPECT_NEAR(picture->width(), 67, 1);
    EXPECT_TRUE(isBluish(picture->pixel(picture->width() / 2, 50)));
}

TEST_F(Pictures, NoPictureFromWhatIsNotOne)
{
    const QString text = path(QStringLiteral("notes.jpg"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    // The .jpg name does not make a picture: unreadable bytes give an empty result through both
    // the still and the video path, and so does a file that does not exist.
    EXPECT_FALSE(MediaPictures::stillPicture(text, 100));
    EXPECT_FALSE(MediaPictures::videoFrame(text, 100));
    EXPECT_FALSE(MediaPictures::stillPicture(path(QStringLiteral("missing.jpg")), 100));
    // A RAW name over bytes LibRaw refuses: no picture, and the tool survives.
    const QString raw = path(QStringLiteral("broken.cr2"));
    QFile r(raw);
    ASSERT_TRUE(r.open(QIODevice::WriteOnly));
    r.write(QByteArray(4096, '\x42'));
    r.close();
    EXPECT_FALSE(MediaPictures::stillPicture(raw, 100));
    // Blackmagic RAW waits for the still tool; once one is installed, its
    // picture is the clip's.
    const QString braw = path(QStringLiteral("A001.braw"));
    // A001.braw is never written to disk, so the picture obtained further down can come only from
    // the function installed as the still tool.
    EXPECT_EQ(MediaPictures::askStillTool(braw, 100).reason, QStringLiteral("no picture"));
    EXPECT_FALSE(MediaPictures::videoPicture(braw, 100));
    MediaPictures::setStillTool([](const QString&, int size) {
        QImage still(size, size / 2, QImage::Format_RGB32);
        still.fill(Qt::blue);
        return MediaPictures::StillToolAnswer{still, {}};
    });
    const auto fromTool = MediaPictures::videoPicture(braw, 100);
    // The tool is set on the class, not on an object, and would outlive this test. It is reset
    // before the ASSERT below, because a failing ASSERT returns at once and would leave the
    // function in place for later tests.
    MediaPictures::setStillTool({});
    ASSERT_TRUE(fromTool);
    EXPECT_EQ(fromTool->size(), QSize(100, 50));
}

TEST_F(Pictures, ThumbnailsOnlyForFilesWithSomethingToRead)
{
    const QString clip = rotatedClip();
    ReportFile landed;
    landed.role = FileRole::video;
    landed.landedURL = clip;
    // Nothing landed for this one, but it was verified, so its picture is read from the source.
    ReportFile verifiedOnCard;
    verifiedOnCard.role = FileRole::video;
    verifiedOnCard.ok = true;
    verifiedOnCard.sourceURL = clip;
    // Its source is the same readable clip, so it is left out because of its state and not because
    // the file cannot be opened.
    ReportFile failed; // neither landed nor verified
    failed.role = FileRole::video;
    failed.sourceURL = clip;
    ReportFile sound;
    sound.role = FileRole::audio;
    sound.landedURL = tone(QStringLiteral("t.wav"), QStringLiteral("0.1*sin(2*PI*440*t)"), 0.5);
    // The copy is a readable, landed clip and would earn a thumbnail if it were reached. It needs
    // an id of its own, or it would share the map key of landed and the size check could not
    // reveal it.
    ReportFile beyond = landed;
    beyond.id = QUuid::createUuid();

    // The limit of 3 counts files considered, not thumbnails made: only two come out, yet the last
    // clip is still left out.
    const auto thumbs = MediaPictures::makeReportThumbnails({landed, verifiedOnCard, failed, sound, beyond}, 3, 64);
    EXPECT_EQ(thumbs.size(), 2u);
    EXPECT_TRUE(thumbs.count(landed.id));
    EXPECT_TRUE(thumbs.count(verifiedOnCard.id));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(thumbs.at(landed.id), "JPEG"));
    // The turned 180x320 frame fitted into 64 is 36x64.
    EXPECT_EQ(decoded.size(), QSize(36, 64));
}

TEST_F(Pictures, SineAtMinus20dBFSDrawsItsBarHeight)
{
    const QString take = tone(QStringLiteral("sine.wav"), QStringLiteral("0.1*sin(2*PI*440*t)"), 3);
    const auto strip = Waveform::render(take, Waveform::proofWidth, Waveform::proofHeight);
    ASSERT_TRUE(strip);
    strip->save(samplesFolder() + QStringLiteral("/sine-minus20-waveform.png"));
    EXPECT_EQ(strip->size(), QSize(1424, 72));
    // The expected height fits a scale of 60 dB over 70 pixels: 20 dB below full scale leaves
    // 40/60 of 70, or 46.67.
    EXPECT_NEAR(Waveform::barHeight(3277, 72), 46.67, 0.01);
    // At 101 samples a column and about 109 samples a period, each column spans more than half a
    // wave and so holds a peak. That is why the bars are level at both ends and in the middle.
    for (int x : {10, 700, 1413})
        EXPECT_NEAR(inkedHeight(*strip, x, 75), 46.7, 1.0) << "column " << x;
    EXPECT_EQ(qRed(strip->pixel(700, 2)), 255); // white above the bar
}

TEST_F(Pictures, ColumnsFollowTheRealSampleRate)
{
    // Two seconds of tone, then one of silence: the silence fills the last
    // third of the strip, no more and no less.
    const QString take = tone(QStringLiteral("tone-then-silence.wav"),
                              QStringLiteral("if(lt(t\\,2)\\,0.5*sin(2*PI*440*t)\\,0)"), 3);
    // 300 columns over 3 s are 100 a second, or 480 samples each, so the tone ends at column 200.
    // Columns 190 and 205 lie close on either side; a wrong sample rate would move the edge past
    // one of them.
    const auto strip = Waveform::render(take, 300, 72);
    ASSERT_TRUE(strip);
    EXPECT_GT(inkedHeight(*strip, 190, 75), 40);
    EXPECT_LT(inkedHeight(*strip, 205, 75), 1.0);
    EXPECT_LT(inkedHeight(*strip, 299, 75), 1.0);
}

TEST_F(Pictures, NoWaveformWithoutSound)
{
    // A take that is silent throughout gives no strip at all, unlike silent stretches within a
    // sounding take, which are drawn as a thin line.
    const QString silence = tone(QStringLiteral("silence.wav"), QStringLiteral("0"), 1);
    EXPECT_FALSE(Waveform::render(silence, 300, 72));
    EXPECT_FALSE(Waveform::render(rotatedClip(), 300, 72)); // no sound track
    const QString take = tone(QStringLiteral("short.wav"), QStringLiteral("0.5*sin(2*PI*440*t)"), 0.2);
    // Nine pixels is the smallest size accepted in either direction: 8 is refused as width and as
    // height, 9x9 is drawn.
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
    // With one sample per column, two samples fill the first two of four columns and the rest stay
    // 0. The magnitude of -32768 is 32768, which does not fit a qint16, so it has to be held at
    // 32767.
    const qint16 samples[] = {-32768, 33};
    table.add(samples, 2);
    table.finish();
    EXPECT_EQ(table.peaks(), (std::vector<qint16>{32767, 33, 0, 0}));
    EXPECT_DOUBLE_EQ(Waveform::barHeight(32767, 72), 70.0);
    // 33 is about 60 dB below full scale, where the bar would all but vanish; it gets the same 0.6
    // minimum as silence.
    EXPECT_DOUBLE_EQ(Waveform::barHeight(33, 72), 0.6);
    EXPECT_DOUBLE_EQ(Waveform::barHeight(0, 72), 0.6);
    // 3 s at 48 kHz are 144000 samples, and over 1424 columns that is 101.1 each. One millisecond
    // has just 48 samples, fewer than there are columns, and the result is held at 1 instead of
    // falling to 0.
    EXPECT_EQ(Waveform::samplesPerColumn(3.0, 48000, 1424), 101);
    EXPECT_EQ(Waveform::samplesPerColumn(0.001, 48000, 1424), 1);
}

} // namespace

namespace {

// A decoder that never finishes is killed at its time-out: the papers go on
// without the picture, and nothing of it runs in our process.
TEST(HungDecoder, FramesAndWaveformsGiveUpAtTheirTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto script = [&](const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body);
        // The script must be closed before it is run: that flushes its text, and Linux refuses to
        // execute a file still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    // The ffprobe script answers at once with a plausible 3 s, 48 kHz stream, so the code gets
    // past probing and reaches the ffmpeg that hangs. There, exec replaces the shell with sleep,
    // so killing the started process ends the sleep itself and leaves no child holding the output
    // pipe open.
    const FFmpegPrograms hanging{
        script(QStringLiteral("ffmpeg"), "exec sleep 60\n"),
        script(QStringLiteral("ffprobe"),
               "echo '{\"streams\":[{\"sample_rate\":\"48000\",\"duration\":\"3.0\"}],\"format\":{\"duration\":\"3.0\"}}'\n")};
    const QString clip = dir.filePath(QStringLiteral("A001.MOV"));
    // An empty file is enough, since neither script reads its arguments.
    QFile(clip).open(QIODevice::WriteOnly);

    MediaPictures::Options pictureOptions;
    pictureOptions.programs = hanging;
    pictureOptions.limits.timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(MediaPictures::videoFrame(clip, 100, pictureOptions));

    Waveform::Options waveOptions;
    waveOptions.programs = hanging;
    // Waveforms take their time limit from a setting of their own, so it is shortened separately
    // from the one for pictures.
    waveOptions.decodeBase = std::chrono::milliseconds(500);
    EXPECT_FALSE(Waveform::render(clip, 300, 72, waveOptions));
}

} // namespace
