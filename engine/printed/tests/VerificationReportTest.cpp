/*
 * Checks the verification report from its page plan to the filed PDF and HTML. The planning tests
 * turn fixture data into a ReportDocument with docOf and look at how its rows are split, by count
 * through ReportPagePlan and by measured height through VerificationReportPdf::pages. The
 * ReportPdf fixture writes papers into a temporary Reports folder, keeps copies among the samples,
 * and most of its tests read text, fonts and pixels back through the poppler helpers. The
 * ReportHtml test and the one for appended pages do without those tools and run where poppler is
 * absent.
 */
#include "SeatedDestination.h"

#include <QFileInfo>
#include "printed/PdfBook.h"
#include "printed/ReportView.h"
#include "printed/VerificationReportHtml.h"
#include "printed/VerificationReportPdf.h"

#include "Poppler.h"
#include "PrintedFixtures.h"
#include "Samples.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

// The reconciliation table is off by default because it takes height from the rows and so changes
// page counts: 31 compact rows fit on one page without it and need two with it.
ReportLook whiteLook(bool reconciliation = false)
{
    ReportLook look;
    look.theme.paper = ReportTheme::Paper::white;
    look.theme.classicPrint = true;
    look.reconciliation = reconciliation;
    return look;
}

// Reduces a plan to its shape, so that a split can be compared as a list such as {18, 17}.
std::vector<size_t> rowCounts(const std::vector<ReportPage>& pages)
{
    std::vector<size_t> out;
    for (const ReportPage& p : pages)
        out.push_back(p.rows.size());
    return out;
}

// The fixed zone keeps the document the same whatever zone the machine is set to.
ReportDocument docOf(const ReportData& data) { return ReportDocument::build(data, QTimeZone::utc()); }

// True when a column of the page holds at least minHeight pixels in a row
// within tolerance of the colour.
bool hasBand(const QImage& image, int x, const QColor& colour, int minHeight, int fromY = 0, int toY = -1)
{
    int run = 0;
    // A negative toY means the foot of the image, and a larger one is cut to the height, so no row
    // below the image is read. The column x is not checked and must lie inside the image.
    const int end = toY < 0 ? image.height() : std::min(toY, image.height());
    for (int y = fromY; y < end; ++y) {
        const QColor c = image.pixelColor(x, y);
        // Each channel may be off by 6 to allow for rendering: a green of 0x71, which is 113,
        // accepts 107 to 119.
        const bool near = std::abs(c.red() - colour.red()) <= 6 && std::abs(c.green() - colour.green()) <= 6
            && std::abs(c.blue() - colour.blue()) <= 6;
        // One pixel of another colour starts the count again, so scattered matches never add up to
        // a band.
        run = near ? run + 1 : 0;
        if (run >= minHeight)
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- planning

TEST(ReportPagePlan, chunksKeepOrderAndTheFirstCount)
{
    std::vector<ReportRow> rows;
    for (int i = 0; i < 7; ++i) {
        ReportItem item;
        item.onCard = QString::number(i);
        rows.emplace_back(item);
    }
    // Seven rows with 3 on the first page and 2 on each later one give 3, 2 and 2.
    const auto chunks = chunkReportRows(rows, 3, 2);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 3u);
    EXPECT_EQ(chunks[2].size(), 2u);
    EXPECT_EQ(std::get<ReportItem>(chunks[2].back()).onCard, QStringLiteral("6"));
    // No rows still make one empty chunk, which is what gives an empty report its page.
    EXPECT_EQ(chunkReportRows({}, 3, 2).size(), 1u);
}

TEST(ReportPagePlan, rowCountsByCase)
{
    struct Case {
        const char* name;
        ReportData data;
        bool signOff;
        bool reconciliation;
        std::vector<size_t> rows;
    };
    // The full drive and the failed files both add lines above the rows. That leaves room for 10
    // pictures on the first page, and the other 35 follow as 30 and 5.
    ReportData crowdedPictures = fixtures::manyClips(45, true);
    crowdedPictures.destinations[1].isFull = true; // problem panel: 9
    for (int i = 0; i < 7; ++i) {                   // exceptions: 6 + 2
        crowdedPictures.files[size_t(i)].ok = false;
    }
    // Sign-off changes the split from the first page on, not just at the end: the same 35 rows go
    // 18 and 17 with it, 31 and 4 without. The 31-row case sits exactly on the limit of one page.
    const std::vector<Case> cases = {
        {"no rows", fixtures::manyClips(0, false), true, false, {0}},
        {"35 compact rows, sign-off", fixtures::manyClips(35, false), true, false, {18, 17}},
        {"35 compact rows, no sign-off", fixtures::manyClips(35, false), false, false, {31, 4}},
        {"31 compact rows, no sign-off", fixtures::manyClips(31, false), false, false, {31}},
        {"pictures under a tall header", crowdedPictures, false, false, {10, 30, 5}},
    };
    for (const Case& c : cases) {
        const auto pages = ReportPagePlan::plan(docOf(c.data), c.signOff, c.reconciliation);
        EXPECT_EQ(rowCounts(pages), c.rows) << c.name;
        for (const ReportPage& p : pages) {
            // Every page carries the total, since each one prints its own "Page 1 of 2" line. The
            // sign-off flag is likewise expected on all pages, not just on the last.
            EXPECT_EQ(p.total, int(pages.size())) << c.name;
            EXPECT_EQ(p.signOff, c.signOff) << c.name;
        }
    }
}

TEST(ReportPagePlan, sixHundredRowsWithPicturesPutTheLastHundredOnCompactPages)
{
    // Pictures stop after 500 rows, so 600 rows must split into 500 with pictures and 100 compact
    // ones.
    const ReportDocument doc = docOf(fixtures::manyClips(600, true));
    const auto pages = ReportPagePlan::plan(doc, true, false);
    size_t pictureRows = 0, compactRows = 0;
    // Never goes back to false, so a picture page that follows a compact one fails the check
    // below.
    bool compactSeen = false;
    for (const ReportPage& p : pages) {
        if (p.compact) {
            compactSeen = true;
            compactRows += p.rows.size();
        } else {
            EXPECT_FALSE(compactSeen) << "picture pages come first";
            pictureRows += p.rows.size();
        }
    }
    EXPECT_EQ(pictureRows, 500u);
    EXPECT_EQ(compactRows, 100u);
    EXPECT_EQ(pages.front().rows.size(), 20u);
    // The last clip is still last, so the order survives the change from picture pages to compact
    // ones.
    EXPECT_EQ(std::get<ReportItem>(pages.back().rows.back()).onCard, QStringLiteral("C0600.MP4"));
}

TEST(ReportPagePlan, reconciliationReservesOneProblemLineEvenWithoutProblems)
{
    // 31 rows fit without the table; with it the reserve grows by (1 role +
    // 1 problem line + 2) × 10 pt = 40 pt → 6 rows, so they no longer do.
    const ReportDocument doc = docOf(fixtures::manyClips(31, false));
    // Both plans use one document and differ only in the last flag, so the change from {31} to
    // {28, 3} can come from nothing but the table.
    EXPECT_EQ(rowCounts(ReportPagePlan::plan(doc, false, false)), (std::vector<size_t>{31}));
    EXPECT_EQ(rowCounts(ReportPagePlan::plan(doc, false, true)), (std::vector<size_t>{28, 3}));
}

// ---------------------------------------------------------------- nothing off the page

TEST(ReportPages, nothingIsDrawnPastTheMarginsOrTheFootOfAnyPage)
{
    struct Case {
        const char* name;
        ReportData data;
        ReportLook look;
    };
    // The sizes range from no rows to 600, and all but one case turn on the reconciliation table.
    // Sign-off is on for all of them, so the closing blocks compete with the rows for the last
    // page.
    const std::vector<Case> cases = {
        {"no rows", fixtures::manyClips(0, false), whiteLook(true)},
        {"35 compact rows", fixtures::manyClips(35, false), whiteLook()},
        {"600 rows with pictures", fixtures::manyClips(600, true), whiteLook(true)},
        {"crowded", fixtures::crowdedRun(), whiteLook(true)},
        {"clean", fixtures::cleanRun(), whiteLook(true)},
        {"failed copy", fixtures::failedCopyRun(), whiteLook(true)},
        {"stopped", fixtures::stoppedRun(), whiteLook(true)},
    };
    for (const Case& c : cases) {
        const ReportDocument doc = docOf(c.data);
        const auto pages = VerificationReportPdf::pages(doc, c.look, true, QTimeZone::utc());
        const auto extents = VerificationReportPdf::drawnExtents(doc, c.look, pages, QTimeZone::utc());
        // Stops the test here on a mismatch, because the loop reads extents[i] for every page
        // index.
        ASSERT_EQ(extents.size(), pages.size());
        // Pages that dropped rows would pass the margin checks easily, so the rows are added up
        // and compared with the document.
        size_t rows = 0;
        for (size_t i = 0; i < pages.size(); ++i) {
            rows += pages[i].rows.size();
            EXPECT_LE(extents[i].bottom(), ReportView::pageHeight - ReportView::bottomInset + 0.01) << c.name << " page " << i + 1;
            // The wordmark stands 1.5 pt proud of the masthead by design.
            EXPECT_GE(extents[i].top(), ReportView::topInset - 1.5 - 0.01) << c.name << " page " << i + 1;
            // The page is 612 pt wide with 44 pt margins, so drawing must stay between 44 and 568.
            // The 0.01 absorbs rounding in the floating-point extents.
            EXPECT_GE(extents[i].left(), 44 - 0.01) << c.name << " page " << i + 1;
            EXPECT_LE(extents[i].right(), 612 - 44 + 0.01) << c.name << " page " << i + 1;
        }
        EXPECT_EQ(rows, doc.rows().size()) << c.name << ": every row is on a page";
    }
}

TEST(ReportPages, closingBlocksThatDoNotFitMoveRowsOnInsteadOfRunningOffThePage)
{
    // The row-count plan keeps no room for the supporting-files block: with
    // many failed sidecars and the reconciliation table, some runs' last
    // page runs into its footer. Measured pages never do.
    const ReportLook look = whiteLook(true);
    // Counts planned pages that do not fit, over all 26 clip counts from 10 to 60.
    int overflowingPlans = 0;
    for (int n = 10; n <= 60; n += 2) {
        ReportData data = fixtures::manyClips(n, false);
        // Forty failed sidecars per run fill the supporting-files block, whatever the number of
        // clips.
        for (int i = 0; i < 40; ++i)
            data.files.push_back(fixtures::file(QStringLiteral("META/S%1.XML").arg(i), QStringLiteral("META/S%1.XML").arg(i), 0.00001,
                                                QString(), false, FileRole::sidecar, {}, QStringLiteral("Read-back mismatch")));
        const ReportDocument doc = docOf(data);
        // One sheet measures both sets of pages, so planned and measured pages are judged by the
        // same look and zone.
        const ReportSheet sheet = ReportSheet::make(doc, look, QTimeZone::utc());
        const auto planned = ReportPagePlan::plan(doc, true, true);
        for (const ReportPage& p : planned)
            overflowingPlans += ReportView(sheet, p).measure().fits() ? 0 : 1;
        const auto pages = VerificationReportPdf::pages(doc, look, true, QTimeZone::utc());
        size_t rows = 0;
        for (const ReportPage& p : pages) {
            EXPECT_TRUE(ReportView(sheet, p).measure().fits()) << n << " clips, page " << p.index + 1;
            rows += p.rows.size();
        }
        // Moving rows on to a later page must neither lose nor repeat any.
        EXPECT_EQ(rows, doc.rows().size());
    }
    // If every plan happened to fit, the checks above would prove nothing about measuring, so at
    // least one has to overflow.
    EXPECT_GT(overflowingPlans, 0) << "the fixture no longer shows the plan's blind spot";
}

// ---------------------------------------------------------------- read as a reader

class ReportPdf : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // May be called repeatedly: mkpath also succeeds when the folder is already there.
    QString reports()
    {
        const QString r = dir.path() + QStringLiteral("/Reports");
        QDir().mkpath(r);
        return r;
    }
    // Files a paper under its report number and returns the path, or an empty string on failure,
    // which callers must test before reading the file.
    QString write(const ReportData& data, const ReportLook& look, bool signOff, const QString& sample)
    {
        // The destination is seated on the folder alone; path() strips the file name from the
        // target.
        const auto filed = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(reports() + QLatin1Char('/') + data.reportNo + QStringLiteral(".pdf")).path()), data, reports() + QLatin1Char('/') + data.reportNo + QStringLiteral(".pdf"), look,
                                                      signOff, std::nullopt, QTimeZone::utc());
        EXPECT_TRUE(filed);
        if (!filed)
            return {};
        // The temporary directory goes away with the test, so a copy is kept for viewing. keep()
        // replaces an earlier copy of the same name, and several tests file the same report
        // number, so each call needs its own sample name.
        samples::keep(*filed, sample + QStringLiteral(".pdf"));
        return *filed;
    }
};

TEST_F(ReportPdf, aCleanRunReadsWithItsTitleAuthorFontsWordsAndGreenBanner)
{
    SKIP_WITHOUT_POPPLER();
    const ReportData data = fixtures::cleanRun();
    const QString pdf = write(data, whiteLook(true), true, QStringLiteral("report-clean"));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(poppler::info(pdf, QStringLiteral("Title")), QStringLiteral("Tolvane Report TP-250314-A-A001"));
    EXPECT_EQ(poppler::info(pdf, QStringLiteral("Author")), QStringLiteral("Tolvane · Orvex Software Labs"));
    EXPECT_EQ(poppler::info(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    // Compares only the start, because the paper's name may follow the size.
    EXPECT_TRUE(poppler::info(pdf, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")));
    const QString fonts = poppler::fonts(pdf);
    // A subset face is listed with a tag and a plus sign before its name, as in
    // ABCDEF+Archivo-Bold, so the plus tells it from a face that is merely referenced.
    for (const char* face : {"+Archivo-SemiBold", "+Archivo-Bold", "+Archivo-Regular", "+Archivo-Italic", "+IBMPlexMono-Regular"})
        EXPECT_TRUE(fonts.contains(QString::fromLatin1(face))) << face << "\n" << fonts.toStdString();
    // The listing answers yes or no in columns. The spaces around the word keep the "no" inside
    // IBMPlexMono from matching.
    EXPECT_FALSE(fonts.contains(QStringLiteral(" no "))) << "every face embedded and subset\n" << fonts.toStdString();

    const QString text = poppler::text(pdf);
    // The last entry is a file name full of markup, which must be printed on paper character for
    // character.
    for (const char* words : {"VERIFICATION REPORT", "TP-250314-A-A001", "CAME IN", "WHAT HAPPENED", "WHERE IT WENT",
                              "COPIED + VERIFIED · SAFE TO FORMAT", "ARRI ALEXA 35", "SHUTTLE A", "LACIE BACKUP",
                              "RECONCILIATION", "SIGN-OFF", "Received — drives SHUTTLE A · LACIE BACKUP",
                              "Audit record — keep with the project.", "Seal 3F2A-91C0-7B4E · v1",
                              "<img src=x onerror=alert(1)>&\"x\".MOV"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
    EXPECT_FALSE(text.contains(QStringLiteral("Page 1 of 1"))) << "a one-page report has no page number";

    const QImage page = poppler::page(pdf, 1, samples::path(QStringLiteral("report-clean-1.png")));
    ASSERT_FALSE(page.isNull());
    // Column 48 is just inside the left margin at 44. Asking for 15 matching pixels in a row keeps
    // a thin green rule from passing as the banner.
    EXPECT_TRUE(hasBand(page, 48, QColor(0x04, 0x71, 0x01), 15, 60, 200)) << "green banner";
    // The search for red is the stricter one: it covers the full height of the page and 5 pixels
    // are enough to fail.
    EXPECT_FALSE(hasBand(page, 48, QColor(0xC0, 0x39, 0x2B), 5)) << "no red banner";

    // The same report again lands beside the first.
    const auto again = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(reports() + QStringLiteral("/TP-250314-A-A001.pdf")).path()), data, reports() + QStringLiteral("/TP-250314-A-A001.pdf"), whiteLook(), true,
                                                  std::nullopt, QTimeZone::utc());
    // The second paper uses another look, without the table, and still gets a numbered name: the
    // clash is one of file names, not of content.
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, reports() + QStringLiteral("/TP-250314-A-A001 2.pdf"));
}

TEST_F(ReportPdf, aFailedCopyOnCharcoalPaperHasARedBannerAndTheDriveFullPanel)
{
    SKIP_WITHOUT_POPPLER();
    ReportLook look;
    look.theme.paper = ReportTheme::Paper::charcoal;
    look.theme.classicPrint = false;
    look.theme.tint = QStringLiteral("teal");
    look.studioName = QStringLiteral("Nightjar Post");
    const QString pdf = write(fixtures::failedCopyRun(), look, true, QStringLiteral("report-failed-copy-charcoal"));
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = poppler::text(pdf);
    // The text must name the drive and the number of files that did not fit, not just the verdict.
    for (const char* words : {"INCOMPLETE · DRIVE FULL", "Drive full — 2 files didn't fit on LACIE BACKUP", "Didn't fit",
                              "Next step", "Nightjar Post", "2 NEED ATTENTION", "Disk full"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << "\n" << text.toStdString();
    const QImage page = poppler::page(pdf, 1, samples::path(QStringLiteral("report-failed-copy-charcoal-1.png")));
    ASSERT_FALSE(page.isNull());
    // A corner pixel lies outside the margins, where nothing else is drawn, so it shows the bare
    // paper colour.
    EXPECT_EQ(page.pixelColor(5, 5), QColor(0x1B, 0x1D, 0x20)) << "charcoal paper";
    // The red expected on charcoal is brighter than the C0392B looked for on white paper.
    EXPECT_TRUE(hasBand(page, 48, QColor(0xFF, 0x51, 0x47), 15, 60, 200)) << "red banner";
}

// Every file verified, the card cleared all the same not: a folder of the
// card could not be read. The verdict's note sends the reader to the flagged
// line, which both papers print below it.
TEST_F(ReportPdf, aWithheldClearancePointsDownToTheFlaggedLinesOnBothPapers)
{
    SKIP_WITHOUT_POPPLER();
    ReportData data = fixtures::cleanRun();
    // Only the verdict and the census depart from the clean run; its files stay verified. The
    // unreadable folder is therefore the one thing that can be flagged.
    data.verdict = RunVerdict::didNotVerify;
    SourceCensus census;
    census.unreadable = {QStringLiteral("PRIVATE/M4ROOT/SUB")};
    data.census = census;
    const QString note = QStringLiteral("The clearance is withheld — see the flagged lines below.");
    const QString flagged = QStringLiteral("NOT copied, NOT verified");

    const QString pdf = write(data, whiteLook(true), false, QStringLiteral("report-clearance-withheld"));
    ASSERT_FALSE(pdf.isEmpty());
    const QString text = poppler::text(pdf).simplified();
    // This check has to accompany the next one: a missing note has index -1 and would pass as
    // standing before the flagged line. A missing flagged line needs no check of its own, since no
    // index from 0 up is less than -1.
    EXPECT_GE(text.indexOf(note), 0) << text.toStdString();
    EXPECT_LT(text.indexOf(note), text.indexOf(flagged)) << text.toStdString();

    // The HTML writer is seated on the drive folder and adds Reports itself, while the PDF helper
    // is seated on Reports directly.
    const auto page = writeVerificationReportHTML(fixtures::seatedAt(dir.path()), data, whiteLook(true), QTimeZone::utc());
    ASSERT_TRUE(page);
    QFile html(*page);
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString markup = QString::fromUtf8(html.readAll());
    // This is raw markup with no whitespace collapsed, so the note must stand unbroken in the
    // source.
    EXPECT_GE(markup.indexOf(note), 0);
    EXPECT_LT(markup.indexOf(note), markup.indexOf(flagged));
}

TEST_F(ReportPdf, aRunWithoutRowsIsOnePageWithItsClosingBlocks)
{
    SKIP_WITHOUT_POPPLER();
    // With no rows to carry them, the reconciliation table and the sign-off must still appear, on
    // the one page that an empty report gets.
    const QString pdf = write(fixtures::manyClips(0, false), whiteLook(true), true, QStringLiteral("report-no-rows"));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(poppler::info(pdf, QStringLiteral("Pages")), QStringLiteral("1"));
    const QString text = poppler::text(pdf);
    for (const char* words : {"FILES · 0 MEDIA", "RECONCILIATION", "SIGN-OFF", "0 of 0 files"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
    poppler::page(pdf, 1, samples::path(QStringLiteral("report-no-rows-1.png")));
}

TEST_F(ReportPdf, thirtyFiveRowsWithSignOffTakeTwoNumberedPages)
{
    SKIP_WITHOUT_POPPLER();
    const QString pdf = write(fixtures::manyClips(35, false), whiteLook(), true, QStringLiteral("report-35-rows"));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(poppler::info(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    EXPECT_TRUE(poppler::text(pdf, 1).contains(QStringLiteral("Page 1 of 2")));
    const QString second = poppler::text(pdf, 2);
    EXPECT_TRUE(second.contains(QStringLiteral("Page 2 of 2")));
    // The heading is repeated with "(continued)", so that rows on a later page are not left
    // without one.
    EXPECT_TRUE(second.contains(QStringLiteral("FILES (continued)")));
    // The sign-off shares the last page with the final clip and does not go on a page by itself.
    EXPECT_TRUE(second.contains(QStringLiteral("SIGN-OFF")));
    EXPECT_TRUE(second.contains(QStringLiteral("C0035.MP4")));
    poppler::page(pdf, 2, samples::path(QStringLiteral("report-35-rows-2.png")));
}

TEST_F(ReportPdf, sixHundredRowsWithPicturesAndACrowdedRunFileWhole)
{
    SKIP_WITHOUT_POPPLER();
    const ReportData many = fixtures::manyClips(600, true);
    const QString pdf = write(many, whiteLook(), true, QStringLiteral("report-600-rows"));
    ASSERT_FALSE(pdf.isEmpty());
    // Works out the pages again with the data, look, sign-off and zone that write() used. If any
    // of these differed, the two counts could differ without a fault in the paper.
    const auto pages = VerificationReportPdf::pages(docOf(many), whiteLook(), true, QTimeZone::utc());
    EXPECT_EQ(PdfBook::pageCount(pdf), int(pages.size()));
    const QString last = QString::number(pages.size());
    EXPECT_TRUE(poppler::text(pdf, int(pages.size())).contains(QStringLiteral("Page ") + last + QStringLiteral(" of ") + last));
    poppler::page(pdf, 1, samples::path(QStringLiteral("report-600-rows-1.png")));

    const QString crowded = write(fixtures::crowdedRun(), whiteLook(true), true, QStringLiteral("report-crowded"));
    ASSERT_FALSE(crowded.isEmpty());
    const QString text = poppler::text(crowded);
    // Each "more" line is the tail of a list that was cut short, and says how many entries were
    // left out.
    for (const char* words : {"+ 201 more — flagged in the list below", "+ 1 more — marked Q in the list below", "QC NOTES · 4 CLIPS",
                              "+ 193 more flagged — every one is named in the receipt", "+3 more", "SIGN-OFF"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words;
    // Every page becomes a picture for viewing; nothing is checked on the pictures themselves.
    const int n = PdfBook::pageCount(crowded);
    for (int i = 1; i <= n; ++i)
        poppler::page(crowded, i, samples::path(QStringLiteral("report-crowded-%1.png").arg(i)));
}

// ---------------------------------------------------------------- the HTML file

TEST(ReportHtml, writtenBesideEarlierPagesAndNeverIntoAFileInTheWay)
{
    QTemporaryDir dir;
    const ReportData data = fixtures::cleanRun();
    const auto first = writeVerificationReportHTML(fixtures::seatedAt(dir.path()), data, whiteLook(), QTimeZone::utc());
    const auto second = writeVerificationReportHTML(fixtures::seatedAt(dir.path()), data, whiteLook(), QTimeZone::utc());
    // Both results are dereferenced below, so the test must stop here if either is empty.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, dir.path() + QStringLiteral("/Reports/TP-250314-A-A001.html"));
    EXPECT_EQ(*second, dir.path() + QStringLiteral("/Reports/TP-250314-A-A001 2.html"));
    QFile page(*first);
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    // The closing tag at the very end shows that the page was written whole.
    EXPECT_TRUE(html.endsWith("</html>"));
    EXPECT_FALSE(html.contains("<img src=x")) << "card names are escaped by the report model";

    QTemporaryDir blocked;
    // A plain file takes the name of the Reports folder, so the folder cannot be created and the
    // writer has to report failure.
    QFile reports(blocked.path() + QStringLiteral("/Reports"));
    ASSERT_TRUE(reports.open(QIODevice::WriteOnly));
    reports.close();
    EXPECT_FALSE(writeVerificationReportHTML(fixtures::seatedAt(blocked.path()), data, whiteLook(), QTimeZone::utc()));

    ReportData hostile = data;
    // The report number becomes the file name. From the Reports folder, ../../escape would climb
    // past the temporary directory itself, so no page may be written.
    hostile.reportNo = QStringLiteral("../../escape");
    EXPECT_FALSE(writeVerificationReportHTML(fixtures::seatedAt(dir.path()), hostile, whiteLook(), QTimeZone::utc()));
}

TEST_F(ReportPdf, appendedClipCheckPagesCountTowardsTheFiledPages)
{
    const ReportData data = fixtures::cleanRun();
    // Always announces three pages but draws as many as asked. The inner lambda copies the count,
    // because it runs after blankPages has returned.
    auto blankPages = [](int drawn) {
        return AppendedPages{3, [drawn](PaperPdf& pdf) {
                                 for (int i = 0; i < drawn; ++i)
                                     if (!pdf.beginPage())
                                         return false;
                                 return true;
                             }};
    };
    const QString wanted = reports() + QStringLiteral("/TP-250314-A-A001.pdf");
    const auto filed = writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(wanted).path()), data, wanted, whiteLook(), true, blankPages(3), QTimeZone::utc());
    ASSERT_TRUE(filed);
    // One report page plus the three appended ones.
    EXPECT_EQ(PdfBook::pageCount(*filed), 1 + 3);
    // Pages that do not come out as announced: the paper is not filed.
    EXPECT_FALSE(writeVerificationReportPDF(fixtures::seatedAt(QFileInfo(wanted).path()), data, wanted, whiteLook(), true, blankPages(2), QTimeZone::utc()));
    // The refused paper must leave neither a numbered second file nor a hidden temporary, so the
    // first paper is still alone in the folder.
    EXPECT_EQ(QDir(reports()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(ReportPdf, theStudioLogoStandsInTheMastheadOnlyWhenItIsAPicture)
{
    SKIP_WITHOUT_POPPLER();
    QImage logo(220, 52, QImage::Format_RGB32);
    // Solid magenta is a colour the rest of the masthead does not use, so finding it means the
    // logo was drawn.
    logo.fill(QColor(0xE0, 0x10, 0xD0));
    const QString logoPath = dir.path() + QStringLiteral("/logo.png");
    ASSERT_TRUE(logo.save(logoPath, "PNG"));
    const QString fake = dir.path() + QStringLiteral("/fake.png");
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The name ends in .png but the content is text, so the extension alone must not be enough to
    // accept a logo.
    f.write("<html>not a picture</html>");
    f.close();

    // Scans the strip between the margins, from 44 up to 568. The limits are loose because scaling
    // shifts the colour: the logo's 224, 16, 208 passes with more than 200 red, under 60 green and
    // over 180 blue.
    auto magentaInMasthead = [](const QImage& page) {
        for (int y = 30; y < 75; ++y)
            for (int x = 44; x < 568; ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() > 180)
                    return true;
            }
        return false;
    };
    // Both files go through the same steps, so the picture content is what decides. The unusable
    // logo must not stop the report from being filed, and the studio name has to appear either
    // way.
    for (const auto& [path, shows] : {std::pair{logoPath, true}, std::pair{fake, false}}) {
        ReportLook look = whiteLook();
        look.logoPath = path;
        look.studioName = QStringLiteral("Nightjar Post");
        const QString pdf = write(fixtures::cleanRun(), look, false, shows ? QStringLiteral("report-with-logo") : QStringLiteral("report-fake-logo"));
        ASSERT_FALSE(pdf.isEmpty());
        const QImage page = poppler::page(pdf, 1, samples::path(shows ? QStringLiteral("report-with-logo-1.png") : QStringLiteral("report-fake-logo-1.png")));
        EXPECT_EQ(magentaInMasthead(page), shows) << path.toStdString();
        EXPECT_TRUE(poppler::text(pdf).contains(QStringLiteral("Nightjar"))); // cut to the room the masthead leaves
    }
}
