/*
 * Makes small clips and stills with ffmpeg and exiv2, then checks the pictures ReportPictures
 * takes from them: from which moment, at what size, which way up and for which files. A clip is
 * black except for one brief red moment, so the colour of a picture tells its time; clip() sets
 * that moment and reddish() looks for it. Tests that need the tools skip without them, while the
 * frame time test is plain arithmetic and needs none.
 */
#include "printed/ReportPictures.h"

#include "ReportFixtures.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

bool haveTools()
{
    for (const char* tool : {"ffmpeg", "ffprobe", "exiv2"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave the test running.
#define SKIP_WITHOUT_TOOLS()                                                                                           \
    if (!haveTools())                                                                                                  \
    GTEST_SKIP() << "ffmpeg, ffprobe and exiv2 are needed to make and read the media fixtures"

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // The order matters, since an exit code means something only after a normal exit. A program
    // that cannot start, crashes or runs past 60 seconds counts as failed.
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A black clip that is red only around the second `redAt`, so the frame a
// picture was taken from can be told by its colour.
QString clip(const QString& dir, const QString& name, double seconds, double redAt, const QStringList& extra = {})
{
    const QString path = dir + QLatin1Char('/') + name;
    // At 5 frames a second the frames lie 0.2 s apart, so a window of 0.08 either way holds one
    // frame. For redAt = 1.0 it spans 0.92 to 1.08, and the neighbours at 0.8 and 1.2 stay black.
    // The quotes keep ffmpeg from taking the commas inside for the end of the filter.
    const QString geq = QStringLiteral("geq=r='if(between(T,%1,%2),255,0)':g=0:b=0").arg(redAt - 0.08).arg(redAt + 0.08);
    QStringList args{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                     QStringLiteral("-i"),
                     QStringLiteral("color=c=black:s=320x180:r=5:d=%1,format=yuv444p,%2,format=yuv420p").arg(seconds).arg(geq),
                     QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("5")};
    if (extra.isEmpty()) {
        args << path;
        // The path is returned even when ffmpeg fails, because an ASSERT cannot stand in a
        // function that returns a value. The caller's check on the picture stops the test instead.
        EXPECT_TRUE(run(QStringLiteral("ffmpeg"), args)) << name.toStdString();
        return path;
    }
    // Stream metadata such as a display rotation is written on a remux.
    const QString plain = dir + QStringLiteral("/plain-") + name;
    args << plain;
    EXPECT_TRUE(run(QStringLiteral("ffmpeg"), args)) << name.toStdString();
    // The extra arguments stand after the input and before the output because ffmpeg applies
    // options to the next file named.
    EXPECT_TRUE(run(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"),
                                                          QStringLiteral("-i"), plain, QStringLiteral("-c"), QStringLiteral("copy")}
                                                  + extra + QStringList{path}));
    return path;
}

// The limits are loose because lossy video does not give back pure red. The image must not be
// null, so callers assert that a picture came first.
bool reddish(const QImage& image)
{
    const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
    return c.red() > 180 && c.green() < 80 && c.blue() < 80;
}

} // namespace

TEST(ReportPictures, frameTimeByClipLength)
{
    // These values fit a tenth of the length held at 3 seconds: 10 gives 1, and 60 would give 6
    // but stops at 3. Clips up to and including 2 seconds, or of unknown length, use their first
    // frame.
    EXPECT_EQ(ReportPictures::frameTime(1.5), 0.0);
    EXPECT_EQ(ReportPictures::frameTime(2.0), 0.0);
    EXPECT_DOUBLE_EQ(ReportPictures::frameTime(10), 1.0);
    EXPECT_EQ(ReportPictures::frameTime(60), 3.0);
    EXPECT_EQ(ReportPictures::frameTime(std::nullopt), 0.0);
}

TEST(ReportPictures, clipsGiveTheirFrameAtTheRightTimeAndUpright)
{
    SKIP_WITHOUT_TOOLS();
    QTemporaryDir dir;
    struct Case {
        const char* name;
        double seconds;
        double redAt;
    };
    // Each redAt is what frameTime gives for that length, so the two tables must change together.
    for (const Case& c : {Case{"short.mp4", 1.5, 0.0}, Case{"ten.mp4", 10, 1.0}, Case{"minute.mp4", 60, 3.0}}) {
        const QString path = clip(dir.path(), QString::fromLatin1(c.name), c.seconds, c.redAt);
        const auto picture = ReportPictures::videoThumbnail(path, 160);
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(picture->width(), 160) << c.name;
        EXPECT_EQ(picture->height(), 90) << c.name;
        EXPECT_TRUE(reddish(*picture)) << c.name << ": the frame at " << c.redAt << " s";
    }
    // A clip recorded on its side comes out standing.
    const QString turned = clip(dir.path(), QStringLiteral("turned.mp4"), 3, 0.0,
                                {QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90")});
    const auto upright = ReportPictures::videoThumbnail(turned, 160);
    ASSERT_TRUE(upright);
    // The width asked for bounds the longer side: turned, the clip is 180 by 320 and halves to 90
    // by 160.
    EXPECT_EQ(upright->width(), 90);
    EXPECT_EQ(upright->height(), 160);
    // Not a clip at all.
    QFile junk(dir.path() + QStringLiteral("/junk.mov"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The name says movie but the content does not, so the result must be nothing at all, not a
    // blank picture.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    EXPECT_FALSE(ReportPictures::videoThumbnail(junk.fileName(), 160));
}

TEST(ReportPictures, stillsAreTurnedByTheirOrientation)
{
    SKIP_WITHOUT_TOOLS();
    QTemporaryDir dir;
    const QString still = dir.path() + QStringLiteral("/IMG_0001.JPG");
    ASSERT_TRUE(run(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                               QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=s=600x400"),
                                               QStringLiteral("-frames:v"), QStringLiteral("1"), still}));
    const auto plain = ReportPictures::stillThumbnail(still, 280);
    ASSERT_TRUE(plain);
    // 400 × 280 / 600 is 186.67, rounded to 187.
    EXPECT_EQ(plain->size(), QSize(280, 187));
    // Just the tag changes and the stored pixels stay as they were. Orientation 6 asks for a
    // quarter turn when shown, so the sides below must swap.
    ASSERT_TRUE(run(QStringLiteral("exiv2"), {QStringLiteral("-M"), QStringLiteral("set Exif.Image.Orientation 6"), still}));
    const auto turned = ReportPictures::stillThumbnail(still, 280);
    ASSERT_TRUE(turned);
    EXPECT_EQ(turned->size(), QSize(187, 280));
}

TEST(ReportPictures, onlyDeliveredOrVerifiedMediaGetPicturesUpToTheLimit)
{
    SKIP_WITHOUT_TOOLS();
    QTemporaryDir dir;
    const QString path = clip(dir.path(), QStringLiteral("C0001.MP4"), 1, 0.0);
    // All twelve entries share one clip, so whether a picture is made depends on the fields set
    // here and not on the media.
    std::vector<ReportFile> files;
    for (int i = 0; i < 12; ++i) {
        ReportFile f = fixtures::file(QStringLiteral("C%1.MP4").arg(i), QStringLiteral("C%1.MP4").arg(i), 0.1, {}, true);
        f.landedURL = path;
        files.push_back(f);
    }
    files[1].landedURL.reset(); // verified: read from the card
    files[1].sourceURL = path;
    files[2].landedURL.reset(); // neither landed nor verified: no picture
    files[2].ok = false;
    files[2].sourceURL = path;
    files[3].role = FileRole::audio; // sound takes get none
    const auto thumbs = ReportPictures::makeReportThumbnails(files, 10, 160);
    EXPECT_TRUE(thumbs.count(files[0].id));
    EXPECT_TRUE(thumbs.count(files[1].id));
    EXPECT_FALSE(thumbs.count(files[2].id));
    EXPECT_FALSE(thumbs.count(files[3].id));
    // File 2 is passed over without using up the limit, but the sound take does use a place. The
    // ten items are therefore 0, 1 and 3 to 10, which leaves 11 outside.
    EXPECT_TRUE(thumbs.count(files[10].id)); // the tenth work item
    EXPECT_FALSE(thumbs.count(files[11].id)); // beyond the limit
    EXPECT_EQ(thumbs.size(), 9u); // ten work items, one of them a sound take
    // The map holds encoded JPEG bytes under each file's id, so the picture is decoded again to
    // check its size.
    const QImage back = QImage::fromData(thumbs.at(files[0].id), "JPEG");
    EXPECT_EQ(back.size(), QSize(160, 90));
}
