/*
 * Lays a ClipDocument out on fixed-size pages, and either files it as a PDF on each destination
 * drive or hands the pages over to be appended to another paper. planPages measures heads, rows
 * and footer and decides which rows go on which page; drawPage then paints those rows without
 * checking again that they fit. Measuring and drawing therefore have to use the same fonts, widths
 * and line limits, which is why the helpers at the top are shared by both. head() serves both
 * passes, since a canvas without a painter only measures.
 */
#include "proofs/ClipReportPaper.h"

#include "foundation/DateText.h"
#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "printed/PaperFonts.h"
#include "papers/PaperFile.h"
#include "printed/PrintedPaper.h"
#include "recognition/FFmpegTools.h"
#include "recognition/MediaProbe.h"

#include <QDir>
#include <QFileInfo>

namespace tolvane::ClipReportPaper {

namespace {

using PaperFonts::Weight;

constexpr double contentWidth = pageWidth - 2 * margin;
constexpr double rowPadV = 2.2;
constexpr double rowPadH = 2;
constexpr double columnGap = 6;
// Widths of the fixed columns; the status column takes what is left. Widening one of these narrows
// the notes, which can wrap them and make rows taller.
constexpr double colClip = 190, colLength = 44, colCodec = 130, colSize = 50;

// Five columns have four gaps: 4 of padding, 414 of fixed columns and 24 of gaps leave
// contentWidth - 442.
double statusWidth()
{
    return contentWidth - 2 * rowPadH - (colClip + colLength + colCodec + colSize) - 4 * columnGap;
}

QFont cellFont() { return PaperFonts::archivo(Weight::regular, 6.8); }
QFont noteFont() { return PaperFonts::archivo(Weight::semibold, 6.8); }
QFont footFont() { return PaperFonts::archivo(Weight::regular, 5.8); }
QFont pageNoFont() { return PaperFonts::archivo(Weight::regular, 6); }

// The note takes the place of the status word. rowHeight and drawPage both measure this exact
// string, marker included, so the marker has to be added here and not while drawing.
QString statusText(const ClipDocument::Row& row)
{
    if (row.note)
        return (row.isFault ? QStringLiteral("⚠ ") : QStringLiteral("Q ")) + *row.note;
    return row.word;
}

// A table line's text box: the type's size with a little leading, as tight
// as the face allows, so 52 lines and the running head fit a later page.
double cellLine()
{
    return 6.8 * 1.2;
}

double rowHeight(const ClipDocument::Row& row)
{
    double text = cellLine();
    if (row.note)
        text = std::max(text, PaperCanvas::paragraphHeight(statusWidth(), {{statusText(row), noteFont(), Qt::black}}, 2));
    return text + 2 * rowPadV;
}

// The paper's ground: painted, but no part of what the page lays out.
void ground(PaperCanvas& c, const QColor& colour)
{
    // A measuring canvas has no painter.
    if (c.painter())
        c.painter()->fillRect(QRectF(0, 0, pageWidth, pageHeight), colour);
}

struct Fact {
    QString label;
    QString value;
};

// Job and Scanwise appear only when they have a value, so the height of the first page's head
// differs between documents and has to be measured, not assumed.
std::vector<Fact> facts(const ClipDocument& doc)
{
    std::vector<Fact> out{{QStringLiteral("Card"), doc.cardLine}};
    if (!doc.job.isEmpty())
        out.push_back({QStringLiteral("Job"), doc.job});
    out.push_back({QStringLiteral("QC"), doc.qcLine});
    if (doc.scanwiseLine)
        out.push_back({QStringLiteral("Scanwise"), *doc.scanwiseLine});
    out.push_back({QStringLiteral("Checked on"), doc.dateText});
    out.push_back({QStringLiteral("Papers"), QStringLiteral("the bytes' proof is the Verification Report beside "
                                                            "this; this paper says only whether the clips open and play")});
    return out;
}

// Draws (or, on a measuring canvas, only measures) the head; returns the y
// where the table starts.
double head(PaperCanvas& c, const ClipDocument& doc, int index, const PrintInk& ink, const QString& title)
{
    double y = margin;
    const double left = margin, right = pageWidth - margin;
    // Later pages carry a single running line. The title is held to 70% of the width, while the
    // date is right-aligned over the full width at the same height.
    if (index > 0) {
        const QFont f = PaperFonts::archivo(Weight::semibold, 7);
        const double h = PaperCanvas::lineHeight(f);
        c.line(QRectF(left, y, contentWidth * 0.7, h),
               QStringLiteral("Tolvane · ") + TextRules::upper(title) + QStringLiteral(" · ") + doc.serial, f, ink.dim);
        c.line(QRectF(left, y, contentWidth, h), doc.dateText, PaperFonts::archivo(Weight::regular, 7), ink.dim,
               Qt::AlignRight);
        return y + h + 8;
    }

    // Masthead: the brand mark's space (the application has no picture of
    // its own yet, so it stays empty, as on every paper), wordmark and maker
    // stamp over the title, serial block.
    const QFont word = PaperFonts::archivo(Weight::semibold, 19, 0.3);
    const double wordH = PaperCanvas::lineHeight(word);
    const double wordW = PaperCanvas::width(QStringLiteral("Tolvane"), word);
    // 26 for the mark's space and 10 for the gap beside it; the wordmark and title both start
    // here.
    const double tx = left + 26 + 10;
    c.line(QRectF(tx, y - 1.5, wordW + 1, wordH), QStringLiteral("Tolvane"), word, ink.brand);
    const QFont stamp = PaperFonts::archivo(Weight::semibold, 5.2, 1.4);
    const double stampH = PaperCanvas::lineHeight(stamp);
    const auto stampLines = ClipReport::makerStampLines();
    // Three lines have two gaps of 0.5 between them. The total is needed first so that the stamp
    // can be centred on the wordmark's height.
    const double stampTotal = stampLines.size() * stampH + (stampLines.size() - 1) * 0.5;
    double sy = y + (wordH - stampTotal) / 2;
    for (const QString& line : stampLines) {
        c.line(QRectF(tx + wordW + 7, sy, 60, stampH), line, stamp, ink.dim);
        sy += stampH + 0.5;
    }
    const QFont titleFont = PaperFonts::archivo(Weight::semibold, 7, 2);
    const double titleH = PaperCanvas::lineHeight(titleFont);
    c.line(QRectF(tx, y + wordH + 2, 200, titleH), TextRules::upper(title), titleFont, ink.accent);
    const QFont serialFont = PaperFonts::archivo(Weight::semibold, 8);
    const QFont dateFont = PaperFonts::archivo(Weight::regular, 7);
    const double serialH = PaperCanvas::lineHeight(serialFont);
    c.line(QRectF(right - 220, y, 220, serialH), doc.serial, serialFont, ink.ink, Qt::AlignRight, PaperCanvas::Cut::middle);
    c.line(QRectF(right - 220, y + serialH + 2, 220, PaperCanvas::lineHeight(dateFont)), doc.dateText, dateFont,
           ink.dim, Qt::AlignRight);
    // Never less than the 26 of the mark's space, even if the wordmark and title are shorter.
    y += std::max(26.0, wordH + 2 + titleH) + 10;

    // Banner.
    const QFont markFont = PaperFonts::archivo(Weight::bold, 12);
    const QFont headFont = PaperFonts::archivo(Weight::semibold, 8.5);
    // The taller of the two fonts sets the height, so mark and headline share one text box, with 7
    // of padding above and below.
    const double bannerText = std::max(PaperCanvas::lineHeight(markFont), PaperCanvas::lineHeight(headFont));
    const QRectF banner(left, y, contentWidth, bannerText + 14);
    c.fill(banner, doc.flagged > 0 ? ink.redDeep : ink.ink);
    const QString mark = doc.bannerMark();
    const double markW = PaperCanvas::width(mark, markFont);
    c.line(QRectF(left + 10, y + 7, markW + 1, bannerText), mark, markFont, Qt::white);
    // Starts 8 after the mark, whose width varies, and ends 10 short of the banner's right edge.
    c.fittedLine(QRectF(left + 10 + markW + 8, y + 7, contentWidth - 20 - markW - 8, bannerText), doc.headline(),
                 headFont, Qt::white, 0.8);
    y = banner.bottom() + 10;

    // Fact lines.
    const QFont labelFont = PaperFonts::archivo(Weight::semibold, 6.5, 0.8);
    const QFont valueFont = PaperFonts::archivo(Weight::regular, 7.5);
    bool first = true;
    for (const Fact& f : facts(doc)) {
        // The gap goes between facts, not before the first or after the last.
        if (!first)
            y += 3;
        first = false;
        const double valueW = contentWidth - 60 - 8;
        // Values may wrap, so each fact moves y by its real height. The value column starts at 68,
        // the label's 60 plus a gap of 8, and valueW subtracts the same 68.
        const double h = std::max(PaperCanvas::lineHeight(labelFont),
                                  PaperCanvas::paragraphHeight(valueW, {{f.value, valueFont, ink.ink}}));
        c.line(QRectF(left, y + 0.5, 60, PaperCanvas::lineHeight(labelFont)), TextRules::upper(f.label), labelFont,
               ink.dim);
        c.paragraph(QPointF(left + 68, y), valueW, {{f.value, valueFont, ink.ink}});
        y += h;
    }
    return y + 12;
}

// Has to equal what drawPage adds for its column heads: one line of the same font, a gap of 3 and
// the 0.8 rule. A change to either alone lets planned rows run into the footer or wastes space.
double tableHeadHeight()
{
    return PaperCanvas::lineHeight(PaperFonts::archivo(Weight::semibold, 6, 0.8)) + 3 + 0.8;
}

// The note is cut at two lines and leaves 40 at the right for the page number. drawPage uses the
// same width and limit.
double footerHeight(const ClipDocument& doc)
{
    const double noteW = contentWidth - 40;
    return std::max(PaperCanvas::paragraphHeight(noteW, {{doc.footnote(), footFont(), Qt::black}}, 2),
                    PaperCanvas::lineHeight(pageNoFont()));
}

// Runs the real head() on a canvas without a painter, so the planned height can't drift from the
// drawn one. Default ink is enough because colours don't affect height.
double headHeight(const ClipDocument& doc, int index, const QString& title)
{
    PaperCanvas measure;
    return head(measure, doc, index, PrintInk{}, title);
}

} // namespace

// Draws one page from rows that planPages has already fitted. index counts from 0 and selects the
// full masthead or the running head; total is only printed.
void drawPage(PaperCanvas& c, const ClipDocument& doc, const std::vector<ClipDocument::Row>& rows, int index,
              int total, const PrintInk& ink, const QString& title)
{
    ground(c, ink.paper);
    double y = head(c, doc, index, ink, title);
    const double left = margin;

    // Column heads and the rule.
    const QFont headFont = PaperFonts::archivo(Weight::semibold, 6, 0.8);
    const double headH = PaperCanvas::lineHeight(headFont);
    struct Column {
        const char* head;
        double width;
        Qt::Alignment align;
    };
    // Widths and order must match the cells drawn further down, which step across with the same
    // constants.
    const Column columns[] = {{"CLIP", colClip, Qt::AlignLeft},
                              {"LENGTH", colLength, Qt::AlignRight},
                              {"CODEC · SIZE · RATE", colCodec, Qt::AlignLeft},
                              {"SIZE", colSize, Qt::AlignRight},
                              {"QC", statusWidth(), Qt::AlignLeft}};
    double x = left + rowPadH;
    for (const Column& col : columns) {
        c.line(QRectF(x, y, col.width, headH), QString::fromUtf8(col.head), headFont, ink.dim, col.align);
        x += col.width + columnGap;
    }
    y += headH + 3;
    c.fill(QRectF(left, y, contentWidth, 0.8), ink.accent);
    y += 0.8;

    const QFont cell = cellFont();
    const double lineH = cellLine();
    for (size_t i = 0; i < rows.size(); ++i) {
        const ClipDocument::Row& row = rows[i];
        const double h = rowHeight(row);
        // The striping restarts on each page, because i counts within the page's own rows.
        if (i % 2 == 1)
            c.fill(QRectF(left, y, contentWidth, h), ink.zebra);
        const double ty = y + rowPadV;
        // With a two-line note the row grows and the other cells move down to stay centred beside
        // it.
        const double cy = y + (h - lineH) / 2; // single-line cells sit in the middle
        double cx = left + rowPadH;
        c.line(QRectF(cx, cy, colClip, lineH), row.name, cell, ink.ink, Qt::AlignLeft, PaperCanvas::Cut::middle);
        cx += colClip + columnGap;
        c.line(QRectF(cx, cy, colLength, lineH), row.length, cell, ink.ink, Qt::AlignRight);
        cx += colLength + columnGap;
        c.line(QRectF(cx, cy, colCodec, lineH), row.codec, cell, ink.ink, Qt::AlignLeft, PaperCanvas::Cut::tail);
        cx += colCodec + columnGap;
        c.line(QRectF(cx, cy, colSize, lineH), row.size, cell, ink.ink, Qt::AlignRight);
        cx += colSize + columnGap;
        if (row.note) {
            // Measured with the same two-line limit as rowHeight, so the centred note stays inside
            // the row.
            const double noteH = PaperCanvas::paragraphHeight(statusWidth(), {{statusText(row), noteFont(), ink.red}}, 2);
            c.paragraph(QPointF(cx, y + (h - noteH) / 2), statusWidth(), {{statusText(row), noteFont(), ink.red}},
                        Qt::AlignLeft, 2);
        } else {
            // Dimmed when the clip was not opened, so unchecked rows stand back from those that
            // play.
            c.line(QRectF(cx, cy, statusWidth(), lineH), row.word, cell, row.opened ? ink.ink : ink.dim);
        }
        (void)ty;
        y += h;
    }

    // Footer on the bottom margin.
    const double footH = footerHeight(doc);
    // Measured up from the bottom margin, not from the last row, so the footer stands at the same
    // height on every page of the document.
    const double fy = pageHeight - margin - footH;
    c.paragraph(QPointF(left, fy), contentWidth - 40, {{doc.footnote(), footFont(), ink.dim}}, Qt::AlignLeft, 2);
    const double pageNoH = PaperCanvas::lineHeight(pageNoFont());
    c.line(QRectF(left, fy + (footH - pageNoH) / 2, contentWidth, pageNoH),
           QStringLiteral("%1 / %2").arg(index + 1).arg(total), pageNoFont(), ink.dim, Qt::AlignRight);
}

// chunkRows sets the most rows a page may have, and the measured heights can only split a chunk
// further. If 30 rows of a first chunk of 34 fit, the pages get 30 and 4, and the next chunk still
// starts a new page. A document without rows gives one empty page, so the head and footer are
// still printed.
std::vector<std::vector<ClipDocument::Row>> planPages(const ClipDocument& doc, const QString& title)
{
    std::vector<std::vector<ClipDocument::Row>> pages;
    // The 8 is clear space kept between the last row and the footer.
    const double bottom = pageHeight - margin - footerHeight(doc) - 8;
    for (auto& chunk : ClipReport::chunkRows(doc.rows)) {
        std::vector<ClipDocument::Row> page;
        // pages.size() is the index of the page being filled, which decides between the tall
        // masthead and the short running head.
        double y = headHeight(doc, int(pages.size()), title) + tableHeadHeight();
        for (ClipDocument::Row& row : chunk) {
            const double h = rowHeight(row);
            // A row too tall for an empty page is placed anyway; without the empty test it would
            // push blank pages.
            if (!page.empty() && y + h > bottom) {
                pages.push_back(std::move(page));
                // After the move the vector's content is unspecified, so it is cleared before it
                // is used again.
                page.clear();
                y = headHeight(doc, int(pages.size()), title) + tableHeadHeight();
            }
            page.push_back(std::move(row));
            y += h;
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

bool drawDocument(PaperPdf& pdf, const ClipDocument& doc, const ReportLook& look, const QString& title)
{
    const PrintInk ink = PrintInk::forTheme(look.theme);
    // All pages are planned before the first is drawn, because each one prints the total.
    const auto pages = planPages(doc, title);
    for (size_t j = 0; j < pages.size(); ++j) {
        QPainter* painter = pdf.beginPage();
        // Stops at the first page that can't be started; the pages before it have already been
        // drawn into the PDF, so the caller has to heed the false.
        if (!painter)
            return false;
        PaperCanvas canvas(painter);
        drawPage(canvas, doc, pages[j], int(j), int(pages.size()), ink, title);
    }
    return true;
}

// Count and drawing come from the same document and title, so the count announced beforehand
// matches the pages drawn later.
AppendedPages clipCheckPages(const ClipDocument& doc, const ReportLook& look)
{
    const QString title = QStringLiteral("Clip Check");
    AppendedPages pages;
    pages.count = int(planPages(doc, title).size());
    // Captured by value: the function may run after the caller's document and look are gone.
    pages.draw = [doc, look, title](PaperPdf& pdf) { return drawDocument(pdf, doc, look, title); };
    return pages;
}

// Builds the document once and files the same paper on each drive. A drive that fails is
// journalled and skipped without stopping the others, and the result lists only the papers that
// were written, so it can be shorter than the destinations or empty.
std::vector<QString> fileClipReport(const ReportData& data, const ScreeningReport& screening, bool decode,
                                    const std::vector<SeatedDrive>& destinations, const QDateTime& date,
                                    const ReportLook& look, const std::optional<std::map<QUuid, MediaInfo>>& given,
                                    const QTimeZone& zone)
{
    std::map<QUuid, MediaInfo> facts;
    // Facts passed in are taken as they are, even an empty map; the files are probed only when
    // none were given.
    if (given) {
        facts = *given;
    } else {
        std::vector<MediaProbe::FileLine> lines;
        for (const ReportFile& f : data.mediaFiles())
            lines.push_back({f.id, f.role, f.ok, f.sourceURL, f.landedURL});
        facts = MediaProbe::probeFiles(lines, 2000);
    }
    // Whether ffmpeg is found matters only when the screening has no list of opened files; row()
    // then judges by extension.
    const ClipDocument doc = ClipReport::makeDocument(data, screening, decode, facts, date, zone,
                                                      FFmpegTools::locate().has_value());
    // Planned with the same title the draw callback uses below, so the count given to render
    // matches the pages drawn.
    const int pageCount = int(planPages(doc, QStringLiteral("Clip Report")).size());
    // The day is taken in the given zone, like the date printed on the paper, so the two agree
    // around midnight.
    const QString name = data.reportNo + QStringLiteral(" Clip Report ")
                         + DateText::format(date, QStringLiteral("yyyy-MM-dd"), zone) + QStringLiteral(".pdf");
    std::vector<QString> filed;
    for (const SeatedDrive& drive : destinations) {
        const QString& destination = drive.root();
        const QString reports = PathText::appending(destination, QStringLiteral("Reports"));
        const auto couldNot = [&](const QString& why) {
            TPLog::journal(QStringLiteral("CLIP REPORT · couldn't make Reports/ on ") + PathText::lastComponent(destination)
                           + QStringLiteral(" — ") + why);
        };
        // Only "Reports" is ever made: a drive that is gone is never rebuilt
        // as folders on the disk underneath.
        if (!QFileInfo(destination).isDir()) {
            couldNot(QStringLiteral("the drive's folder is not there"));
            continue;
        }
        const QFileInfo info(reports);
        // A plain file with that name is left alone and reported with its own reason.
        if (info.exists() && !info.isDir()) {
            couldNot(QStringLiteral("\"Reports\" is a file there, not a folder"));
            continue;
        }
        if (const auto made = PaperFile::makeFolders(drive, reports); !made) {
            // For a drive that went away the error's own message is journalled; other failures get
            // the general wording.
            couldNot(made.error().code == SeatedDrive::awayCode ? made.error().message
                                                                : QStringLiteral("the folder could not be created"));
            continue;
        }
        const auto path = PrintedPaper::render(
            drive, PathText::appending(reports, name), QStringLiteral("Tolvane Clip Report ") + data.reportNo, pageCount,
            [&](PaperPdf& pdf) { return drawDocument(pdf, doc, look, QStringLiteral("Clip Report")); });
        if (path)
            filed.push_back(*path);
        else
            TPLog::journal(QStringLiteral("CLIP REPORT · not filed on ") + PathText::lastComponent(destination));
    }
    return filed;
}

} // namespace tolvane::ClipReportPaper
