// The pictures every paper shows, from real media made here by ffmpeg: clips
// that show by their colour which second the frame came from, a clip stored
// on its side with a rotation in its track, stills whose EXIF says "turn me",
// RED's stored preview, camera RAW with and without a preview, and a decoder
// that never finishes.

#include "printed/MediaPictures.h"

#include "MediaTestTools.h"
#include "ReportFixtures.h"
#include "Samples.h"

#include "ClipMaking.h"
#include "OpenWatch.h"
#include "foundation/BackgroundPriority.h"
#include "foundation/MediaInput.h"
#include "foundation/ProcessRunner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

#include <sys/resource.h>

using namespace tolvane;
using namespace tolvane::mediatest;

namespace {

bool reddishCentre(const QImage& image) { return isReddish(image.pixel(image.width() / 2, image.height() / 2)); }

// The rotation ffprobe reads from a clip's display matrix, in degrees.
int displayRotation(const QString& clip)
{
    ProcessRequest r;
    r.program = QStringLiteral("ffprobe");
    r.arguments = {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                   QStringLiteral("v:0"), QStringLiteral("-show_entries"), QStringLiteral("stream_side_data=rotation"),
                   QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), clip};
    r.timeout = std::chrono::seconds(20);
    const auto res = ProcessRunner::run(r);
    return res ? QString::fromUtf8(res->standardOutput).trimmed().toInt() : 0;
}

class MediaPicturesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have("ffmpeg") || !have("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed for media fixtures";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    // A black 160x90 clip that is red only around the second `redAt`, so the
    // frame a picture was taken from can be told by its colour.
    QString markedClip(const QString& name, double seconds, double redAt)
    {
        const QString out = path(name);
        const QString geq =
            QStringLiteral("geq=r='if(between(T,%1,%2),255,0)':g=0:b=0").arg(redAt - 0.08).arg(redAt + 0.08);
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=black:s=160x90:r=5:d=%1,format=yuv444p,%2,format=yuv420p")
                                .arg(seconds)
                                .arg(geq),
                            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                            QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("5"), out}))
            << name.toStdString();
        return out;
    }

    // 320x180 stored frames, left half red and right half blue, with a
    // quarter turn in the track's display matrix.
    QString rotatedClip()
    {
        const QString flat = path(QStringLiteral("flat.mp4"));
        const QString out = path(QStringLiteral("rotated.mp4"));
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

    QTemporaryDir dir;
};

TEST(MediaPictures, FrameTimeFollowsTheClipLength)
{
    struct Case { std::optional<double> seconds; double at; };
    for (const Case& c : {Case{1.5, 0}, Case{2.0, 0}, Case{10, 1}, Case{60, 3}, Case{std::nullopt, 0}})
        EXPECT_DOUBLE_EQ(MediaPictures::frameTime(c.seconds), c.at);
}

TEST_F(MediaPicturesTest, FrameIsTakenWhereTheRuleSays)
{
    // Red only around the second the rule picks. The rule itself is checked
    // above; one clip shows the picture really comes from that second, at
    // its own size. TOLVANE_SLOW_TESTS=1 also runs the short and the
    // minute-long clip.
    struct Case { const char* name; double seconds; double redAt; };
    std::vector<Case> cases{{"ten.mp4", 10, 1.0}};
    if (qEnvironmentVariableIsSet("TOLVANE_SLOW_TESTS"))
        cases.insert(cases.end(), {{"short-marked.mp4", 1.5, 0.0}, {"minute.mp4", 60, 3.0}});
    for (const Case& c : cases) {
        const auto picture = MediaPictures::videoFrame(markedClip(QString::fromLatin1(c.name), c.seconds, c.redAt), 160);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->size(), QSize(160, 90)) << c.name;
        EXPECT_TRUE(reddishCentre(*picture)) << c.name << ": the frame at " << c.redAt << " s";
    }

    // Red for the first 0.8 s, blue after: a 10 s clip shows its frame at
    // 1 s (blue), a 1.5 s clip its first frame (red).
    const auto clip = [&](const QString& name, double seconds) {
        const QString out = path(name);
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("color=c=red:s=64x36:r=25:d=0.8[a];color=c=blue:s=64x36:r=25:d=%1[b];"
                                           "[a][b]concat=n=2:v=1:a=0")
                                .arg(seconds - 0.8),
                            QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"),
                            out}));
        return out;
    };
    const auto longFrame = MediaPictures::videoFrame(clip(QStringLiteral("ten-split.mp4"), 10), 64);
    const auto shortFrame = MediaPictures::videoFrame(clip(QStringLiteral("short.mp4"), 1.5), 64);
    ASSERT_TRUE(longFrame && shortFrame);
    EXPECT_TRUE(isBluish(longFrame->pixel(32, 18)));
    EXPECT_TRUE(isReddish(shortFrame->pixel(32, 18)));
}

TEST_F(MediaPicturesTest, RotatedClipFrameComesOutUpright)
{
    const QString clip = rotatedClip();
    const auto frame = MediaPictures::videoFrame(clip, 160);
    ASSERT_TRUE(frame);
    frame->save(samples::path(QStringLiteral("rotated-clip-frame.png")));
    EXPECT_GT(frame->height(), frame->width()) << "the quarter turn was not applied";
    EXPECT_EQ(std::max(frame->width(), frame->height()), 160);
    // The matrix's angle turns counter-clockwise: +90 takes the stored left
    // edge to the bottom, -90 to the top.
    const int angle = displayRotation(clip);
    ASSERT_TRUE(angle == 90 || angle == -90) << angle;
    const QRgb topColour = frame->pixel(frame->width() / 2, 5);
    const QRgb bottomColour = frame->pixel(frame->width() / 2, frame->height() - 5);
    EXPECT_TRUE(angle == 90 ? isBluish(topColour) && isReddish(bottomColour)
                            : isReddish(topColour) && isBluish(bottomColour));

    // A 160x90 clip recorded on its side comes out standing at 90x160.
    const QString plain = markedClip(QStringLiteral("plain-turned.mp4"), 3, 0.0);
    const QString turned = path(QStringLiteral("turned.mp4"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), turned}));
    const auto upright = MediaPictures::videoFrame(turned, 160);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(90, 160));
}

TEST_F(MediaPicturesTest, ExifTurnedStillComesOutUpright)
{
    if (!have("exiv2"))
        GTEST_SKIP() << "exiv2 is needed to tag the stills";
    // A plain 600x400 still fits 280 as 280x187 (186.7 rounded); told to
    // turn a quarter, it stands at 187x280.
    const QString still = path(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=600x400"),
                        QStringLiteral("-frames:v"), QStringLiteral("1"), still}));
    const auto plain = MediaPictures::stillPicture(still, 280);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), QSize(280, 187));
    ASSERT_TRUE(runTool(QStringLiteral("exiv2"), {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation 6"), still}));
    const auto standing = MediaPictures::stillPicture(still, 280);
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->size(), QSize(187, 280));

    // Left red, right blue; turned a quarter clockwise the red is on top.
    const QString turned = path(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=150x200:d=1[a];color=c=blue:s=150x200:d=1[b];[a][b]hstack"),
                        QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("2"),
                        turned}));
    ASSERT_TRUE(runTool(QStringLiteral("exiv2"), {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation Short 6"),
                                                  QStringLiteral("mo"), turned}));
    const auto picture = MediaPictures::stillPicture(turned, 100);
    ASSERT_TRUE(picture);
    picture->save(samples::path(QStringLiteral("exif-still.png")));
    EXPECT_EQ(picture->height(), 100);
    EXPECT_NEAR(picture->width(), 67, 1);
    EXPECT_TRUE(isReddish(picture->pixel(33, 5)));
    EXPECT_TRUE(isBluish(picture->pixel(33, 95)));
}

TEST_F(MediaPicturesTest, RedClipShowsItsStoredPreview)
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
    companion.write(QByteArray("REDTHUMBNAIL") + QByteArray(8, 0) + jpeg.readAll());
    companion.close();
    QFile(path(QStringLiteral("A001_C002_0412XY_001.R3D"))).open(QIODevice::WriteOnly);
    const auto picture = MediaPictures::videoPicture(path(QStringLiteral("A001_C002_0412XY_001.R3D")), 80);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->size(), QSize(80, 45));
    EXPECT_TRUE(isBluish(picture->pixel(40, 22)));
}

TEST_F(MediaPicturesTest, CameraRawWithoutPreviewIsDevelopedUpright)
{
    if (!have("python3"))
        GTEST_SKIP() << "python3 writes the RAW fixture";
    const QString raw = path(QStringLiteral("A001.DNG"));
    ASSERT_TRUE(runTool(QStringLiteral("python3"),
                        {QStringLiteral(TOLVANE_TEST_DATA "/make-dng.py"), raw, QStringLiteral("6")}));
    const auto picture = MediaPictures::stillPicture(raw, 100);
    ASSERT_TRUE(picture);
    picture->save(samples::path(QStringLiteral("raw-developed.png")));
    // Developed at half size (32x16) and turned a quarter by its orientation.
    EXPECT_EQ(picture->size(), QSize(16, 32));
    const QRgb c = picture->pixel(8, 16);
    EXPECT_GT(qRed(c), qGreen(c));
    EXPECT_GT(qRed(c), qBlue(c));
}

TEST_F(MediaPicturesTest, CameraRawShowsItsEmbeddedPreviewTurnedByTheFile)
{
    if (!have("python3"))
        GTEST_SKIP() << "python3 writes the RAW fixture";
    // The mosaic is red; the camera's preview is blue, so the colour says
    // which one the picture came from.
    const QString preview = path(QStringLiteral("preview.jpg"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=blue:s=120x80"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                        preview}));
    const QString raw = path(QStringLiteral("A002.DNG"));
    ASSERT_TRUE(runTool(QStringLiteral("python3"),
                        {QStringLiteral(TOLVANE_TEST_DATA "/make-dng.py"), raw, QStringLiteral("6"), preview}));
    const auto picture = MediaPictures::stillPicture(raw, 100);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height(), 100);
    EXPECT_NEAR(picture->width(), 67, 1);
    EXPECT_TRUE(isBluish(picture->pixel(picture->width() / 2, 50)));
}

TEST_F(MediaPicturesTest, NoPictureFromWhatIsNotOne)
{
    const QString text = path(QStringLiteral("notes.jpg"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
    f.close();
    EXPECT_FALSE(MediaPictures::stillPicture(text, 100));
    EXPECT_FALSE(MediaPictures::videoFrame(text, 100));
    EXPECT_FALSE(MediaPictures::stillPicture(path(QStringLiteral("missing.jpg")), 100));
    // Not a clip at all, under a clip's name.
    QFile junk(path(QStringLiteral("junk.mov")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(MediaPictures::videoFrame(junk.fileName(), 160));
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
    EXPECT_EQ(MediaPictures::askStillTool(braw, 100).reason, QStringLiteral("no picture"));
    EXPECT_FALSE(MediaPictures::videoPicture(braw, 100));
    MediaPictures::setStillTool([](const QString&, int size) {
        QImage still(size, size / 2, QImage::Format_RGB32);
        still.fill(Qt::blue);
        return MediaPictures::StillToolAnswer{still, {}};
    });
    const auto fromTool = MediaPictures::videoPicture(braw, 100);
    MediaPictures::setStillTool({});
    ASSERT_TRUE(fromTool);
    EXPECT_EQ(fromTool->size(), QSize(100, 50));
}

// Many stills go to one decoder; each answer is still the one a decoder of
// its own gives: a still that ends its decoder or holds it past its time-out
// is asked for again alone, and the stills after it go on in a new decoder.
TEST_F(MediaPicturesTest, StillsDecodedTogetherAnswerAsEachAlone)
{
    const QString real = MediaPictures::locatePictureTool();
    ASSERT_FALSE(real.isEmpty());
    const auto still = [&](const QString& name, const QString& size) {
        const QString file = path(name);
        EXPECT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                            QStringLiteral("testsrc=s=") + size, QStringLiteral("-frames:v"), QStringLiteral("1"), file}));
        return file;
    };
    const QString notPicture = path(QStringLiteral("notes.jpg"));
    QFile text(notPicture);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    const std::vector<QString> paths{still(QStringLiteral("A.jpg"), QStringLiteral("600x400")),
                                     notPicture,
                                     still(QStringLiteral("boom.jpg"), QStringLiteral("300x500")),
                                     path(QStringLiteral("missing.jpg")),
                                     still(QStringLiteral("slow.jpg"), QStringLiteral("200x200")),
                                     still(QStringLiteral("B.png"), QStringLiteral("640x360"))};
    // A decoder that dies at boom.jpg and hangs at slow.jpg when they come
    // among others; alone, it is the real one.
    const QString tool = path(QStringLiteral("picture-tool"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/bash\n"
                                "if [ \"$1\" = stills ]; then\n"
                                "  while IFS= read -r -d '' p; do\n"
                                "    case \"$p\" in *boom.jpg) kill -SEGV $$ ;; *slow.jpg) sleep 30 ;; esac\n"
                                "    printf '%s\\0' \"$p\" | '%1' stills --size \"$3\"\n"
                                "  done\n"
                                "  exit 0\n"
                                "fi\n"
                                "exec '%1' \"$@\"\n")
                     .arg(real)
                     .toUtf8());
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    MediaPictures::Options options;
    options.pictureTool = tool;
    options.limits.timeout = std::chrono::milliseconds(3000);
    const auto together = MediaPictures::stillPictures(paths, 280, options);
    ASSERT_EQ(together.size(), paths.size());
    const std::vector<std::optional<QSize>> expected{QSize(280, 187), std::nullopt, QSize(168, 280),
                                                     std::nullopt,    QSize(200, 200), QSize(280, 158)};
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        const auto alone = MediaPictures::stillPicture(paths[i], 280);
        ASSERT_EQ(together[i].has_value(), expected[i].has_value());
        ASSERT_EQ(alone.has_value(), expected[i].has_value());
        if (!expected[i])
            continue;
        EXPECT_EQ(together[i]->size(), *expected[i]);
        EXPECT_EQ(together[i]->convertToFormat(QImage::Format_RGB32), alone->convertToFormat(QImage::Format_RGB32));
    }
}

// ffmpeg reads a card file only through its own file URL with the camera,
// sound and still readers named before it.
TEST(MediaChild, InputIsOneLocalFileWithNamedReaders)
{
    const QStringList args = MediaChild::inputArguments(QStringLiteral("/card/CLIP/../CLIP/-i concat:a|b.mov"));
    ASSERT_GE(args.size(), 2);
    EXPECT_EQ(args.at(args.size() - 2), QStringLiteral("-i"));
    EXPECT_EQ(args.last(), QStringLiteral("file:/card/CLIP/-i concat:a|b.mov"));
    const qsizetype protocols = args.indexOf(QStringLiteral("-protocol_whitelist"));
    ASSERT_GE(protocols, 0);
    EXPECT_EQ(args.value(protocols + 1), QStringLiteral("file"));
    const qsizetype formats = args.indexOf(QStringLiteral("-format_whitelist"));
    ASSERT_GE(formats, 0);
    EXPECT_EQ(args.value(formats + 1), MediaInput::mediaFormats());
    EXPECT_FALSE(MediaChild::leadingArguments().contains(QStringLiteral("-i")));
}

// A card "clip" that is a playlist naming a clip elsewhere, or a list naming
// its neighbour, gives no picture and never makes ffmpeg open the other clip.
TEST_F(MediaPicturesTest, AClipThatListsOtherFilesGivesNoPictureAndReadsNothingElse)
{
    const QString secret = path(QStringLiteral("elsewhere/secret.ts"));
    QDir().mkpath(QFileInfo(secret).path());
    ASSERT_TRUE(testsupport::makeClip(secret, 1));
    const QString card = path(QStringLiteral("card/CLIP"));
    QDir().mkpath(card);
    const QString sibling = card + QStringLiteral("/B001.ts");
    ASSERT_TRUE(QFile::copy(secret, sibling));
    ASSERT_TRUE(MediaPictures::videoFrame(sibling, 80)) << "the listed clip itself has a picture";

    const QByteArray hls = "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1,\n" + secret.toUtf8() + "\n#EXT-X-ENDLIST\n";
    struct Case {
        const char* name;
        QByteArray text;
        QString watched;
    };
    const Case cases[] = {
        {"A001.mp4", hls, secret},
        {"A002.mov", "ffconcat version 1.0\nfile B001.ts\n", sibling},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString clip = card + u'/' + QString::fromLatin1(c.name);
        QFile f(clip);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.text);
        f.close();
        const testsupport::OpenWatch watch(c.watched);
        ASSERT_TRUE(watch.watching());
        EXPECT_FALSE(MediaPictures::videoFrame(clip, 80));
        EXPECT_FALSE(watch.touched()) << "ffmpeg opened " << c.watched.toStdString();
    }
}

TEST_F(MediaPicturesTest, ThumbnailsOnlyForFilesWithSomethingToRead)
{
    const QString clip = rotatedClip();
    ReportFile landed;
    landed.role = FileRole::video;
    landed.landedURL = clip;
    ReportFile verifiedOnCard;
    verifiedOnCard.role = FileRole::video;
    verifiedOnCard.ok = true;
    verifiedOnCard.sourceURL = clip;
    ReportFile failed; // neither landed nor verified
    failed.role = FileRole::video;
    failed.sourceURL = clip;
    ReportFile sound;
    sound.role = FileRole::audio;
    sound.landedURL = path(QStringLiteral("t.wav"));
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("aevalsrc=0.1*sin(2*PI*440*t):s=48000:d=0.5"), QStringLiteral("-c:a"),
                        QStringLiteral("pcm_s16le"), *sound.landedURL}));
    ReportFile beyond = landed;
    beyond.id = QUuid::createUuid();

    const auto thumbs = MediaPictures::makeReportThumbnails({landed, verifiedOnCard, failed, sound, beyond}, 3, 64);
    EXPECT_EQ(thumbs.size(), 2u);
    EXPECT_TRUE(thumbs.count(landed.id));
    EXPECT_TRUE(thumbs.count(verifiedOnCard.id));
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(thumbs.at(landed.id), "JPEG"));
    EXPECT_EQ(decoded.size(), QSize(36, 64));
}

TEST_F(MediaPicturesTest, VerificationReportThumbnailsUpToTheLimit)
{
    const QString clip = markedClip(QStringLiteral("C0001.MP4"), 1, 0.0);
    std::vector<ReportFile> files;
    for (int i = 0; i < 6; ++i) {
        ReportFile f = fixtures::file(QStringLiteral("C%1.MP4").arg(i), QStringLiteral("C%1.MP4").arg(i), 0.1, {}, true);
        f.landedURL = clip;
        files.push_back(f);
    }
    files[1].landedURL.reset(); // verified: read from the card
    files[1].sourceURL = clip;
    files[2].landedURL.reset(); // neither landed nor verified: no picture
    files[2].ok = false;
    files[2].sourceURL = clip;
    files[3].role = FileRole::audio; // sound takes get none, but count
    files[4].landedURL = QUrl::fromLocalFile(clip).toString(); // a file URL is read as its path
    const auto thumbs = MediaPictures::makeReportThumbnails(files, 4, 160);
    EXPECT_TRUE(thumbs.count(files[0].id));
    EXPECT_TRUE(thumbs.count(files[1].id));
    EXPECT_FALSE(thumbs.count(files[2].id));
    EXPECT_FALSE(thumbs.count(files[3].id));
    EXPECT_TRUE(thumbs.count(files[4].id));  // the fourth work item
    EXPECT_FALSE(thumbs.count(files[5].id)); // beyond the limit
    EXPECT_EQ(thumbs.size(), 3u);
    const QImage back = QImage::fromData(thumbs.at(files[0].id), "JPEG");
    EXPECT_EQ(back.size(), QSize(160, 90));
}

// The papers' pictures are made below the caller's priority, so a busy
// machine gives the deck its turn first; the caller's own thread keeps its own.
TEST(MediaPictures, ThumbnailsAreMadeBelowTheCallersPriority)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::vector<ReportFile> files;
    for (int i = 0; i < 3; ++i) {
        ReportFile f = fixtures::file(QStringLiteral("S%1.JPG").arg(i), QStringLiteral("S%1.JPG").arg(i), 0.1, {}, true);
        f.landedURL = dir.filePath(QStringLiteral("S%1.JPG").arg(i));
        files.push_back(f);
    }
    errno = 0;
    const int caller = ::getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    std::mutex lock;
    std::vector<int> seen;
    MediaPictures::Options options;
    options.inFlight = 3;
    // Asked on the worker before each picture; stopping keeps the test from
    // starting any decoder.
    options.limits.shouldStop = [&] {
        const int mine = ::getpriority(PRIO_PROCESS, 0); // the calling thread's own on Linux
        std::lock_guard guard(lock);
        seen.push_back(mine);
        return true;
    };
    EXPECT_TRUE(MediaPictures::makeReportThumbnails(files, 3, 64, options).empty());
    ASSERT_FALSE(seen.empty());
    for (const int mine : seen)
        EXPECT_EQ(mine, std::min(caller + BackgroundPriority::steps, 19));
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), caller);
}

// A decoder that never finishes is killed at its time-out: the paper goes on
// without the picture, and nothing of it runs in our process.
TEST(MediaPictures, HungDecoderGivesUpAtItsTimeOut)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const FFmpegPrograms hanging = hangingDecoder(dir.path(), R"({"format":{"duration":"3.0"}})");
    const QString clip = dir.filePath(QStringLiteral("A001.MOV"));
    QFile(clip).open(QIODevice::WriteOnly);

    MediaPictures::Options options;
    options.programs = hanging;
    options.limits.timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(MediaPictures::videoFrame(clip, 100, options));
}

} // namespace
