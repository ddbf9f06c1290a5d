/*
 * Builds one merged PDF per folder of a session: cover pages with a table of cards, followed by
 * the pages of the papers lying in that folder. writeSessionReport drives the work: for each
 * folder it has renderCover draw the cover in memory, counts the pages to expect, merges and files
 * the result. renderCover takes its page split from coverPages and hands each slice of lines to
 * drawCover. The split is computed before anything is drawn, so the measuring helpers and
 * drawCover must use the same fonts, gaps and widths.
 */
#include "printed/SessionReport.h"

#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "papers/PaperFiling.h"
#include "printed/PaperCanvas.h"
#include "printed/PaperFonts.h"
#include "printed/PaperPdf.h"
#include "printed/PdfBook.h"
#include "printed/PrintedPaper.h"

#include <QBuffer>

#include <map>

#include <unistd.h>

namespace tolvane {

namespace {

using W = PaperFonts::Weight;

// The cover keeps a palette of its own: it is the same whatever the report
// theme, so a session's covers always match.
const QColor ink(29, 29, 31), quiet(110, 110, 115), rule(210, 210, 215), good(31, 138, 91), warn(180, 80, 30);

constexpr double inset = 48;
constexpr double contentWidth = 612 - 2 * inset;
// An upper limit only; coverPages ends a page sooner when wrapped verdicts use up the height.
constexpr int linesPerPage = 22;
constexpr double cardW = 44, whoW = 150, filesW = 62, sizeW = 66, verdictGap = 16;
// Left edge of the verdict column, counted from the inset: 44 + 150 + 62 + 66 + 16 = 338, which
// leaves 178 of the 516 content width for the verdict. Widening another column narrows the verdict
// and can make more rows wrap.
constexpr double verdictX = cardW + whoW + filesW + sizeW + verdictGap;

QFont sans(W w, double size, double tracking = 0) { return PaperFonts::archivo(w, size, tracking); }

// Shared by rowHeight and drawCover, so the text that is measured is the text that is drawn.
std::vector<PaperCanvas::Run> verdictRuns(const SessionDocument::Line& line)
{
    return {{(line.ok ? QStringLiteral("✓ ") : QStringLiteral("⚠ ")) + line.verdictWord, sans(W::semibold, 10.5),
             line.ok ? good : warn}};
}

// The verdict is the one cell that may wrap, to at most two lines; the other cells are cut to a
// single line. The 6 above and below is the padding drawCover relies on when it starts the text at
// y + 6.
double rowHeight(const SessionDocument::Line& line)
{
    const double one = PaperCanvas::lineHeight(sans(W::regular, 10.5));
    return 6 + std::max(one, PaperCanvas::paragraphHeight(contentWidth - verdictX, verdictRuns(line), 2)) + 6;
}

// Top of the card rows and height of the foot (footer text and bottom line).
double headerHeight(const SessionDocument& doc)
{
    // Adds up the same steps by which drawCover moves y down to the first row: the 10 under the
    // kicker, 16 under the headline, the rule of 1 and 10 under it. A gap changed in one place
    // must change in the other, or rows could run into the foot.
    const double kicker = PaperCanvas::lineHeight(sans(W::semibold, 11, 2));
    const double headline = PaperCanvas::paragraphHeight(contentWidth, {{doc.headline, sans(W::bold, 17, 0.6), ink}});
    const double heads = PaperCanvas::lineHeight(sans(W::semibold, 9, 1.4));
    return kicker + 10 + headline + 16 + 1 + 10 + heads;
}

double footHeight()
{
    return PaperCanvas::lineHeight(sans(W::regular, 10)) + 6 + PaperCanvas::lineHeight(sans(W::regular, 9));
}

void drawCover(PaperCanvas& c, const SessionDocument& doc, const std::vector<SessionDocument::Line>& lines, int page, int pages)
{
    // A canvas can exist without a painter, so the white background is filled only when there is
    // one.
    if (QPainter* p = c.painter())
        p->fillRect(QRectF(0, 0, 612, 792), Qt::white);
    const double x = inset;
    double y = inset;
    const QFont kicker = sans(W::semibold, 11, 2);
    c.line(QRectF(x, y, contentWidth, PaperCanvas::lineHeight(kicker)), QStringLiteral("TOLVANE · ") + doc.title, kicker, quiet);
    y += PaperCanvas::lineHeight(kicker) + 10;
    y += c.paragraph(QPointF(x, y), contentWidth, {{doc.headline, sans(W::bold, 17, 0.6), doc.allClear ? good : warn}});
    y += 16;
    c.fill(QRectF(x, y, contentWidth, 1), rule);
    y += 1 + 10;
    const QFont head = sans(W::semibold, 9, 1.4);
    const double hh = PaperCanvas::lineHeight(head);
    c.line(QRectF(x, y, cardW, hh), QStringLiteral("CARD"), head, quiet);
    c.line(QRectF(x + cardW, y, whoW, hh), QStringLiteral("WHAT"), head, quiet);
    c.line(QRectF(x + cardW + whoW, y, filesW, hh), QStringLiteral("FILES"), head, quiet, Qt::AlignRight);
    c.line(QRectF(x + cardW + whoW + filesW, y, sizeW, hh), QStringLiteral("SIZE"), head, quiet, Qt::AlignRight);
    c.line(QRectF(x + verdictX, y, contentWidth - verdictX, hh), QStringLiteral("VERDICT"), head, quiet);
    y += hh;
    const QFont regular = sans(W::regular, 10.5), semibold = sans(W::semibold, 10.5);
    const double one = PaperCanvas::lineHeight(regular);
    for (const SessionDocument::Line& line : lines) {
        const double h = rowHeight(line);
        const double top = y + 6;
        c.line(QRectF(x, top, cardW, one), line.card, semibold, ink, Qt::AlignLeft, PaperCanvas::Cut::middle);
        c.line(QRectF(x + cardW, top, whoW, one), line.who.isEmpty() ? QStringLiteral("—") : line.who, regular, ink, Qt::AlignLeft,
               PaperCanvas::Cut::middle);
        c.line(QRectF(x + cardW + whoW, top, filesW, one), line.filesText, regular, ink, Qt::AlignRight, PaperCanvas::Cut::middle);
        c.line(QRectF(x + cardW + whoW + filesW, top, sizeW, one), line.gbText, regular, ink, Qt::AlignRight,
               PaperCanvas::Cut::middle);
        c.paragraph(QPointF(x + verdictX, top), contentWidth - verdictX, verdictRuns(line), Qt::AlignLeft, 2);
        // The hairline lies inside the row's bottom padding, so it adds nothing to the height
        // coverPages counted.
        c.fill(QRectF(x, y + h - 0.5, contentWidth, 0.5), rule, 0.6);
        y += h;
    }
    // The foot is placed from the page's bottom edge, not after the last row, so it stays put on a
    // short page.
    const double footTop = 792 - inset - footHeight();
    const QFont footer = sans(W::regular, 10), bottom = sans(W::regular, 9);
    c.line(QRectF(x, footTop, contentWidth, PaperCanvas::lineHeight(footer)), doc.footer, footer, quiet);
    const double by = footTop + PaperCanvas::lineHeight(footer) + 6;
    c.line(QRectF(x, by, contentWidth / 2, PaperCanvas::lineHeight(bottom)), QStringLiteral("Tolvane · Orvex Software Labs"), bottom,
           quiet);
    if (pages >= 2)
        c.line(QRectF(x + contentWidth / 2, by, contentWidth / 2, PaperCanvas::lineHeight(bottom)),
               QStringLiteral("Cover ") + QString::number(page) + QStringLiteral(" of ") + QString::number(pages), bottom, quiet,
               Qt::AlignRight);
}

} // namespace

std::vector<std::vector<SessionDocument::Line>> SessionReport::coverPages(const SessionDocument& doc)
{
    // Height left for rows between header and foot, with 8 kept free above the foot. One value
    // serves all pages because drawCover repeats the full header on each.
    const double room = (792 - inset) - footHeight() - 8 - (inset + headerHeight(doc));
    // Starting with one page means a document without lines still gets a cover with header and
    // foot.
    std::vector<std::vector<SessionDocument::Line>> pages(1);
    double used = 0;
    for (const SessionDocument::Line& line : doc.lines) {
        const double h = rowHeight(line);
        // The check for an empty page lets a row taller than the room stand on its own page
        // instead of leaving a blank one before it. With 22 rows placed, the 23rd opens a new page
        // even if height remains.
        if (!pages.back().empty() && (pages.back().size() >= size_t(linesPerPage) || used + h > room)) {
            pages.emplace_back();
            used = 0;
        }
        pages.back().push_back(line);
        used += h;
    }
    return pages;
}

std::optional<QByteArray> SessionReport::renderCover(const SessionDocument& doc)
{
    QByteArray bytes;
    {
        // The inner scope ends the PDF writer first and then its buffer, both before bytes is read
        // below.
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return std::nullopt;
        PaperPdf pdf(&buffer, QStringLiteral("Tolvane Session Report"));
        const auto pages = coverPages(doc);
        for (size_t i = 0; i < pages.size(); ++i) {
            QPainter* painter = pdf.beginPage();
            if (!painter)
                return std::nullopt;
            PaperCanvas canvas(painter);
            drawCover(canvas, doc, pages[i], int(i) + 1, int(pages.size()));
        }
        if (!pdf.finish())
            return std::nullopt;
    }
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::vector<QString> writeSessionReport(const std::vector<SessionRun>& runs, const QDateTime& now, const QTimeZone& zone)
{
    std::vector<QString> written;
    if (runs.empty())
        return written;
    // A card with several papers in one folder (report, proof sheet, clip
    // report) is one card there: it is listed once, and the cards counted as
    // not here are exactly those with no paper in this folder.
    for (const SessionFolder& place : SessionPapers::folders(runs)) {
        const QString& folder = place.folder;
        const std::vector<QString>& papers = place.papers;
        const SessionDocument doc = SessionPapers::document(runs, place, now, zone);
        const auto cover = SessionReport::renderCover(doc);
        // Counted from the finished PDF, so a missing cover and one that cannot be read back both
        // end in the same skip, and the next folder still gets its turn.
        const int coverPages = cover ? PdfBook::pageCount(*cover) : 0;
        if (coverPages < 1) {
            TPLog::journal(QStringLiteral("SESSION cover failed · ") + folder);
            continue;
        }
        // Total the filed PDF is checked against: a cover of 2 pages with readable papers of 3 and
        // 1 gives 6. Unreadable papers are logged and left out of both this sum and the merge
        // list.
        int expected = coverPages;
        std::vector<QString> readable;
        for (const QString& paper : papers) {
            const int pages = PdfBook::pageCount(paper);
            if (pages < 1) {
                TPLog::journal(QStringLiteral("SESSION card paper missing · ") + PathText::lastComponent(paper));
                continue;
            }
            expected += pages;
            readable.push_back(paper);
        }
        const QString wanted = PathText::appending(folder, doc.fileName);
        // The folder's own drive, as its papers were filed on it: the report
        // goes there or nowhere.
        std::optional<SeatedDrive> drive;
        // place.runs holds indexes into runs. The first drive whose root contains the folder wins;
        // later matches are ignored.
        for (const size_t at : place.runs)
            for (const SeatedDrive& d : runs[at].papersOn)
                if (!drive && FolderMaking::below(PathText::standardized(folder), PathText::standardized(d.root())))
                    drive = d;
        std::optional<QString> filed;
        if (drive) {
            const auto merged = PdfBook::merge(*cover, readable, paperAuthor, [](const QString& paper) {
                TPLog::journal(QStringLiteral("SESSION card paper missing · ") + PathText::lastComponent(paper));
            });
            if (merged)
                filed = PrintedPaper::fileWritten(*drive, *merged, wanted, expected);
        }
        // Reached with no matching drive, a failed merge or a failed filing alike; the folder is
        // then absent from the returned list.
        if (!filed) {
            TPLog::journal(QStringLiteral("SESSION pdf FAILED · ") + wanted);
            continue;
        }
        // The path returned by the filing step is recorded, as it may differ from the wanted one
        // when that name is taken.
        written.push_back(*filed);
        TPLog::journal(QStringLiteral("SESSION pdf written · ") + PathText::lastComponent(*filed) + QStringLiteral(" · ")
                       + QString::number(runs.size()) + QStringLiteral(" cards · ") + QString::number(expected)
                       + QStringLiteral(" pages"));
    }
    return written;
}

} // namespace tolvane
