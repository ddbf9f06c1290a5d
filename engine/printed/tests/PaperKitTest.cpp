/*
 * Draws a short specimen paper and follows it from ink to filed PDF: the colours a theme gives,
 * the faces that register, how the canvas measures and cuts text, and what filing does when it
 * succeeds, fails or finds the name taken. drawSpecimen is the shared subject, handed as a
 * callback to PrintedPaper::render, which supplies the PaperPdf and is told separately how many
 * pages to expect. The filing tests work inside the temporary folder of the PrintedFiling fixture
 * and read the result back through poppler's tools or PdfBook::pageCount.
 */
#include "printed/PaperCanvas.h"
#include "printed/PaperFonts.h"
#include "printed/PdfBook.h"
#include "printed/PrintInk.h"
#include "printed/PrintedPaper.h"

#include "Poppler.h"
#include "SeatedDestination.h"
#include "Samples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tolvane;

namespace {

// The defaults describe a theme with no tint chosen and the emerald pinstripe, so a test names
// just the settings it is about.
ReportTheme theme(ReportTheme::Paper paper, bool classic, std::optional<QString> tint = std::nullopt,
                  ReportTheme::Pinstripe stripe = ReportTheme::Pinstripe::emerald)
{
    ReportTheme t;
    t.paper = paper;
    t.classicPrint = classic;
    t.tint = std::move(tint);
    t.pinstripe = stripe;
    return t;
}

// Two pages set in every face the papers use, with a few symbols.
bool drawSpecimen(PaperPdf& pdf, int pages)
{
    const PrintInk ink = PrintInk::forTheme(theme(ReportTheme::Paper::white, true));
    for (int n = 1; n <= pages; ++n) {
        // No painter means the page could not be started. Returning false hands the failure to
        // render, which then files nothing.
        QPainter* painter = pdf.beginPage();
        if (!painter)
            return false;
        PaperCanvas c(painter);
        c.fill(QRectF(0, 0, 612, 792), ink.paper);
        // Each line moves y on by its own height: the four upright faces stand at 60, 78, 96 and
        // 114, the italic at 132, the mono at 150 and the symbols at 174. The box of 524 from x =
        // 44 ends at 568, which leaves the same 44 points free on the right of a 612 point page.
        double y = 60;
        const std::pair<PaperFonts::Weight, const char*> faces[] = {
            {PaperFonts::Weight::regular, "Archivo Regular specimen"}, {PaperFonts::Weight::medium, "Archivo Medium specimen"},
            {PaperFonts::Weight::semibold, "Archivo SemiBold specimen"}, {PaperFonts::Weight::bold, "Archivo Bold specimen"}};
        for (const auto& [w, words] : faces) {
            c.line(QRectF(44, y, 524, 14), QString::fromLatin1(words), PaperFonts::archivo(w, 11), ink.ink);
            y += 18;
        }
        c.line(QRectF(44, y, 524, 14), QStringLiteral("Audit record — keep with the project."), PaperFonts::archivoItalic(11),
               ink.dim);
        y += 18;
        c.line(QRectF(44, y, 524, 14), QStringLiteral("Plex 0123456789abcdef"), PaperFonts::plexMono(11), ink.ink);
        y += 24;
        const PaperSymbol symbols[] = {PaperSymbol::checkCircle, PaperSymbol::exclamationCircle,
                                       PaperSymbol::exclamationTriangle, PaperSymbol::questionCircle,
                                       PaperSymbol::rewrapCircle, PaperSymbol::sdcard, PaperSymbol::arrowDownDoc,
                                       PaperSymbol::externalDrive, PaperSymbol::folder, PaperSymbol::film,
                                       PaperSymbol::waveform, PaperSymbol::photo};
        // Twelve symbols 26 apart start at 44 and the last at 330, so the row ends at 348, well
        // inside the right margin.
        double x = 44;
        for (PaperSymbol s : symbols) {
            c.symbol(s, QRectF(x, y, 18, 18), ink.moss);
            x += 26;
        }
        // The total printed here comes from this function's own argument, not from the count given
        // to render, so a test can make the two disagree.
        c.line(QRectF(44, 740, 524, 10), QStringLiteral("Page %1 of %2").arg(n).arg(pages), PaperFonts::archivo(PaperFonts::Weight::regular, 7), ink.dim,
               Qt::AlignRight);
    }
    return true;
}

} // namespace

TEST(PrintInk, followsTheThemeTable)
{
    const PrintInk white = PrintInk::forTheme(theme(ReportTheme::Paper::white, false));
    EXPECT_EQ(white.paper, QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(white.ink, QColor(0x1A, 0x22, 0x30));
    EXPECT_EQ(white.faint, white.dim);
    EXPECT_EQ(white.safeBanner, QColor(0x04, 0x71, 0x01));
    EXPECT_EQ(white.accent, QColor(0x2F, 0x7A, 0x2C));

    // Tint and pinstripe are set apart here to show which colour follows which: accent takes the
    // tint, brand keeps the default emerald stripe. The safe banner differs from the one on white
    // paper, so it depends on the paper too.
    const PrintInk teal = PrintInk::forTheme(theme(ReportTheme::Paper::charcoal, false, QStringLiteral("teal")));
    EXPECT_EQ(teal.accent, QColor(0x2A, 0xC7, 0xBB));
    EXPECT_EQ(teal.brand, QColor(0x3D, 0xAE, 0x3A)); // the pinstripe, never the tint
    EXPECT_EQ(teal.paper, QColor(0x1B, 0x1D, 0x20));
    EXPECT_EQ(teal.safeBanner, QColor(0x1C, 0x7A, 0x37));

    // Classic print prints the white set whatever the paper.
    const PrintInk classic = PrintInk::forTheme(theme(ReportTheme::Paper::charcoal, true, std::nullopt, ReportTheme::Pinstripe::gold));
    // Neither charcoal nor the gold stripe shows: accent and brand both land on the green that
    // white paper has for its safe banner.
    EXPECT_EQ(classic.paper, QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(classic.accent, QColor(0x04, 0x71, 0x01));
    EXPECT_EQ(classic.brand, QColor(0x04, 0x71, 0x01));
    // The accent equals that of untinted white paper above, so an unknown name counts as no tint
    // and is not an error.
    EXPECT_EQ(PrintInk::forTheme(theme(ReportTheme::Paper::white, false, QStringLiteral("Teal"))).accent,
              QColor(0x2F, 0x7A, 0x2C)); // a tint name must match exactly
}

TEST(PaperFonts, everyFaceRegisters)
{
    // Asserted first because Qt quietly substitutes another family for one it cannot find, and the
    // widths below would then be measured on the wrong face.
    ASSERT_TRUE(PaperFonts::ready());
    // This is the spelling pdffonts lists, the same one the specimen test looks for in a finished
    // PDF.
    EXPECT_EQ(PaperFonts::archivoFaceName(PaperFonts::Weight::semibold), QStringLiteral("Archivo-SemiBold"));
    // Tracking widens a line.
    const QString w = QStringLiteral("VERIFICATION REPORT");
    // The text has 19 characters, so a tracking of 2 adds about 38 (36 if just the gaps count).
    // The margin of 30 leaves room for rounding.
    EXPECT_GT(PaperCanvas::width(w, PaperFonts::archivo(PaperFonts::Weight::semibold, 7, 2)),
              PaperCanvas::width(w, PaperFonts::archivo(PaperFonts::Weight::semibold, 7)) + 30);
}

TEST(PaperCanvas, linesAreCutToTheirBoxAndParagraphsKeepTheirLineLimit)
{
    // No painter is needed to measure or cut: line() returns the text as it fits the box, and that
    // string is what gets checked.
    PaperCanvas c;
    const QFont f = PaperFonts::archivo(PaperFonts::Weight::regular, 7);
    const QString longName = QStringLiteral("A001_C0042_0314KX_001_A_VERY_LONG_CLIP_NAME_THAT_GOES_ON.MOV");
    const QString middle = c.line(QRectF(0, 0, 60, 10), longName, f, Qt::black, Qt::AlignLeft, PaperCanvas::Cut::middle);
    EXPECT_LE(PaperCanvas::width(middle, f), 60.0);
    EXPECT_TRUE(middle.contains(QChar(0x2026)));
    // A middle cut has to spare the extension, since the end of a clip's name tells what kind of
    // file it is.
    EXPECT_TRUE(middle.endsWith(QStringLiteral(".MOV")));

    // Shrinking stops at its floor.
    const QFont big = PaperFonts::archivo(PaperFonts::Weight::bold, 11);
    // The floor is a share of the starting size: 11 × 0.8 = 8.8 points. The name is still too wide
    // for 50 at that size, so fitting the width is not promised and a caller may have to cut as
    // well. "OK" fits at once and keeps its 11 points.
    EXPECT_NEAR(PaperCanvas::fittedFont(longName, big, 50, 0.8).pointSizeF(), 8.8, 1e-6);
    EXPECT_NEAR(PaperCanvas::fittedFont(QStringLiteral("OK"), big, 50, 0.8).pointSizeF(), 11.0, 1e-6);

    // Each of the 40 letters is replaced once, which gives 40 short words with spaces where lines
    // may break.
    const std::vector<PaperCanvas::Run> runs{{QString(40, QLatin1Char('w')).replace(QLatin1Char('w'), QStringLiteral("word ")), f, Qt::black}};
    // At a width of 1000 all the words stand on one line, so this height is the unit for the two
    // checks below. At a width of 40 the text needs more than ten lines, and a limit of 2 holds it
    // to exactly two.
    const double one = PaperCanvas::paragraphHeight(1000, runs);
    EXPECT_NEAR(PaperCanvas::paragraphHeight(40, runs, 2), 2 * one, 0.01);
    EXPECT_GT(PaperCanvas::paragraphHeight(40, runs), 10 * one);
}

// GoogleTest builds a new fixture object for each test, so each gets an empty folder of its own
// that goes when the test ends.
class PrintedFiling : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Makes the folder as well as naming it, and may be called repeatedly. Tests that put a plain
    // file in its place build the path by hand instead.
    QString reports() const
    {
        const QString r = dir.path() + QStringLiteral("/Reports");
        QDir().mkpath(r);
        return r;
    }
};

TEST_F(PrintedFiling, aPaperReadsBackWithItsTitleAuthorFontsAndWords)
{
    SKIP_WITHOUT_POPPLER();
    const QString wanted = reports() + QStringLiteral("/Specimen.pdf");
    // The 2 is the page count the finished file must have; the callback has to draw exactly that
    // many.
    const auto filed = PrintedPaper::render(fixtures::seatedAt(QFileInfo(wanted).path()), wanted, QStringLiteral("Tolvane Specimen"), 2,
                                            [](PaperPdf& pdf) { return drawSpecimen(pdf, 2); });
    ASSERT_TRUE(filed);
    EXPECT_EQ(*filed, wanted);
    samples::keep(*filed, QStringLiteral("type-specimen.pdf"));

    EXPECT_EQ(poppler::info(*filed, QStringLiteral("Title")), QStringLiteral("Tolvane Specimen"));
    EXPECT_EQ(poppler::info(*filed, QStringLiteral("Author")), QStringLiteral("Tolvane · Orvex Software Labs"));
    EXPECT_EQ(poppler::info(*filed, QStringLiteral("Pages")), QStringLiteral("2"));
    // 612 by 792 points is 8.5 by 11 inches at 72 to the inch. Just the start is compared because
    // pdfinfo may add the name of the paper size.
    EXPECT_TRUE(poppler::info(*filed, QStringLiteral("Page size")).startsWith(QStringLiteral("612 x 792 pts")));

    const QString fonts = poppler::fonts(*filed);
    for (const char* face : {"Archivo-Regular", "Archivo-Medium", "Archivo-SemiBold", "Archivo-Bold", "Archivo-Italic",
                             "IBMPlexMono-Regular"}) {
        bool embeddedSubset = false;
        for (const QString& line : fonts.split(QLatin1Char('\n'))) {
            // Columns are counted from the end because a font type such as "CID TrueType" has a
            // space in it. The last two are the object number and its generation, before them come
            // unicode, subset and embedded. A row of nine columns thus has embedded at 4 and
            // subset at 5.
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            // name+subset prefix, type…, "yes" (embedded), "yes" (subset)
            if (cols.size() > 5 && cols[0].endsWith(QLatin1Char('+') + QLatin1String(face)) && cols[cols.size() - 5] == QLatin1String("yes")
                && cols[cols.size() - 4] == QLatin1String("yes"))
                embeddedSubset = true;
        }
        EXPECT_TRUE(embeddedSubset) << face << "\n" << fonts.toStdString();
    }
    const QString text = poppler::text(*filed);
    EXPECT_TRUE(text.contains(QStringLiteral("Archivo SemiBold specimen")));
    EXPECT_TRUE(text.contains(QStringLiteral("Audit record — keep with the project.")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2 of 2")));

    // The same paper again is filed beside the first, never over it.
    const auto second = PrintedPaper::render(fixtures::seatedAt(QFileInfo(wanted).path()), wanted, QStringLiteral("Tolvane Specimen"), 2,
                                             [](PaperPdf& pdf) { return drawSpecimen(pdf, 2); });
    ASSERT_TRUE(second);
    // The number goes before the extension. The path returned differs from the one asked for, so a
    // caller must go by the returned one.
    EXPECT_EQ(*second, reports() + QStringLiteral("/Specimen 2.pdf"));
    EXPECT_EQ(PdfBook::pageCount(wanted), 2);
}

TEST_F(PrintedFiling, aRenderWithTheWrongPageCountIsNeverFiledAndLeavesNoTemporary)
{
    const QString wanted = reports() + QStringLiteral("/Short.pdf");
    // The callback reports success here, so the refusal rests on the count alone: two pages drawn,
    // three expected. The next call has the callback itself fail.
    EXPECT_FALSE(PrintedPaper::render(fixtures::seatedAt(QFileInfo(wanted).path()), wanted, QStringLiteral("Short"), 3, [](PaperPdf& pdf) { return drawSpecimen(pdf, 2); }));
    EXPECT_FALSE(PrintedPaper::render(fixtures::seatedAt(QFileInfo(wanted).path()), wanted, QStringLiteral("Failed"), 1, [](PaperPdf&) { return false; }));
    // Hidden and system entries are listed as well, or a temporary with a leading dot would go
    // unnoticed.
    EXPECT_TRUE(QDir(reports()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
}

TEST_F(PrintedFiling, aFolderThatCannotBeWrittenGivesNothing)
{
    // "Reports" is a plain file here, so nothing can be made inside it (root
    // ignores permissions, a file in the way stops everyone).
    QFile blocker(dir.path() + QStringLiteral("/Reports"));
    // Calling reports() before this would create a folder of that name and the open would fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(PrintedPaper::render(fixtures::seatedAt(QFileInfo(dir.path() + QStringLiteral("/Reports/X.pdf")).path()), dir.path() + QStringLiteral("/Reports/X.pdf"), QStringLiteral("X"), 1,
                                      [](PaperPdf& pdf) { return drawSpecimen(pdf, 1); }));
}

// One paper for several drives is drawn once; each drive still gets it
// read back and counted, and a drive where it could not be filed leaves the
// next one to draw its own.
TEST_F(PrintedFiling, aPaperForSeveralDrivesIsDrawnOnceAndFiledOnEach)
{
    const QString blocked = dir.path() + QStringLiteral("/blocked");
    QDir().mkpath(blocked);
    QFile blocker(blocked + QStringLiteral("/Reports"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::vector<QString> drives;
    for (const char* name : {"A", "B", "C"}) {
        drives.push_back(dir.path() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral("/Reports"));
        QDir().mkpath(drives.back());
    }
    // Counts calls, not pages: one call draws both pages and adds 1.
    int draws = 0;
    const auto draw = [&](PaperPdf& pdf) {
        ++draws;
        return drawSpecimen(pdf, 2);
    };
    // One object has to be passed to all the renders of a paper, since it carries the drawing from
    // one drive to the next.
    PrintedPaper::DrawnOnce once;
    // The first drive cannot take it: the second draws, the third is written.
    EXPECT_FALSE(PrintedPaper::render(fixtures::seatedAt(QFileInfo(blocked + QStringLiteral("/Reports/R.pdf")).path()), once, blocked + QStringLiteral("/Reports/R.pdf"), QStringLiteral("R"), 2, draw));
    const auto b = PrintedPaper::render(fixtures::seatedAt(QFileInfo(drives[1] + QStringLiteral("/R.pdf")).path()), once, drives[1] + QStringLiteral("/R.pdf"), QStringLiteral("R"), 2, draw);
    const auto c = PrintedPaper::render(fixtures::seatedAt(QFileInfo(drives[2] + QStringLiteral("/R.pdf")).path()), once, drives[2] + QStringLiteral("/R.pdf"), QStringLiteral("R"), 2, draw);
    ASSERT_TRUE(b);
    ASSERT_TRUE(c);
    EXPECT_EQ(draws, 2);
    QFile fb(*b), fc(*c);
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fc.open(QIODevice::ReadOnly));
    // Equal bytes show more than equal page counts: both drives hold the same drawing.
    EXPECT_EQ(fb.readAll(), fc.readAll());
    EXPECT_EQ(PdfBook::pageCount(*c), 2);
    // A wrong page count is refused on every drive, written or drawn.
    EXPECT_FALSE(PrintedPaper::render(fixtures::seatedAt(QFileInfo(drives[0] + QStringLiteral("/S.pdf")).path()), once, drives[0] + QStringLiteral("/S.pdf"), QStringLiteral("R"), 3, draw));
    // Drive A was offered just the refused S.pdf, so its folder must be empty, while B and C may
    // hold R.pdf and no leftover temporary.
    for (const QString& folder : drives)
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
            EXPECT_TRUE(name == u"R.pdf") << name.toStdString();
}

TEST_F(PrintedFiling, damagedAndForeignFilesCountNoPages)
{
    const QString junk = dir.path() + QStringLiteral("/junk.pdf");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The header is that of a real PDF, so a count that trusted the first bytes would be fooled.
    f.write("%PDF-1.4\nthis is not a document\n");
    f.close();
    EXPECT_EQ(PdfBook::pageCount(junk), 0);
    EXPECT_EQ(PdfBook::pageCount(dir.path() + QStringLiteral("/missing.pdf")), 0);
    // This device never reaches an end, so reading it whole would not return.
    EXPECT_EQ(PdfBook::pageCount(QStringLiteral("/dev/zero")), 0);
    EXPECT_EQ(PdfBook::pageCount(dir.path()), 0);
    // A pipe under a paper's name is never opened for reading (it would wait
    // for a writer forever).
    const QString pipe = dir.path() + QStringLiteral("/pipe.pdf");
    // Asserted because a pipe that was not made would also count 0, as a missing file does. Mode
    // 0600 lets the owner read it, so the 0 does not come from a refused permission.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(PdfBook::pageCount(pipe), 0);
    const QString link = dir.path() + QStringLiteral("/link.pdf");
    ASSERT_TRUE(QFile::link(junk, link));
    EXPECT_EQ(PdfBook::pageCount(link), 0);
}
