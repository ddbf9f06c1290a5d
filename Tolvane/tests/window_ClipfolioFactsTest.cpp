// Clipfolio's facts on the real application under a display: a movie handed
// to the application opens the window with its cards, and a photo dropped on
// the window shows its picture and camera facts. Both are photographed.
#include "WindowTestSupport.h"
#include "foundation/ProcessRunner.h"
#include "recognition/FFmpegTools.h"
#include "ui/ClipfolioWindow.h"

#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::windowtest;

namespace {

// Runs a program to its end and is true only when the runner returned a result and that result
// reports success. The tests assert on it, so a media file that could not be made ends the test
// before anything opens it.
bool make(const QString& program, const QStringList& arguments)
{
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments;
    request.timeout = std::chrono::seconds(60);
    const auto r = ProcessRunner::run(request);
    return r && r->succeeded();
}

// Keeps the order of the window's sections, so a caller can compare a leading run of cards as well
// as look for one title.
QStringList titles(const ui::ClipfolioWindow& folio)
{
    QStringList out;
    for (const auto& s : folio.sections())
        out << s.title;
    return out;
}

TEST(ClipfolioFacts, AHandedMovieAndADroppedPhotoShowTheirCards)
{
    if (!onDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run to drive the real window";
    if (!FFmpegTools::locate())
        GTEST_SKIP() << "ffmpeg is not installed";
    DeckOnDisplay a;
    const QString clips = a.folder(QStringLiteral("clips"));
    const QString movie = clips + QStringLiteral("/A003C012_240501_R1AB.MOV");
    // The generated sources have no end of their own, so -t 2 sets the length. The two sines are
    // mapped one by one because ffmpeg would otherwise keep a single audio stream, and AUDIO 2
    // would never appear. The mov muxer writes free keys such as reel_name only with
    // use_metadata_tags.
    ASSERT_TRUE(make("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "smptehdbars=size=1920x1080:rate=30000/1001",
                                "-f", "lavfi", "-i", "sine=sample_rate=48000", "-f", "lavfi", "-i",
                                "sine=sample_rate=48000:frequency=880", "-t", "2", "-map", "0:v", "-map", "1:a", "-map",
                                "2:a", "-pix_fmt", "yuv422p10le", "-c:v", "prores_ks", "-profile:v", "3", "-c:a",
                                "pcm_s24le", "-timecode", "01:00:00:00", "-movflags", "use_metadata_tags",
                                "-metadata", "com.apple.quicktime.make=Tolvane Test", "-metadata",
                                "reel_name=A003", "-metadata", "application_platform=Tolvane Field Recorder",
                                movie}));
    a.start();
    ASSERT_TRUE(a.shown());

    // The window is not opened by the test: handing over the file must bring it up, so clipfolio()
    // is asked only afterwards.
    ASSERT_TRUE(a.app->openFiles({movie}));
    ui::ClipfolioWindow* folio = a.app->clipfolio();
    ASSERT_TRUE(folio && shownOnScreen(*folio));
    // Waits for the last of the five titles compared next; further cards may follow them.
    ASSERT_TRUE(spinUntil([&] { return titles(*folio).contains(QStringLiteral("AUDIO 2")); }, 60))
        << titles(*folio).join(u',').toStdString();
    EXPECT_EQ(titles(*folio).mid(0, 5), (QStringList{"FILE", "CONTAINER", "VIDEO", "AUDIO 1", "AUDIO 2"}));
    spinUntil([&] { return folio->previewShown(); }, 30);
    settle(300);
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-facts-movie.png"))));
    const QString text = folio->factsText();
    // One string across the line breaks also fixes the order and that nothing stands between these
    // facts. The rate is 30000/1001 = 29.97003, shown with two decimals.
    EXPECT_TRUE(text.contains(QStringLiteral("\n[VIDEO]\nCodec: PRORES  HQ\nResolution: 1920 \u00d7 1080\n"
                                             "Frame rate: 29.97 fps\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Pixel format: 10-bit 4:2:2  (yuv422p10le)\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("Timecode: 01:00:00:00\n"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\n[CAMERA]\nMake: Tolvane Test\nReel: A003\n"))) << qPrintable(text);

    // A label longer than its column goes on a second line at a space: it
    // is never cut inside a word, and every line fits the column.
    QLabel* platform = nullptr;
    // Only the first word is matched, since a line break may stand where the space was.
    for (QLabel* label : folio->findChildren<QLabel*>(QStringLiteral("label")))
        if (label->text().startsWith(QStringLiteral("APPLICATION")))
            platform = label;
    ASSERT_TRUE(platform) << qPrintable(text);
    // Joining with spaces undoes a break made at a space. A break inside a word would show:
    // "PLAT\nFORM" becomes "PLAT FORM" and differs.
    EXPECT_EQ(platform->text().split(u'\n').join(u' '), QStringLiteral("APPLICATION PLATFORM"))
        << qPrintable(platform->text());
    for (const QString& line : platform->text().split(u'\n'))
        EXPECT_LE(platform->fontMetrics().horizontalAdvance(line), platform->width()) << qPrintable(line);
    // The width check alone would pass with the second line cut off below.
    EXPECT_GE(platform->height(), 2 * platform->fontMetrics().lineSpacing()) << "both lines are shown";
    {
        // The picture shows the TAGS card that holds the label: the facts are
        // scrolled to it first, and the card must be in view when taken.
        QScrollArea* facts = nullptr;
        // The cast gives null for every parent that is not a scroll area, so the climb stops at
        // the nearest one.
        for (QWidget* up = platform->parentWidget(); up && !facts; up = up->parentWidget())
            facts = qobject_cast<QScrollArea*>(up);
        ASSERT_TRUE(facts);
        QWidget* tags = platform->parentWidget();
        while (tags && tags->objectName() != QStringLiteral("TAGS"))
            tags = tags->parentWidget();
        ASSERT_TRUE(tags) << "the label sits in the TAGS card";
        facts->ensureWidgetVisible(tags, 0, 0);
        settle(300);
        const QRect inView(tags->mapTo(facts->viewport(), QPoint(0, 0)), tags->size());
        // Only a strip one pixel high along the card's top must lie inside, because a card taller
        // than the viewport could never fit whole.
        EXPECT_TRUE(facts->viewport()->rect().contains(QRect(inView.topLeft(), QSize(inView.width(), 1))))
            << "the TAGS card's top is in view";
        // A widget's geometry is in its parent's coordinates, so it is shifted by the parent's
        // place in the viewport before the two are compared.
        EXPECT_TRUE(facts->viewport()->rect().intersects(platform->geometry().translated(
            platform->parentWidget()->mapTo(facts->viewport(), QPoint(0, 0)))))
            << "the label is in view";
        const QString evidence = QStringLiteral(TOLVANE_SHEETS_DIR "/../evidence");
        QDir().mkpath(evidence);
        EXPECT_TRUE(folio->grab().save(evidence + QStringLiteral("/clipfolio-tags-labels.png")));
    }

    // Without exiv2 the photo half is left out and the movie's checks alone decide the result.
    const auto exiv2 = ProcessRunner::findOnPath(QStringLiteral("exiv2"));
    if (!exiv2)
        return;
    const QString photo = clips + QStringLiteral("/IMG_0420.JPG");
    ASSERT_TRUE(make("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1600x1200", "-frames:v", "1",
                                photo}));
    // Edits the photo in place, so it must follow ffmpeg and come before the drop. No shell is
    // involved: each "set" command is one argument, spaces included.
    ASSERT_TRUE(make(*exiv2, {"-M", "set Exif.Image.Make Canon", "-M", "set Exif.Image.Model Canon EOS R5", "-M",
                              "set Exif.Photo.ExposureTime Rational 1/250", "-M",
                              "set Exif.Photo.FNumber Rational 28/10", "-M", "set Exif.Photo.ISOSpeedRatings Short 400",
                              "-M", "set Exif.Photo.FocalLength Rational 24/1", "-M",
                              "set Exif.Photo.FocalLengthIn35mmFilm Short 36", "-M",
                              "set Exif.Photo.LensModel Ascii RF24-70mm F2.8 L IS USM", "-M",
                              "set Exif.Photo.DateTimeOriginal Ascii 2024:05:01 10:20:30", photo}));
    drop(folio, photo);
    // The movie's own card is titled CAMERA, so this longer title cannot be met by cards left from
    // it.
    ASSERT_TRUE(spinUntil([&] {
        return folio->fileShown() == photo && titles(*folio).contains(QStringLiteral("CAMERA \u00b7 EXIF"));
    }, 60)) << titles(*folio).join(u',').toStdString();
    EXPECT_FALSE(titles(*folio).contains(QStringLiteral("VIDEO")));
    // The stored fractions come out in camera notation: 28/10 reads f/2.8, while 1/250 stays a
    // fraction.
    EXPECT_TRUE(folio->factsText().contains(QStringLiteral("Shutter: 1/250s\nAperture: f/2.8\nISO: 400\n")))
        << qPrintable(folio->factsText());
    spinUntil([&] { return folio->previewShown(); }, 30);
    settle(300);
    EXPECT_TRUE(folio->grab().save(sheet(QStringLiteral("clipfolio-facts-photo.png"))));
}

} // namespace
