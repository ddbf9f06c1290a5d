// The Clip Report and the Digital Proof Sheet as a reader meets them: the
// filed PDF's information and page count (pdfinfo), its words (pdftotext),
// and its pages as pictures (pdftoppm): a rotated clip's frame upright on the
// sheet, a -20 dBFS sine's bar at its height, nothing past the page bottom.

#include "SeatedDestination.h"
#include "ProofsTestSupport.h"

#include "foundation/PathText.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "printed/PaperFonts.h"
#include "proofs/ClipReportPaper.h"
#include "proofs/ProofSheet.h"
#include "proofs/Waveform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tolvane;
using namespace tolvane::prooftest;

namespace {

// Runs a poppler tool to its end and returns what it printed, read as UTF-8. A failed start, a run
// past 60 seconds or a failing exit all come back as an empty string, so a broken tool shows up as
// a failed expectation in the calling test and not as an error here.
QString runOut(const QString& program, const QStringList& args)
{
    ProcessRequest r;
    r.program = program;
    r.arguments = args;
    r.timeout = std::chrono::seconds(60);
    const auto res = ProcessRunner::run(r);
    return res && res->succeeded() ? QString::fromUtf8(res->standardOutput) : QString();
}

// The lone dash sends the text to standard output, where runOut collects it. With -layout, words
// keep their places on the line, so gaps between them may come back as runs of spaces.
QString pdfText(const QString& pdf) { return runOut(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")}); }

// Takes the first pdfinfo line that starts with the field name and its colon: "Pages:   3" gives
// "3". The colon keeps "Pages" from matching a longer name that starts the same way. An absent
// field, or a failed run, gives an empty string.
QString infoField(const QString& pdf, const QString& field)
{
    for (const QString& line : runOut(QStringLiteral("pdfinfo"), {pdf}).split(u'\n')) {
        if (line.startsWith(field + u':'))
            return line.mid(field.size() + 1).trimmed();
    }
    return {};
}

// Page n of the PDF as a picture at 72 dpi (one pixel per point), also left
// in the samples folder.
QImage pageImage(const QString& pdf, int page, const QString& sampleName, int dpi = 72)
{
    // The prefix has no extension because pdftoppm adds ".png" itself. With -singlefile it leaves
    // out the page number, so the name is known in advance and can be loaded below.
    const QString prefix = samplesFolder() + u'/' + sampleName;
    // The same number for first and last page limits the run to that one page.
    runOut(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                        QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                        QString::number(page), QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

// Shared ground for the paper tests. googletest builds a new fixture for each test, so each gets
// its own temporary folder, and that folder outlives TearDown because it is a member.
class Papers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureGui();
        // A skip returns from SetUp at once and the test body does not run, though TearDown still
        // does.
        if (!have("pdfinfo") || !have("pdftotext") || !have("pdftoppm"))
            GTEST_SKIP() << "poppler-utils are needed to read the papers back";
        ASSERT_TRUE(PaperFonts::ready());
        ASSERT_TRUE(dir.isValid());
        // Puts the support folder under this test's temporary directory, so what is kept there
        // starts out empty and goes away with the test.
        SupportFolder::setPath(dir.filePath(QStringLiteral("support")));
    }
    void TearDown() override
    {
        // Queued log lines have to be written out first, while the support path still points into
        // the temporary folder; after the reset they would have another place to go.
        TPLog::drain();
        SupportFolder::setPath({});
    }
    // Copies a paper into the samples folder, where it stays after the temporary directory is
    // deleted, and returns the copy's path for the checks that follow.
    QString keep(const QString& pdf, const QString& name)
    {
        const QString to = samplesFolder() + u'/' + name;
        // QFile::copy refuses to overwrite, so a sample left by an earlier run has to go first.
        QFile::remove(to);
        QFile::copy(pdf, to);
        return to;
    }
    QTemporaryDir dir;
};

// Builds a run of verified video files numbered from 1. The report number is the same for any
// count, so two papers of one kind filed into the same folder compete for one name. No landed path
// is set, since these clips exist in name only; zero clips gives a report with an empty file list.
ReportData runOf(int clips)
{
    ReportData d;
    d.reportNo = QStringLiteral("TP-250305-A-Card 3");
    d.card = QStringLiteral("Card 3");
    d.reel = QStringLiteral("a001");
    d.project = QStringLiteral("Northern Lights");
    d.client = QStringLiteral("Halden Films");
    for (int i = 0; i < clips; ++i) {
        ReportFile f;
        // The number is padded to four digits: i = 2 gives C0003.MP4 here and A001_C0003.MP4 as
        // the saved name, which is the name a screening finding refers to.
        f.original = QStringLiteral("PRIVATE/M4ROOT/CLIP/C%1.MP4").arg(i + 1, 4, 10, QLatin1Char('0'));
        f.savedAs = QStringLiteral("A001_C%1.MP4").arg(i + 1, 4, 10, QLatin1Char('0'));
        f.ok = true;
        f.role = FileRole::video;
        f.gb = 1.25;
        d.files.push_back(f);
    }
    return d;
}

// Files one report to three destinations of which one can take it: SHUTTLE A is a normal folder,
// GONE does not exist, and SHUTTLE B has a plain file where the Reports folder should be. The two
// failures must leave the first filing intact and be told in the journal.
TEST_F(Papers, ClipReportFiledOnEachDriveWithItsPages)
{
    ReportData data = runOf(90);
    ScreeningReport screening;
    screening.checked = 90;
    // Two findings among 90 clips, with the flag set on one and not on the other. Both count
    // toward the "2 CLIPS NEED ATTENTION" banner; the text checks below look for the unflagged one
    // with a Q before its note.
    screening.findings = {
        ScreeningFinding{QStringLiteral("A001_C0003.MP4"), QStringLiteral("audio drops out at 0:41 for 3 frames, then comes back; the picture keeps playing throughout"), true, {}, {}},
        ScreeningFinding{QStringLiteral("A001_C0007.MP4"), QStringLiteral("a late frame"), false, {}, {}}};
    const QString a = dir.filePath(QStringLiteral("SHUTTLE A"));
    const QString b = dir.filePath(QStringLiteral("SHUTTLE B"));
    QDir().mkpath(a);
    QDir().mkpath(b);
    // A folder can't be made where a file of that name already stands, which forces the failure
    // without touching permissions.
    QFile blocker(b + QStringLiteral("/Reports")); // "Reports" is a file on B
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Half an hour before midnight, so the zone decides the date in the file name: UTC gives
    // 2025-03-05, while a zone one hour ahead would give 2025-03-06. That is why UTC is also
    // passed to the filing call.
    const QDateTime when(QDate(2025, 3, 5), QTime(23, 30), QTimeZone::utc());
    const QString gone = dir.filePath(QStringLiteral("media/crew/GONE")); // its mount folder went with it
    const auto filed = ClipReportPaper::fileClipReport(data, screening, false, {fixtures::seatedAt(a), fixtures::seatedAt(gone), fixtures::seatedAt(b)}, when, ReportLook{},
                                                       std::map<QUuid, MediaInfo>{}, QTimeZone::utc());
    // An assertion that stops the test, because filed[0] is read on the next line.
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0], a + QStringLiteral("/Reports/TP-250305-A-Card 3 Clip Report 2025-03-05.pdf"));
    const QString pdf = keep(filed[0], QStringLiteral("clip-report-90.pdf"));
    EXPECT_EQ(infoField(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
    EXPECT_EQ(infoField(pdf, QStringLiteral("Title")), QStringLiteral("Tolvane Clip Report TP-250305-A-Card 3"));
    EXPECT_EQ(infoField(pdf, QStringLiteral("Author")), QStringLiteral("Tolvane · Orvex Software Labs"));
    // 612 x 792 points is US Letter, upright. Only the start is compared because pdfinfo may add
    // the paper's name after the size.
    EXPECT_TRUE(infoField(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")));
    const QString text = pdfText(pdf);
    // Some of these words are put together from several fields: the reel "a001" is printed in
    // capitals beside the card, and the last clip's path joins the folder of its original with its
    // saved name.
    for (const char* words : {"2 CLIPS NEED ATTENTION — listed in red below", "CLIP REPORT", "A001 · Card 3",
                              "Northern Lights · Halden Films", "Q a late frame", "QC opened every clip on the verified copy",
                              "PRIVATE/M4ROOT/CLIP/A001_C0090.MP4", "Tolvane · CLIP REPORT · TP-250305-A-Card 3"})
        EXPECT_NE(text.indexOf(QString::fromUtf8(words)), -1) << words;
    // The layout mode can put spaces around the slash or between the figures, so "1 / 3" is
    // squeezed to "1/3" before the search.
    QString squeezed = text;
    squeezed.remove(u' ');
    for (const char* pageNo : {"1/3", "2/3", "3/3"})
        EXPECT_NE(squeezed.indexOf(QString::fromLatin1(pageNo)), -1) << pageNo;
    // Every face on the paper travels inside it, as a subset.
    const QStringList fonts = runOut(QStringLiteral("pdffonts"), {pdf}).split(u'\n', Qt::SkipEmptyParts).mid(2);
    // pdffonts prints two heading lines, dropped above with mid(2). Without this check an empty
    // list would let the loop below pass having looked at nothing.
    EXPECT_FALSE(fonts.isEmpty());
    // An embedded subset carries a tag of six capitals and a plus sign before the font's name, as
    // in ABCDEF+Name.
    const QRegularExpression subset(QStringLiteral("^[A-Z]{6}[+]"));
    for (const QString& line : fonts) {
        const bool isSubset = line.contains(subset);
        EXPECT_TRUE(isSubset) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" yes "))) << line.toStdString();
    }
    const QImage first = pageImage(pdf, 1, QStringLiteral("clip-report-90-page1"));
    ASSERT_FALSE(first.isNull());
    // The banner is red for flagged clips.
    const QRgb banner = first.pixel(50, 97);
    // At 72 dpi a pixel is a point, so the sampled spot is 50 pt from the left edge and 97 pt from
    // the top. Strong red with weak green tells the red banner from a pale or a dark one.
    EXPECT_GT(qRed(banner), 120);
    EXPECT_LT(qGreen(banner), 80);

    // A second report the same day takes the next free name.
    const auto again = ClipReportPaper::fileClipReport(data, screening, false, {fixtures::seatedAt(a)}, when, ReportLook{},
                                                       std::map<QUuid, MediaInfo>{}, QTimeZone::utc());
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(again[0].endsWith(QStringLiteral("2025-03-05 2.pdf")));
    // The journal is written behind the caller's back, so the queue must be emptied before the
    // file is read.
    TPLog::drain();
    QFile journal(TPLog::journalPath());
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    const QByteArray lines = journal.readAll();
    EXPECT_NE(lines.indexOf("CLIP REPORT · couldn't make Reports/ on SHUTTLE B"), -1);
    EXPECT_NE(lines.indexOf("CLIP REPORT · couldn't make Reports/ on GONE — the drive's folder is not there"), -1);
    // Making a folder together with its parents would succeed here and leave a paper on the disk
    // that holds the mount point. The test therefore wants the whole path still absent, not just
    // Reports inside it.
    EXPECT_FALSE(QFileInfo::exists(gone)) << "a gone drive's folders were made on the disk underneath";
}

// Checks the page plan at its edges without writing PDFs, then files the empty case for real.
TEST_F(Papers, ClipReportPageCounts)
{
    struct Case { int rows; size_t pages; };
    ScreeningReport screening;
    screening.checked = 1;
    // 34 rows still fit on the first page and 35 need a second. Zero rows must plan one page, not
    // none, or there would be no paper to file.
    for (const Case& c : {Case{0, 1}, Case{34, 1}, Case{35, 2}, Case{87, 3}, Case{90, 3}}) {
        const ClipDocument doc = ClipReport::makeDocument(runOf(c.rows), screening, false, {}, QDateTime::currentDateTimeUtc());
        EXPECT_EQ(ClipReportPaper::planPages(doc, QStringLiteral("Clip Report")).size(), c.pages) << c.rows;
    }
    // A run without media files files a one-page paper; nothing checked
    // gives the dark banner and its own sentence.
    ScreeningReport none;
    // The default ScreeningReport says nothing was checked, which is a different case from a check
    // that found nothing wrong.
    const auto filed = ClipReportPaper::fileClipReport(runOf(0), none, false, {fixtures::seatedAt(dir.path())}, QDateTime::currentDateTimeUtc(),
                                                       ReportLook{}, std::map<QUuid, MediaInfo>{});
    ASSERT_EQ(filed.size(), 1u);
    const QString pdf = keep(filed[0], QStringLiteral("clip-report-empty.pdf"));
    EXPECT_EQ(infoField(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    EXPECT_NE(pdfText(pdf).indexOf(QStringLiteral("NOT CHECKED — QC could not open this card's format")), -1);
    const QImage page = pageImage(pdf, 1, QStringLiteral("clip-report-empty-page1"));
    const QRgb banner = page.pixel(50, 97);
    // The same spot as on the 90-clip report. Red has to stay under 90 here where the flagged
    // banner needs more than 120, so one banner can't pass for the other.
    EXPECT_LT(qRed(banner), 90);
    EXPECT_LT(qGreen(banner), 90);
}

// Writes the same verification report twice, once by itself and once with the clip check pages
// appended, so the difference in page count can be laid to those pages alone.
TEST_F(Papers, ClipCheckPagesInsideTheVerificationReport)
{
    const QString reports = dir.filePath(QStringLiteral("SHUTTLE A/Reports"));
    QDir().mkpath(reports);
    const ReportData data = runOf(40);
    ScreeningReport screening;
    screening.checked = 40;
    const ClipDocument doc = ClipReport::makeDocument(data, screening, false, {}, QDateTime::currentDateTimeUtc());
    const AppendedPages clip = ClipReportPaper::clipCheckPages(doc, ReportLook{});
    // 40 rows are past the 34 that fit on one page, so two pages are expected.
    EXPECT_EQ(clip.count, 2);
    const auto alone = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(reports + QStringLiteral("/alone.pdf")).path()), data, reports + QStringLiteral("/alone.pdf"), ReportLook{}, true);
    const auto with = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(reports + QStringLiteral("/") + data.reportNo + QStringLiteral(".pdf")).path()), data, reports + QStringLiteral("/") + data.reportNo + QStringLiteral(".pdf"),
                                                 ReportLook{}, true, clip);
    // Both results are dereferenced below, so an empty one has to stop the test here.
    ASSERT_TRUE(alone && with);
    const QString pdf = keep(*with, QStringLiteral("verification-report-with-clip-check.pdf"));
    const int last = infoField(pdf, QStringLiteral("Pages")).toInt();
    // The two appended pages come last, so the first of them is the last page minus one.
    EXPECT_FALSE(pageImage(pdf, last - 1, QStringLiteral("verification-report-clip-check-page1")).isNull());
    EXPECT_EQ(infoField(pdf, QStringLiteral("Pages")).toInt(), infoField(*alone, QStringLiteral("Pages")).toInt() + 2);
    const QString text = pdfText(pdf);
    EXPECT_NE(text.indexOf(QStringLiteral("CLIP CHECK")), -1);
    EXPECT_NE(text.indexOf(QStringLiteral("EVERY CLIP QC OPENED PLAYS — 40 checked")), -1);
}

// Measures planned pages as they are drawn. planPages and drawPage must agree on how tall a row
// is; if the plan reckoned a wrapped note as one line, the drawing would run into the footer and
// show here.
TEST_F(Papers, ClipPagesNeverRunPastTheBottom)
{
    // Every row with a two-line note: the pages split where they stop fitting.
    ReportData data = runOf(120);
    ScreeningReport screening;
    screening.checked = 120;
    for (const ReportFile& f : data.files)
        screening.findings.push_back({f.savedAs, QStringLiteral("the picture freezes for a moment at the start and the sound runs on, "
                                                                "then both come back together; worth a look before the card is formatted"), false, {}, {}});
    const ClipDocument doc = ClipReport::makeDocument(data, screening, false, {}, QDateTime::currentDateTimeUtc());
    const auto pages = ClipReportPaper::planPages(doc, QStringLiteral("Clip Report"));
    size_t rows = 0;
    for (size_t j = 0; j < pages.size(); ++j) {
        rows += pages[j].size();
        // A canvas made without a painter still keeps track of how far the drawing reaches, so no
        // PDF or picture is needed. A new one per page keeps the extents from adding up.
        PaperCanvas measure;
        ClipReportPaper::drawPage(measure, doc, pages[j], int(j), int(pages.size()), PrintInk::forTheme(ReportTheme{}),
                                  QStringLiteral("Clip Report"));
        // The limit is the page height less 44 pt, that is 748 pt, with a hundredth of a point for
        // rounding.
        EXPECT_LE(measure.extents().bottom(), 792 - 44 + 0.01) << "page " << j;
    }
    // The pages together must hold each row once: a row lost or repeated at a page break would
    // change the sum.
    EXPECT_EQ(rows, 120u);
    // Ninety rows without notes take three pages, so 120 rows with two-line notes have to take
    // more.
    EXPECT_GT(pages.size(), 3u);
}

// Adds the media tools to what the paper tests need, since these tests make real clips and takes.
class ProofSheets : public Papers {
protected:
    void SetUp() override
    {
        Papers::SetUp();
        // A skip inside Papers::SetUp returns from that function alone, so control comes back here
        // and the state has to be asked for.
        if (IsSkipped())
            return;
        if (!have("ffmpeg") || !have("ffprobe"))
            GTEST_SKIP() << "ffmpeg is needed for the media of the sheet";
    }
};

// Makes small media files, lets the sheet read them, and measures the printed result in pixels. It
// covers the way from file to paper: rotation, fitting, the waveform's scale and the words for a
// take without a strip.
TEST_F(ProofSheets, PicturesUprightAndWaveformsToScale)
{
    const QString drive = dir.filePath(QStringLiteral("SHUTTLE A"));
    QDir().mkpath(drive + QStringLiteral("/Reports"));
    // A clip stored on its side: red half left, blue right, and a display
    // matrix that turns it a quarter counter-clockwise (ffprobe: rotation 90),
    // which takes the red half to the bottom.
    const QString clip = drive + QStringLiteral("/A001_C0001.MP4");
    const QString flat = dir.filePath(QStringLiteral("flat.mp4"));
    // Two 160x180 halves side by side make a stored frame of 320x180, red on the left.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("color=c=red:s=160x180:r=25:d=1[a];color=c=blue:s=160x180:r=25:d=1[b];[a][b]hstack"),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"), QStringLiteral("2"), flat}));
    // The streams are copied, so the stored frames stay 320x180 and the turn exists only as a note
    // in the container. A sheet that ignored it would print a wide picture with red at the left.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-i"), flat, QStringLiteral("-c"), QStringLiteral("copy"),
                        QStringLiteral("-metadata:s:v:0"), QStringLiteral("rotate=90"), clip}));
    const QString take = drive + QStringLiteral("/SOUND_001.WAV");
    // An amplitude of 0.1 is 20·log10(0.1) = -20 dBFS, the level the bar's height is checked
    // against below.
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("aevalsrc=0.1*sin(2*PI*440*t):s=48000:d=3"), QStringLiteral("-c:a"),
                        QStringLiteral("pcm_s16le"), take}));
    const QString silent = drive + QStringLiteral("/SOUND_002.WAV");
    // One second of zero samples: a readable take with no level to draw, for which the sheet is to
    // print "waveform unavailable".
    ASSERT_TRUE(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                        QStringLiteral("aevalsrc=0:s=48000:d=1"), QStringLiteral("-c:a"), QStringLiteral("pcm_s16le"), silent}));

    ReportData data;
    data.reportNo = QStringLiteral("TP-250305-A-Card 3");
    data.card = QStringLiteral("Card 3");
    data.verdict = RunVerdict::safeToFormat;
    // Unlike runOf, this sets landedURL to a file that exists, so the sheet has media to take its
    // pictures from.
    const auto add = [&](const QString& path, FileRole role) {
        ReportFile f;
        f.original = PathText::lastComponent(path);
        f.savedAs = f.original;
        f.ok = true;
        f.role = role;
        f.landedURL = path;
        f.gb = QFileInfo(path).size() / 1e9;
        data.files.push_back(f);
    };
    add(clip, FileRole::video);
    add(take, FileRole::audio);
    add(silent, FileRole::audio);

    // Without a ready set of pictures the sheet gets them from the landed files; the other tests
    // pass an empty set and so print no pictures.
    const auto filed = ProofSheet::write(fixtures::seatedAt(drive + QStringLiteral("/Reports")), data, drive + QStringLiteral("/Reports"), 2, std::nullopt, ReportLook{});
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed, drive + QStringLiteral("/Reports/Digital Proof Sheet TP-250305-A-Card 3.pdf"));
    const QString pdf = keep(*filed, QStringLiteral("proof-sheet.pdf"));
    // One page of pictures and one of audio: the two kinds don't share a page.
    EXPECT_EQ(infoField(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_TRUE(infoField(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("792 x 612 pts")));
    const QString text = pdfText(pdf);
    for (const char* words : {"DIGITAL PROOF SHEET", "1 clip", "Page 1 of 2", "Page 2 of 2", "AUDIO · 2 takes",
                              "waveform unavailable", "A001_C0001.MP4", "SOUND_001.WAV"})
        EXPECT_NE(text.indexOf(QString::fromUtf8(words)), -1) << words;

    // The first cell (large: 4 columns of 172 pt, 3:2 boxes from x 40, y below
    // the header): the picture stands upright, fitted to the box's height.
    const QImage photo = pageImage(pdf, 1, QStringLiteral("proof-sheet-page1"), 144);
    ASSERT_FALSE(photo.isNull());
    const ProofSheet::Layout layout = ProofSheet::Layout::forSize(2);
    // Grows to the smallest box around the coloured pixels. The left third of the 1584 px page is
    // 528 px, enough for the first cell, which runs from 40 to 212 pt or 80 to 424 px.
    QRect found;
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width() / 3; ++x)
            if (isReddish(photo.pixel(x, y)) || isBluish(photo.pixel(x, y)))
                found = found.united(QRect(x, y, 1, 1));
    ASSERT_TRUE(found.isValid());
    EXPECT_GT(found.height(), found.width()) << "the clip's picture is not upright";
    // Four pixels in from the edge, clear of the blending where picture meets paper. The quarter
    // turn puts the right-hand blue half on top and the red half below.
    EXPECT_TRUE(isBluish(photo.pixel(found.center().x(), found.top() + 4)));
    EXPECT_TRUE(isReddish(photo.pixel(found.center().x(), found.bottom() - 4)));
    // Halving turns 144 dpi pixels into points, to compare with the layout's box height.
    EXPECT_NEAR(found.height() / 2.0, layout.pictureHeight(), 2.0);

    // The strip is drawn 712 x 36 pt: at 144 dpi, two pixels per picture
    // pixel; the sine's bar covers about 46.7 / 72 of the strip's height.
    const QImage audio = pageImage(pdf, 2, QStringLiteral("proof-sheet-page2"), 144);
    ASSERT_FALSE(audio.isNull());
    int stripTop = -1, stripBottom = -1;
    // The middle column of the page crosses the strip, and the sine is steady, so one column is
    // enough to measure the bar.
    const int x = audio.width() / 2;
    for (int y = 0; y < audio.height(); ++y) {
        if (qRed(audio.pixel(x, y)) < 120 && qGreen(audio.pixel(x, y)) < 120) {
            if (stripTop < 0)
                stripTop = y;
            stripBottom = y;
        }
    }
    ASSERT_GE(stripTop, 0);
    // Cuts out a one-pixel column with a few lighter pixels above and below, so the bar's soft
    // edges are measured too and not cut off at the threshold used to find it.
    const double covered = inkedHeight(audio.copy(x, stripTop - 4, 1, stripBottom - stripTop + 8), 0, 75);
    // 46.7 of 72 picture pixels on a strip 36 pt high is 36 × 46.7 / 72 = 23.35 pt, which is 46.7
    // px at 144 dpi; both sides are halved to compare in points.
    EXPECT_NEAR(covered / 2.0, 46.7 / 2.0, 1.5) << "bar of " << covered << " px at 144 dpi";
}

// Holds the grid's numbers fixed and checks that the written sheets split by them.
TEST_F(ProofSheets, GridAndPagePlan)
{
    const auto small = ProofSheet::Layout::forSize(1);
    const auto large = ProofSheet::Layout::forSize(2);
    // Both widths fit a row of 712 pt with 8 pt gaps: (712 - 6 × 8) / 7 = 94.857 for seven columns
    // and (712 - 3 × 8) / 4 = 172 for four.
    EXPECT_NEAR(small.cellWidth(), 94.857, 0.001);
    EXPECT_EQ(large.cellWidth(), 172);
    EXPECT_EQ(small.rowsPerPage(), 6);
    EXPECT_EQ(large.rowsPerPage(), 3);
    EXPECT_EQ(small.picturesPerPage(), 42);
    EXPECT_EQ(large.picturesPerPage(), 12);
    // A word that names no size gives 0, the same as "off", and not the nearest size.
    for (const char* off : {"off", "", "medium"})
        EXPECT_EQ(ProofSheet::sizeNumber(QString::fromLatin1(off)), 0);

    // 100 clips at small: 42 + 42 + 16 pictures, nothing drawn past the footer.
    ReportData data = runOf(100);
    // These clips have no files behind them. The empty picture set keeps the test to paging and
    // names, so it needs no media.
    const auto filed = ProofSheet::write(fixtures::seatedAt(dir.path()), data, dir.path(), 1, ProofSheet::Pictures{}, ReportLook{});
    ASSERT_TRUE(filed);
    const QString pdf = keep(*filed, QStringLiteral("proof-sheet-100-small.pdf"));
    EXPECT_EQ(infoField(pdf, QStringLiteral("Pages")), QStringLiteral("3"));
    EXPECT_NE(pdfText(pdf).indexOf(QStringLiteral("Page 3 of 3")), -1);
    EXPECT_FALSE(pageImage(pdf, 1, QStringLiteral("proof-sheet-100-small-page1")).isNull());
    const ReportDocument doc = ReportDocument::build(data);
    const auto items = doc.allItems();
    PaperCanvas measure;
    // Draws one full page of 42 by itself, the fullest a small page gets, as page index 0 of 3.
    // The footer's edge is 612 - 26 = 586 pt.
    ProofSheet::drawPhotoPage(measure, doc, std::vector<ReportItem>(items.begin(), items.begin() + 42),
                              ProofSheet::Pictures{}, small, 0, 3, ReportLook{});
    EXPECT_LE(measure.extents().bottom(), 612 - 26 + 0.01);

    // A second sheet for the same report takes the next free name.
    const auto second = ProofSheet::write(fixtures::seatedAt(dir.path()), data, dir.path(), 1, ProofSheet::Pictures{}, ReportLook{});
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->endsWith(QStringLiteral("Digital Proof Sheet TP-250305-A-Card 3 2.pdf")));
    // Large: eight pages of 12 and a ninth of 4.
    const auto largeSheet = ProofSheet::write(fixtures::seatedAt(dir.path()), data, dir.path(), 2, ProofSheet::Pictures{}, ReportLook{});
    ASSERT_TRUE(largeSheet);
    // The sheet took yet another free name, so it is read from the returned path.
    EXPECT_EQ(infoField(*largeSheet, QStringLiteral("Pages")), QStringLiteral("9"));

    // A card of sidecars only writes nothing.
    ReportData none;
    none.reportNo = data.reportNo;
    ReportFile xml;
    xml.role = FileRole::sidecar;
    none.files = {xml};
    // With no picture and no take to show, the caller gets an empty result instead of a path.
    EXPECT_FALSE(ProofSheet::write(fixtures::seatedAt(dir.path()), none, dir.path(), 1, ProofSheet::Pictures{}, ReportLook{}));
}

} // namespace

namespace {

// Checks the sheet's wording without a PDF, then draws an audio page straight into an image. It
// has no fixture, so it readies the GUI and the fonts itself.
TEST(ProofSheetWords, CountsSummaryAndCharcoalGround)
{
    ensureGui();
    ASSERT_TRUE(PaperFonts::ready());
    // A fresh id per item matters below: two audio items share the name their role gives them, and
    // the waveforms are looked up by id.
    const auto item = [](FileRole role) {
        ReportItem i;
        i.id = QUuid::createUuid();
        i.role = role;
        i.delivered = QStringLiteral("TAKE_%1.WAV").arg(int(role));
        return i;
    };
    EXPECT_EQ(ProofSheet::countText({item(FileRole::image), item(FileRole::video), item(FileRole::video)}),
              QStringLiteral("1 still · 2 clips"));
    EXPECT_EQ(ProofSheet::countText({item(FileRole::video)}), QStringLiteral("1 clip"));
    // Takes are left out of this count, so a sheet with audio alone gets empty text and not "0
    // clips".
    EXPECT_EQ(ProofSheet::countText({item(FileRole::audio)}), QString());
    ReportDocument doc;
    doc.verdict = RunVerdict::driveFull;
    doc.happened.verified = 40;
    doc.happened.total = 52;
    EXPECT_EQ(ProofSheet::verificationSummary(doc), QStringLiteral("⚠ 40 of 52 verified — see the verification report"));
    // The counts still say 40 of 52: the verdict picks the sentence, not the numbers.
    doc.verdict = RunVerdict::safeToFormat;
    EXPECT_EQ(ProofSheet::verificationSummary(doc), QStringLiteral("✓ all verified"));

    // On charcoal paper the page is dark and the strip keeps its white ground;
    // a take over 4 GiB says why it has no strip.
    ReportItem drawn = item(FileRole::audio);
    ReportItem huge = item(FileRole::audio);
    // One byte over the limit, the smallest size that is too large.
    huge.bytes = Waveform::largestTake + 1;
    ProofSheet::Pictures pictures;
    // 1424 samples over a strip 712 pt wide is two per point, and 72 pixels of height is two per
    // point of its 36. The level 3277 is a tenth of 16-bit full scale, -20 dBFS.
    pictures.waveforms[drawn.id] = Waveform::draw(std::vector<qint16>(1424, 3277), 72);
    ReportLook look;
    look.theme.paper = ReportTheme::Paper::charcoal;
    look.theme.classicPrint = false;
    // One pixel per point, so positions on the canvas are also pixel positions in the checks
    // below.
    QImage page(792, 612, QImage::Format_RGB32);
    // A colour the page should not contain. Its grey value is about 127, so ground left unpainted
    // fails the dark check (under 80) and the white check (over 240) alike.
    page.fill(Qt::magenta);
    {
        // The inner block ends the painter before the image is saved and its pixels are read.
        QPainter painter(&page);
        painter.setRenderHint(QPainter::Antialiasing);
        PaperCanvas canvas(&painter);
        ProofSheet::drawAudioPage(canvas, doc, {drawn, huge}, pictures, ProofSheet::Layout::forSize(2), 3, 5, look);
        EXPECT_LE(canvas.extents().bottom(), 612 - 26 + 0.01);
    }
    page.save(samplesFolder() + QStringLiteral("/proof-sheet-audio-charcoal.png"));
    const QRgb ground = page.pixel(400, 400);
    EXPECT_LT(qGray(ground), 80) << "the page ground is not dark";
    const QRgb stripGround = page.pixel(400, 56); // above the bar, inside the strip
    EXPECT_GT(qGray(stripGround), 240) << "the waveform lost its white ground";
}

} // namespace

#include "proofs/OwedPaperFiling.h"

namespace {

// Follows a clip report that could not be filed when the run ended: the debt is saved, the drive
// counts as back, and one filing pass must write the paper and clear the debt. The ports stand in
// for the report writer, the clip check and the drive lookup, so the filing logic runs without
// real devices.
TEST_F(Papers, OwedClipReportLandsOnTheReturnedDrive)
{
    const QString drive = dir.filePath(QStringLiteral("SHUTTLE A"));
    QDir().mkpath(drive);
    PendingStore store(dir.filePath(QStringLiteral("Pending")));
    PendingPaper p;
    p.data = runOf(3);
    p.vols = {OwedVolume{drive, DriveCheck::SeatedVolume{drive, QStringLiteral("/dev/sdz1"), QStringLiteral("AAAA-1111")}}};
    // Only the clip check is owed. Together with the writer below that makes no papers, this
    // leaves the clip report as the one file expected in Reports.
    p.papersOwed = false;
    p.qcOwed = true;
    p.decode = true;
    // If nothing had been saved, the empty store at the end would prove nothing.
    ASSERT_TRUE(store.save(p));
    OwedPaperFiling::Ports ports;
    ports.writeReports = [](const ReportData&, const std::vector<SeatedDrive>&, bool, bool,
                            const std::optional<ScreeningReport>&,
                                const std::map<QString, ReportPapers>&) {
        return PaperOutcome{};
    };
    // Stands in for the real check: all files are counted as checked and none is flagged, so no
    // media is opened.
    ports.runCheck = [](const std::vector<ReportFile>& files) {
        ScreeningReport r;
        r.checked = qint64(files.size());
        return r;
    };
    ports.isBack = [](const OwedVolume&) { return true; };
    OwedPaperFiling filing(store, ports);
    filing.fileNextOwed();
    const QStringList papers = QDir(drive + QStringLiteral("/Reports")).entryList(QDir::Files);
    ASSERT_EQ(papers.size(), 1);
    EXPECT_TRUE(papers[0].startsWith(QStringLiteral("TP-250305-A-Card 3 Clip Report ")));
    EXPECT_EQ(infoField(drive + QStringLiteral("/Reports/") + papers[0], QStringLiteral("Pages")), QStringLiteral("1"));
    // A paid debt must leave the store, or a later pass would file the same report again.
    EXPECT_TRUE(store.loadAll().empty());
}

} // namespace

namespace {

// Draws the header of an empty photo page with a studio logo and looks for the logo's colour in
// the header row.
TEST(ProofSheetHeader, StudioNameAndLogo)
{
    ensureGui();
    ASSERT_TRUE(PaperFonts::ready());
    QTemporaryDir dir;
    // A flat green, four times as wide as high, so the logo can be told from text and paper by
    // colour alone.
    QImage logo(200, 50, QImage::Format_RGB32);
    logo.fill(QColor(0, 200, 0));
    const QString logoPath = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(logo.save(logoPath));
    ReportLook look;
    look.studioName = QStringLiteral("Halden Post");
    look.logoPath = logoPath;
    ReportDocument doc;
    doc.reportNo = QStringLiteral("TP-250305-Card 3");
    QImage page(792, 612, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        PaperCanvas canvas(&painter);
        ProofSheet::drawPhotoPage(canvas, doc, {}, {}, ProofSheet::Layout::forSize(1), 0, 1, look);
    }
    page.save(samplesFolder() + QStringLiteral("/proof-sheet-studio-header.png"));
    int green = 0;
    // Counts green pixels in the band from 25 to 54 pt down and 100 to 499 pt across. The count
    // must pass 80 × 18 = 1440; a logo 20 pt high keeps its shape at 80 × 20 = 1600, while one
    // squeezed much smaller, or drawn elsewhere, falls short.
    for (int y = 25; y < 55; ++y)
        for (int x = 100; x < 500; ++x)
            green += qGreen(page.pixel(x, y)) > 150 && qRed(page.pixel(x, y)) < 60 && qBlue(page.pixel(x, y)) < 60;
    EXPECT_GT(green, 80 * 18) << "the logo is not in the header row";
    // A logo path to something that is not a picture shows no logo, and the page is still drawn.
    look.logoPath = QStringLiteral("/dev/zero");
    QPainter painter(&page);
    PaperCanvas canvas(&painter);
    ProofSheet::drawPhotoPage(canvas, doc, {}, {}, ProofSheet::Layout::forSize(1), 0, 1, look);
}

} // namespace
