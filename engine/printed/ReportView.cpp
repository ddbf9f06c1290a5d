/*
 * Lays out and paints one page of the verification report. ReportSheet::make gathers once what the
 * pages share: document, colours, time zone, decoded pictures, logo and whether the list needs
 * format and duration columns. The block methods take a canvas and a top y, draw downwards and
 * return the y where they ended, so each block starts from the one before. measure() and draw()
 * run the same header and list methods, which is how a page's measured height stays equal to its
 * painted height; a change of spacing belongs inside a block, or in both callers. The footer is
 * placed from the bottom edge and measured by drawing it on a spare canvas.
 */
#include "printed/ReportView.h"

#include "papers/SizeText.h"
#include "printed/PaperFonts.h"
#include "report/ReportSeal.h"
#include "report/TableAlign.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <map>

namespace tolvane {

namespace {

using W = PaperFonts::Weight;
QFont A(W w, double size, double tracking = 0) { return PaperFonts::archivo(w, size, tracking); }
QFont plex(double size) { return PaperFonts::plexMono(size); }
// Gaps and boxes below are built from this height, so a change of font size moves the blocks under
// it without further edits.
double lh(const QFont& f) { return PaperCanvas::lineHeight(f); }
QString num(qint64 n) { return QString::number(n); }
QString plural(qint64 n, const char* one, const char* many)
{
    return n == 1 ? QString::fromUtf8(one) : QString::fromUtf8(many);
}

// Decides between red and neutral colours in attentionBox. One exception of these kinds turns the
// whole box red, and each listed line is tested again on its own. A kind not named here counts as
// mild, so a new serious kind has to be added to this list.
bool seriousKind(ReportException::Kind k)
{
    using K = ReportException::Kind;
    return k == K::didNotVerify || k == K::pathAltered || k == K::censusMismatch || k == K::notRead || k == K::notRewrapped
        || k == K::wontPlay;
}

QString lastComponent(const QString& path) { return path.section(QLatin1Char('/'), -1); }

} // namespace

// Does the work that depends on the whole document and not on one page: decoding pictures and the
// logo, picking the ink for the theme and scanning for the optional columns. Views then only read
// the sheet.
ReportSheet ReportSheet::make(const ReportDocument& doc, const ReportLook& look, const QTimeZone& zone)
{
    ReportSheet sheet;
    sheet.doc = doc;
    sheet.look = look;
    sheet.ink = PrintInk::forTheme(look.theme);
    sheet.zone = zone;
    // Looked for once: every row of every page lays out its cells by them.
    for (const ReportFolder& f : doc.folders)
        for (const ReportItem& i : f.items) {
            // One item with a known value is enough to give the column to every page, so the
            // columns line up from page to page. Items without the value show a dash.
            sheet.technical = sheet.technical || i.technical.isKnown();
            sheet.durations = sheet.durations || i.duration.isKnown();
        }
    // Bytes that do not decode are left out of the map, and itemRow then draws a symbol in the
    // picture's place. The picture column stays even so, because showsPictures() asks for the
    // document's thumbs and not for this map.
    for (const auto& [id, bytes] : doc.thumbs) {
        QImage image = QImage::fromData(bytes);
        if (!image.isNull())
            sheet.pictures.emplace(id, std::move(image));
    }
    // The logo goes through the report model's guarded reader: only a plain
    // PNG or JPEG file of bounded size is ever read.
    if (const auto url = look.logoDataURL()) {
        // In a data URL the payload follows the first comma, so only the text after it is decoded
        // as base64. When there is no comma, or the bytes are no image, studioLogo stays null and
        // masthead leaves out the logo and its slot.
        const qsizetype comma = url->indexOf(QLatin1Char(','));
        if (comma > 0)
            sheet.studioLogo = QImage::fromData(QByteArray::fromBase64(url->mid(comma + 1).toLatin1()));
    }
    return sheet;
}

// The single test for a passing verdict: the banner's symbol, its passing colour and the colour of
// the verdict in the running head all go by it, so they cannot disagree.
bool ReportView::good() const
{
    return letsCardGo(s_.doc.verdict);
}

// Besides the picture column this also picks the row height in itemRow, so the two change
// together. A compact page drops the pictures even when the document has them.
bool ReportView::showsPictures() const { return !s_.doc.thumbs.empty() && !page_.compact; }

std::array<double, 7> ReportView::columnPlan() const
{
    // Shares of the inner table width, in the order picture, name on the card, delivered name,
    // duration, format, size, status. Each set adds up to 1, and 0 means the column is absent;
    // when one share changes another must give way. With an inner width of 500, a share of 0.09
    // makes the size column 45 wide. Without technical facts the duration column goes too, even if
    // some durations are known.
    const bool pics = showsPictures();
    if (!s_.technical)
        return pics ? std::array<double, 7>{0.06, 0.37, 0.41, 0, 0, 0.10, 0.06}
                    : std::array<double, 7>{0, 0.40, 0.44, 0, 0, 0.10, 0.06};
    if (!s_.durations)
        return pics ? std::array<double, 7>{0.06, 0.23, 0.40, 0, 0.17, 0.09, 0.05}
                    : std::array<double, 7>{0, 0.25, 0.42, 0, 0.19, 0.09, 0.05};
    return pics ? std::array<double, 7>{0.06, 0.21, 0.37, 0.12, 0.10, 0.09, 0.05}
                : std::array<double, 7>{0, 0.23, 0.39, 0.12, 0.12, 0.09, 0.05};
}

QString ReportView::deliveryPathText() const
{
    // The arrow is part of the result, so the running head can append it to the card's label
    // without a test: two drives A and B give " → A + B", and no drive gives nothing, not a bare
    // arrow.
    if (s_.doc.wentTo.empty())
        return {};
    QStringList names;
    for (const DriveFacts& d : s_.doc.wentTo)
        names << d.name;
    return QStringLiteral(" → ") + names.join(QStringLiteral(" + "));
}

QString ReportView::clockText(const Fact<QDateTime>& when) const
{
    // An unknown time becomes an empty string, which the row builder in happenedRows takes as a
    // reason to leave the row out. Known times are shown in the sheet's zone, not in the one they
    // were stored with.
    const auto v = when.knownValue();
    return v ? v->toTimeZone(s_.zone).toString(QStringLiteral("HH:mm:ss")) : QString();
}

// ---------------------------------------------------------------- the page

ReportView::Extent ReportView::measure() const
{
    // This canvas is given no painter. The blocks run on it exactly as in draw(), and only the y
    // they return is kept, so no second set of height formulas has to be maintained.
    PaperCanvas c;
    double y = topInset;
    y = page_.index == 0 ? firstPageHeader(c, y) + 10 : runningHead(c, y) + 6;
    y = fileListBlock(c, y);
    // The first value is where the content ends, the second where the footer begins. The page
    // holds its content as long as the first does not exceed the second.
    return {y, pageHeight - bottomInset - footerHeight()};
}

void ReportView::draw(PaperCanvas& c) const
{
    // The paper's colour under the whole sheet; it is not content, so it does
    // not count towards what the page has drawn.
    if (QPainter* p = c.painter())
        p->fillRect(QRectF(0, 0, pageWidth, pageHeight), s_.ink.paper);
    // These steps, with the 10 after the first page's header and the 6 after the running head,
    // must match measure(). If only one of the two changes, a page that measured as fitting could
    // run into the footer.
    double y = topInset;
    y = page_.index == 0 ? firstPageHeader(c, y) + 10 : runningHead(c, y) + 6;
    fileListBlock(c, y);
    pageFooter(c, pageHeight - bottomInset - footerHeight());
}

// ---------------------------------------------------------------- headers

double ReportView::firstPageHeader(PaperCanvas& c, double y) const
{
    // Stacks the first page's blocks. The gap above each optional block is added inside its own
    // call, so a block that is left out leaves no empty space behind.
    const double W = s_.contentWidth();
    const double x = s_.margin;
    y = masthead(c, y);
    y += 6;
    c.fill(QRectF(x, y, W, 4), s_.ink.accent);
    y += 4;
    y = verdictBanner(c, y + 6 + 9);
    y = factGrid(c, y + 6 + 11);
    if (!s_.doc.exceptions.empty())
        y = attentionBox(c, y + 6 + 9);
    if (!s_.doc.screeningFindings().empty())
        y = clipNotesBox(c, y + 6 + 6);
    // problemPanel relies on this test: without a full drive it assumes there is a note about an
    // unknown format. When both are present the panel speaks of the drive.
    if (s_.doc.firstFullDrive() || !s_.doc.unknownFormatNote.isEmpty())
        y = problemPanel(c, y + 6 + 7);
    return y;
}

double ReportView::masthead(PaperCanvas& c, double y) const
{
    // The local W is the content width and hides the alias W for the font weight type. W::semibold
    // still compiles, because lookup of a name before :: ignores variables. A plain W in these
    // methods is therefore always the width.
    const double x0 = s_.margin, W = s_.contentWidth();
    double x = x0;
    // The brand mark: the application's picture when it has one; without one
    // the space stays, as a transparent mark would leave it.
    c.touch(QRectF(x, y, 26, 26));
    x += 26 + 10;

    // Title stack: wordmark, then the paper's kind.
    const QFont word = A(W::semibold, 19, 0.3);
    const QFont stamp = A(W::semibold, 5.2, 1.4);
    // Three lines with two gaps of 0.5 between them, hence the 1. The title row takes the taller
    // of the wordmark and this stack, and both are centred in it.
    const double stampH = 3 * lh(stamp) + 1;
    const double wordH = std::max(lh(word), stampH);
    const double wordW = PaperCanvas::width(QStringLiteral("Tolvane"), word);
    c.line(QRectF(x, y + (wordH - lh(word)) / 2 - 1.5, wordW + 1, lh(word)), QStringLiteral("Tolvane"), word, s_.ink.brand);
    double sy = y + (wordH - stampH) / 2;
    for (const char* l : {"ORVEX", "SOFTWARE", "LABS"}) {
        c.line(QRectF(x + wordW + 7, sy, 80, lh(stamp)), QString::fromLatin1(l), stamp, s_.ink.dim);
        sy += lh(stamp) + 0.5;
    }
    const QFont kind = A(W::semibold, 7, 2);
    c.line(QRectF(x, y + wordH + 2, 200, lh(kind)), QStringLiteral("VERIFICATION REPORT"), kind, s_.ink.accent);
    // The right edge of whichever is wider, the wordmark with its stack or the line below it. The
    // logo and the studio name are laid out from here, so neither can cover the title.
    double titleRight = x + std::max(wordW + 7 + PaperCanvas::width(QStringLiteral("SOFTWARE"), stamp),
                                     PaperCanvas::width(QStringLiteral("VERIFICATION REPORT"), kind));
    // Starts from the height of the mark or the title, whichever is greater, and grows below for
    // the studio name and the number block. The caller places the accent rule at y plus this
    // height, so anything taller added here has to raise it too.
    double height = std::max(26.0, wordH + 2 + lh(kind));

    // Report number block at the right.
    const QFont noFont = A(W::semibold, 8);
    const QFont methodFont = A(W::regular, 7);
    const QString method = s_.doc.dateText + QStringLiteral(" · ") + s_.doc.methodLine();
    const double blockW = std::max(PaperCanvas::width(s_.doc.reportNo, noFont), PaperCanvas::width(method, methodFont));
    const double right = x0 + W;
    x = titleRight;
    if (!s_.studioLogo.isNull()) {
        x += 8;
        // Fits the logo inside 110 × 26 without distortion and centres it there. A 400 × 100 logo
        // is limited by its height: the scale is 0.26, giving 104 × 26 with 3 free at each side.
        QSizeF size = QSizeF(s_.studioLogo.size()).scaled(QSizeF(110, 26), Qt::KeepAspectRatio);
        c.picture(QRectF(x + (110 - size.width()) / 2, y + (26 - size.height()) / 2, size.width(), size.height()),
                  s_.studioLogo, 0, false);
        // Moves on by the full slot and not by the logo's own width, so the studio name begins at
        // the same place whatever shape the logo has.
        x += 110;
    }
    if (s_.look.studioName && !s_.look.studioName->isEmpty()) {
        const QFont sf = A(W::semibold, 11, 0.5);
        x += 8;
        // What remains between the logo and the report number, less a gap of 10. It is held at
        // zero because a long number or method line can use up the row, and a negative width would
        // make an invalid rectangle.
        const double room = std::max(0.0, right - blockW - 10 - x);
        c.line(QRectF(x, y + 4, room, lh(sf)), *s_.look.studioName, sf, s_.ink.accent);
        height = std::max(height, 4 + lh(sf));
    }
    // The block is as wide as its longer line but takes at most 60 % of the row. With a width of
    // 500 and a line of 350 it gets 300, and its left edge lies 300 from the right margin.
    const double blockX = right - std::min(blockW, W * 0.6);
    c.line(QRectF(blockX, y, right - blockX, lh(noFont)), s_.doc.reportNo, noFont, s_.ink.ink, Qt::AlignRight);
    c.line(QRectF(blockX, y + lh(noFont) + 2, right - blockX, lh(methodFont)), method, methodFont, s_.ink.dim, Qt::AlignRight);
    height = std::max(height, lh(noFont) + 2 + lh(methodFont));
    return y + height;
}

double ReportView::verdictBanner(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    // Deep red is the answer for whatever is not picked out below. The full drive and the failed
    // verification are tested before good(), so those two verdicts stay red whatever good() says.
    QColor colour = s_.ink.redDeep;
    if (d.verdict == RunVerdict::driveFull || d.verdict == RunVerdict::didNotVerify)
        colour = s_.ink.red;
    else if (good())
        colour = s_.ink.safeBanner;
    QStringList notes;
    for (const QString& n : {d.verdictNote, d.sizeNote})
        if (!n.isEmpty())
            notes << n;
    const QString subtitle = notes.join(QLatin1Char(' '));
    const QFont subFont = A(W::regular, 7);
    const double subW = W * 0.42;
    const std::vector<PaperCanvas::Run> subRuns{{subtitle, subFont, Qt::white}};
    const double subH = subtitle.isEmpty() ? 0 : PaperCanvas::paragraphHeight(subW, subRuns);
    // The width the wrapped subtitle really takes, at most 42 % of the row. A short note thus
    // gives its unused share back to the headline.
    const double subNatural = subtitle.isEmpty() ? 0 : PaperCanvas::paragraphWidth(subW, subRuns);
    const QFont head = A(W::bold, 11);
    // The row is as high as its tallest part and at least 13, so the 11-point symbol always has
    // room. Symbol, headline and subtitle are each centred in this height.
    const double innerH = std::max({13.0, lh(head), subH});
    const double h = innerH + 10;
    c.fill(QRectF(x, y, W, h), colour);
    const double cy = y + 5;
    c.symbol(good() ? PaperSymbol::checkCircle : PaperSymbol::exclamationCircle,
             QRectF(x + 8, cy + (innerH - 11) / 2, 11, 11), Qt::white, colour);
    // The headline is offered the row's width first; the subtitle keeps its
    // own lines at the right.
    const double headX = x + 8 + 11 + 7;
    // Left of the right padding of 8, less the subtitle and its gaps. In a banner from 0 to 500
    // the headline starts at 26; a subtitle 150 wide leaves 492 − 26 − 167 = 299. Without a
    // subtitle the headline has all 466.
    const double headRoom = (x + W - 8) - headX - (subtitle.isEmpty() ? 0 : 10 + subNatural + 7);
    // The font is fitted to the same minimum of 40 that the line below is drawn in. Using a
    // different width in one of the two would shrink the headline too much or let it be cut.
    const QFont fitted = PaperCanvas::fittedFont(d.bannerHeadline(), head, std::max(40.0, headRoom), 0.8);
    c.line(QRectF(headX, cy + (innerH - lh(fitted)) / 2, std::max(40.0, headRoom), lh(fitted)), d.bannerHeadline(), fitted,
           Qt::white);
    // The paragraph gets half a point more than its measured width, so rounding cannot push the
    // last word of a line onto a new one and make the text higher than subH.
    if (!subtitle.isEmpty())
        c.paragraph(QPointF(x + W - 8 - subNatural, cy + (innerH - subH) / 2), subNatural + 0.5, subRuns, Qt::AlignRight, 0, 0.9);
    return y + h;
}

// Builds a grid cell as a function that factGrid calls later with the final rectangle. The texts
// and the colour are captured by value and may be temporaries, but the view is captured as a
// pointer, so the cell must not outlive it.
ReportView::Cell ReportView::kvRow(const QString& k, const QString& v, std::optional<QColor> tint) const
{
    const QColor colour = tint.value_or(s_.ink.ink);
    return [this, k, v, colour](PaperCanvas& c, const QRectF& r) {
        // Keys have a fixed width of 56, so the values of a column line up from row to row. A
        // longer key has to fit that width or the constant must grow in both lines.
        c.line(QRectF(r.left(), r.top(), 56, r.height()), k, A(W::regular, 7), s_.ink.dim);
        c.line(QRectF(r.left() + 56, r.top(), std::max(0.0, r.width() - 56), r.height()), v, A(W::semibold, 7), colour);
    };
}

ReportView::Cell ReportView::titleRow(PaperSymbol symbol, const QString& title, std::optional<QColor> tint) const
{
    // The tint reaches only the title text; the symbol stays dim, so a failure reads from the
    // words.
    const QColor colour = tint.value_or(s_.ink.ink);
    return [this, symbol, title, colour](PaperCanvas& c, const QRectF& r) {
        c.symbol(symbol, QRectF(r.left(), r.top() + (r.height() - 9) / 2, 9, 9), s_.ink.dim);
        c.fittedLine(QRectF(r.left() + 13, r.top(), std::max(0.0, r.width() - 13), r.height()), title, A(W::bold, 9.5), colour,
                     0.8);
    };
}

std::vector<ReportView::Cell> ReportView::cameInRows() const
{
    // Collects the first column from top to bottom. The number of cells is the number of grid rows
    // the column needs, so each row left out here can make the first page's header shorter.
    const ReportDocument& d = s_.doc;
    const CardFacts& card = d.cameIn;
    std::vector<Cell> rows;
    const auto camera = card.camera.knownValue();
    // The camera's name leads when it is known, in capitals, and the card's label then moves to
    // the line below. Without a camera the label is the title and is not repeated.
    rows.push_back(titleRow(PaperSymbol::sdcard, camera ? camera->toUpper() : card.label, std::nullopt));
    QStringList identity;
    if (camera && !card.label.isEmpty())
        identity << card.label;
    if (!card.kind.isEmpty())
        identity << card.kind + QStringLiteral(" card");
    if (const auto line = card.identityLine.knownValue())
        identity << *line;
    if (!identity.isEmpty()) {
        const QString text = identity.join(QStringLiteral(" · "));
        rows.push_back([this, text](PaperCanvas& c, const QRectF& r) { c.line(r, text, A(W::regular, 7), s_.ink.dim); });
    }
    // An empty value drops the row. That is why unknown facts are passed on as empty strings below
    // instead of being tested one by one.
    auto add = [&](const QString& k, const QString& v) {
        if (!v.isEmpty())
            rows.push_back(kvRow(k, v));
    };
    add(QStringLiteral("Files"), card.supportingCount != 0
                                     ? num(card.mediaCount) + QStringLiteral(" media · ") + num(card.supportingCount) + QStringLiteral(" supporting")
                                     : num(card.fileCount));
    // The item count is worth a row only when it differs from the media count, as when one item is
    // made of several files: 12 items from 15 media files show both numbers, 12 from 12 only the
    // file count.
    if (d.itemCount() != card.mediaCount)
        add(QStringLiteral("Items"), num(d.itemCount()));
    add(QStringLiteral("Size"), SizeText::text(card.bytes));
    if (card.folderCount >= 2)
        add(QStringLiteral("Folders"), num(card.folderCount));
    add(QStringLiteral("Span"), card.span.knownValue().value_or(QString()));
    add(QStringLiteral("Runtime"), card.runtime.knownValue().value_or(QString()));
    if (const auto f = card.formatsLine())
        add(f->first, f->second);
    // The warning sign is put in front as soon as one capture time came from a fallback; the text
    // of the sources itself is unchanged.
    if (const auto sources = card.captureSources.knownValue())
        add(QStringLiteral("Times"), (card.captureFallbacks > 0 ? QStringLiteral("⚠ ") : QString()) + *sources);
    if (const auto also = card.moreFormatsLine())
        add(QStringLiteral("Also"), *also);
    if (d.sourceCensus) {
        // Exclusions are counted per reason, so three files left out for one reason give one row
        // starting with 3, not three rows.
        std::map<QString, qint64> byReason;
        for (const auto& e : d.sourceCensus->reportableExclusions())
            ++byReason[e.reason];
        // std::map keeps the reasons in ascending order of their UTF-16 text.
        for (const auto& [reason, count] : byReason)
            add(QStringLiteral("Excluded"), num(count) + QStringLiteral(" — ") + reason);
    }
    return rows;
}

std::vector<ReportView::Cell> ReportView::happenedRows() const
{
    const ReportDocument& d = s_.doc;
    const RunFacts& h = d.happened;
    std::vector<Cell> rows;
    // The headline turns red as soon as one file is not verified; otherwise it keeps the default
    // ink.
    rows.push_back(titleRow(PaperSymbol::arrowDownDoc, d.copyHeadline(),
                            h.total - h.verified >= 1 ? std::optional<QColor>(s_.ink.red) : std::nullopt));
    auto add = [&](const QString& k, const QString& v, std::optional<QColor> tint = std::nullopt) {
        if (!v.isEmpty())
            rows.push_back(kvRow(k, v, tint));
    };
    add(QStringLiteral("Started"), clockText(h.started));
    add(QStringLiteral("Finished"), clockText(h.finished));
    add(QStringLiteral("Duration"), h.durationText.knownValue().value_or(QString()));
    if (const auto mbs = h.avgMBs.knownValue())
        add(QStringLiteral("Average"), QString::asprintf("%.1f MB/s", *mbs));
    add(QStringLiteral("Copied"), num(h.filesCopied) + QStringLiteral(" this run"));
    if (h.filesAlreadyPresent > 0)
        add(QStringLiteral("Already there"), num(h.filesAlreadyPresent));
    // A proven run replaces the separate checks with one row and returns here. Anything added
    // below this point, the clip check rows included, does not appear for such a run.
    if (d.isProven()) {
        add(QStringLiteral("Proven"), QStringLiteral("bytes · names · structure"), s_.ink.moss);
        return rows;
    }
    // Moss needs at least one file and none outstanding. A run with 0 of 0 verified is therefore
    // shown in red, since nothing was checked.
    add(QStringLiteral("Verified"), num(h.verified) + QStringLiteral(" of ") + num(h.total) + QStringLiteral(" files"),
        h.total >= 1 && h.total - h.verified < 1 ? s_.ink.moss : s_.ink.red);
    add(QStringLiteral("Mismatches"), num(h.mismatches), h.mismatches == 0 ? s_.ink.moss : s_.ink.red);
    add(QStringLiteral("Names"), num(h.namesChanged) + QStringLiteral(" changed"), h.namesChanged == 0 ? s_.ink.moss : s_.ink.ink);
    if (d.treeVerify) {
        // A path issue or an extra file makes the row red. With neither, a skipped scan for extras
        // gives plain ink and not moss, because the absence of extras was not established.
        const bool issues = d.treeVerify->pathIssues.size() + d.treeVerify->extras.size() >= 1;
        add(QStringLiteral("Structure"), d.structureLine().value_or(QString()),
            issues ? s_.ink.red : (d.treeVerify->extrasScanSkipped ? s_.ink.ink : s_.ink.moss));
    }
    // Results of the clip check win. Only when there are none does the dim line stand in, so the
    // QC row never appears twice.
    if (d.screening) {
        add(QStringLiteral("QC"), d.screening->summaryLine(), d.screeningFindings().empty() ? s_.ink.ink : s_.ink.red);
        if (const auto decode = d.screening->decodeLine())
            add(QStringLiteral("Scanwise"), *decode, s_.ink.ink);
    } else if (const auto deferred = d.clipCheckLine()) {
        add(QStringLiteral("QC"), *deferred, s_.ink.dim);
    }
    return rows;
}

std::vector<ReportView::Cell> ReportView::wentToRows() const
{
    const ReportDocument& d = s_.doc;
    std::vector<Cell> rows;
    for (const DriveFacts& drive : d.wentTo) {
        // Each drive adds a title row and a space row, then a path and an owed line when it has
        // them. The columns share row numbers only, so a second drive's rows stand beside whatever
        // the other columns hold there.
        rows.push_back([this, drive](PaperCanvas& c, const QRectF& r) {
            c.symbol(PaperSymbol::externalDrive, QRectF(r.left(), r.top() + (r.height() - 9) / 2, 9, 9), s_.ink.dim);
            // A full drive tells how many files are missing instead of the word verified: with 90
            // of 100 it reads "90 / 100 · 10 didn't fit". The difference is held at zero so that
            // it can never be printed as negative.
            QString count = num(drive.verified) + QStringLiteral(" / ") + num(drive.total) + QLatin1Char(' ');
            count += drive.isFull ? QStringLiteral("· ") + num(std::max<qint64>(0, drive.total - drive.verified)) + QStringLiteral(" didn't fit")
                                  : QStringLiteral("verified");
            // A drive that was given no files does not count as clean, so its 0 / 0 is drawn in
            // red.
            const bool clean = drive.total > 0 && drive.verified == drive.total && !drive.isFull;
            const QFont cf = A(W::bold, 7);
            // The count is placed first and may take up to 60 % of the cell; the drive's name is
            // then shrunk or cut to the rest, as the numbers matter more here.
            const double cw = std::min(PaperCanvas::width(count, cf), r.width() * 0.6);
            c.line(QRectF(r.right() - cw, r.top(), cw, r.height()), count, cf, clean ? s_.ink.moss : s_.ink.red, Qt::AlignRight);
            c.fittedLine(QRectF(r.left() + 13, r.top(), std::max(0.0, r.width() - 13 - cw - 6), r.height()), drive.name,
                         A(W::bold, 9.5), s_.ink.ink, 0.8);
        });
        rows.push_back([this, drive](PaperCanvas& c, const QRectF& r) {
            const QFont f = A(W::regular, 7);
            QString written;
            if (const auto b = drive.bytesReceived.knownValue(); b && *b > 0)
                written = SizeText::text(*b) + QStringLiteral(" written");
            const double ww = written.isEmpty() ? 0 : PaperCanvas::width(written, f);
            if (!written.isEmpty())
                c.line(QRectF(r.right() - ww, r.top(), ww, r.height()), written, f, s_.ink.dim, Qt::AlignRight);
            const auto used = drive.usedFraction();
            const double barW = used ? 48 : 0;
            // Space for the written amount and for the bar is set aside before the free-space text
            // is drawn, so a long text is cut instead of running under either of them.
            const double room = std::max(0.0, r.width() - (ww > 0 ? ww + 6 : 0) - (used ? barW + 5 : 0));
            const QString shown = c.line(QRectF(r.left(), r.top(), room, r.height()), drive.spaceText, f, s_.ink.dim);
            if (used) {
                // line() returns the text it really drew. The bar is placed after that, so it
                // follows the words closely even when they were cut.
                const double bx = r.left() + PaperCanvas::width(shown, f) + 5;
                const QRectF bar(bx, r.top() + (r.height() - 3) / 2, barW, 3);
                c.fill(bar, s_.ink.hair);
                // The fraction is clamped because a bad or rounded reading outside 0 to 1 would
                // paint past the track. A fraction of 0.25 fills 12 of the 48 points.
                c.fill(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(*used, 0.0, 1.0), 3),
                       drive.isFull ? s_.ink.red : s_.ink.dim);
            }
        });
        if (!drive.deliveredPath.isEmpty())
            rows.push_back([this, path = drive.deliveredPath](PaperCanvas& c, const QRectF& r) {
                // The path loses its beginning when it is too long, so the folder at its end,
                // which tells deliveries apart, stays readable.
                c.line(r, path, plex(7), s_.ink.dim, Qt::AlignLeft, PaperCanvas::Cut::head);
            });
        if (const auto owed = drive.owedLine())
            rows.push_back([this, words = *owed](PaperCanvas& c, const QRectF& r) {
                c.line(r, words, A(W::regular, 7), s_.ink.dim);
            });
    }
    if (const auto drives = d.drivesLine())
        rows.push_back(kvRow(QStringLiteral("Drives"), *drives));
    // Client and project bypass the test for empty values used in the other columns: both rows are
    // present on every report, and an unknown value is only dimmed.
    for (const auto& [key, fact] : {std::pair{QStringLiteral("Client"), d.client}, std::pair{QStringLiteral("Project"), d.project}})
        rows.push_back(kvRow(key, Facts::text(fact), fact.isKnown() ? std::nullopt : std::optional<QColor>(s_.ink.dim)));
    return rows;
}

double ReportView::factGrid(PaperCanvas& c, double y) const
{
    const double x = s_.margin, W = s_.contentWidth();
    // The third column takes what is left, so the widths and the two gutters always add up to the
    // full row. At 500 they are 147.5, 132.5 and 185 with gutters of 17.5.
    const double w1 = 0.295 * W, gut = 0.035 * W, w2 = 0.265 * W, w3 = W - w1 - w2 - 2 * gut;
    const double xs[3] = {x, x + w1 + gut, x + w1 + gut + w2 + gut};
    const double ws[3] = {w1, w2, w3};
    const char* heads[3] = {"CAME IN", "WHAT HAPPENED", "WHERE IT WENT"};
    const QFont hf = A(W::semibold, 6, 0.9);
    for (int i = 0; i < 3; ++i) {
        c.line(QRectF(xs[i], y, ws[i], lh(hf)), QString::fromLatin1(heads[i]), hf, s_.ink.dim);
        c.fill(QRectF(xs[i], y + lh(hf) + 4, ws[i], 2), s_.ink.accent);
    }
    y += lh(hf) + 4 + 2 + 5;
    // All cells are built before any is drawn, because the longest column sets the number of
    // bands. Shorter columns simply leave their lower bands empty.
    const std::vector<Cell> cols[3] = {cameInRows(), happenedRows(), wentToRows()};
    const size_t n = std::max({cols[0].size(), cols[1].size(), cols[2].size()});
    const double rh = s_.gridRowH;
    for (size_t i = 0; i < n; ++i) {
        const QRectF band(x, y + double(i) * rh, W, rh);
        if (i % 2 == 1)
            c.fill(band, s_.ink.zebra);
        if (i + 1 < n)
            c.fill(QRectF(x, band.bottom() - 0.5, W, 0.5), s_.ink.hair, 0.7);
        // The band and its hairline are painted before the cells. In the other order the zebra
        // fill would cover the text.
        for (int k = 0; k < 3; ++k)
            if (i < cols[k].size())
                cols[k][i](c, QRectF(xs[k], band.top(), ws[k], rh));
    }
    const QFont arrow = A(W::medium, 11);
    // The arrows stand in the gutters level with the first row, between the three column titles,
    // and use no height of their own.
    c.line(QRectF(x + w1, y, gut, rh), QStringLiteral("→"), arrow, s_.ink.dim, Qt::AlignHCenter);
    c.line(QRectF(x + w1 + gut + w2, y, gut, rh), QStringLiteral("→"), arrow, s_.ink.dim, Qt::AlignHCenter);
    return y + double(n) * rh;
}

double ReportView::attentionBox(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    // The whole box takes the alarm colours if one exception is serious, including exceptions
    // beyond the sixth that are not listed by name.
    bool alarm = false;
    for (const ReportException& e : d.exceptions)
        alarm = alarm || seriousKind(e.kind);
    const qint64 n = qint64(d.exceptions.size());
    const QFont countFont = A(W::bold, 8), lineFont = plex(7), moreFont = A(W::regular, 7);
    double h = lh(countFont) + 1;
    // At most six exceptions are named and the rest are counted. With 9 there are six lines and "+
    // 3 more"; exactly 6 need no extra line. The limit is repeated in the tests for 7 and in n −
    // 6, and all must change together.
    const int shown = int(std::min<qint64>(n, 6));
    h += shown * (lh(lineFont) + 1);
    if (n >= 7)
        h += lh(moreFont) + 1;
    // The height is summed up first because the background has to be painted before the text. The
    // 10 is the padding, and the 1 taken off is the gap counted after the last line. A line added
    // below must be added to h as well.
    const QRectF box(x, y, W, h + 10 - 1);
    c.fill(box, alarm ? s_.ink.redBg : s_.ink.zebra);
    c.fill(QRectF(x, y, 3, box.height()), alarm ? s_.ink.red : s_.ink.hair);
    double cy = y + 5;
    const QRectF inner(x + 8, 0, W - 16, 0);
    c.line(QRectF(inner.left(), cy, inner.width(), lh(countFont)),
           num(n) + QStringLiteral(" NEED") + (n == 1 ? QStringLiteral("S") : QString()) + QStringLiteral(" ATTENTION · ")
               + num(d.cleanItemCount()) + QStringLiteral(" verified without incident"),
           countFont, alarm ? s_.ink.redDeep : s_.ink.ink);
    cy += lh(countFont) + 1 + 1;
    for (int i = 0; i < shown; ++i) {
        const ReportException& e = d.exceptions[size_t(i)];
        c.line(QRectF(inner.left(), cy, inner.width(), lh(lineFont)), e.title() + QStringLiteral("  ·  ") + e.detail(), lineFont,
               seriousKind(e.kind) ? s_.ink.redDeep : s_.ink.ink);
        cy += lh(lineFont) + 1;
    }
    if (n >= 7)
        c.line(QRectF(inner.left(), cy, inner.width(), lh(moreFont)),
               QStringLiteral("+ ") + num(n - 6) + QStringLiteral(" more — flagged in the list below"), moreFont, s_.ink.dim);
    return box.bottom();
}

double ReportView::clipNotesBox(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    const std::vector<ScreeningFinding> findings = d.screeningFindings();
    const qint64 f = qint64(findings.size());
    // Clips are counted apart from findings, because one clip can have several. The heading counts
    // clips, while the list and its remainder count findings.
    const qint64 clips = d.screening ? qint64(d.screening->flaggedClips().size()) : 0;
    const QFont countFont = A(W::bold, 8), lineFont = plex(7), small = A(W::regular, 7);
    // Eight findings are named and the remainder counted: 11 give eight lines and "+ 3 more". The
    // same limit sits in the tests for 9 and in f − 8.
    const int shown = int(std::min<qint64>(f, 8));
    const double headH = std::max(9.0, lh(countFont));
    double h = headH + 1 + shown * (lh(lineFont) + 1) + (f >= 9 ? lh(small) + 1 : 0);
    const QRectF box(x, y, W, h + 10 - 1);
    c.fill(box, s_.ink.redBg);
    c.fill(QRectF(x, y, 3, box.height()), s_.ink.red);
    double cy = y + 5;
    double cx = x + 8;
    c.circle(QRectF(cx, cy + (headH - 9) / 2, 9, 9), s_.ink.red);
    c.line(QRectF(cx, cy + (headH - 9) / 2, 9, 9), QStringLiteral("Q"), A(W::bold, 7), s_.ink.paper, Qt::AlignHCenter);
    cx += 9 + 4;
    const QString count = QStringLiteral("QC NOTES · ") + num(clips) + QStringLiteral(" CLIP") + (clips == 1 ? QString() : QStringLiteral("S"))
        + QStringLiteral(" MAY HAVE ISSUES");
    const double cw = PaperCanvas::width(count, countFont);
    c.line(QRectF(cx, cy, cw + 1, headH), count, countFont, s_.ink.redDeep);
    cx += cw + 4;
    // The explanation gets what the count leaves of the row. The width is held at zero, so a long
    // count squeezes it out without making a negative rectangle.
    c.line(QRectF(cx, cy, std::max(0.0, x + W - 8 - cx), headH),
           QStringLiteral("· the copies are verified — the camera's own files are in question"), small, s_.ink.dim);
    cy += headH + 1 + 1;
    for (int i = 0; i < shown; ++i) {
        c.line(QRectF(x + 8, cy, W - 16, lh(lineFont)), findings[size_t(i)].name + QStringLiteral("  ·  ") + findings[size_t(i)].note,
               lineFont, s_.ink.redDeep);
        cy += lh(lineFont) + 1;
    }
    if (f >= 9)
        c.line(QRectF(x + 8, cy, W - 16, lh(small)), QStringLiteral("+ ") + num(f - 8) + QStringLiteral(" more — marked Q in the list below"),
               small, s_.ink.dim);
    return box.bottom();
}

double ReportView::problemPanel(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    PaperSymbol symbol;
    QString title;
    // Each entry is a label, its text and whether the text is emphasised in deep red. The symbol
    // has no starting value, so both branches below must set it.
    std::vector<std::tuple<QString, QString, bool>> lines;
    if (const auto drive = d.firstFullDrive()) {
        // Held at zero in case the drive verified more files than it was expected to hold. This
        // number and the list of names come from different fields, so the text does not depend on
        // them being equally long.
        const qint64 m = std::max<qint64>(0, drive->total - drive->verified);
        const QString files = num(m) + QStringLiteral(" file") + (m == 1 ? QString() : QStringLiteral("s"));
        symbol = PaperSymbol::exclamationTriangle;
        title = QStringLiteral("Drive full — ") + files + QStringLiteral(" didn't fit on ") + drive->name;
        QStringList names;
        // Ten names at most, which keeps the panel to a few lines. With 14 names the text ends in
        // " +4 more".
        for (size_t i = 0; i < drive->shortfallNames.size() && i < 10; ++i)
            names << drive->shortfallNames[i];
        QString fit = files + QStringLiteral(" — ") + names.join(QStringLiteral(", "));
        if (drive->shortfallNames.size() > 10)
            fit += QStringLiteral(" +") + num(qint64(drive->shortfallNames.size()) - 10) + QStringLiteral(" more");
        QString status = QStringLiteral("All ") + num(d.happened.total) + QStringLiteral(" files are still ") + d.cameIn.sourcePlace();
        if (d.wentTo.size() >= 2) {
            status += drive->othersHold ? QStringLiteral(" · every missed file is verified on the other destination")
                                        : QStringLiteral(" · ⚠ not every missed file is verified elsewhere — check the other destination");
            // Both sentences above end in the word destination, so one added s makes the plural
            // right for either. A new wording has to keep that ending.
            if (d.wentTo.size() >= 3)
                status += QStringLiteral("s");
        }
        status += QStringLiteral(".");
        lines = {{QStringLiteral("Didn't fit"), fit, false},
                 {QStringLiteral("Status"), status, false},
                 {QStringLiteral("Next step"),
                  QStringLiteral("Make room on ") + drive->name
                      + QStringLiteral(" (or swap the drive), then re-run to finish the copy. ") + d.cameIn.keepAdvice()
                      + QStringLiteral(" until it shows complete."),
                  true}};
    } else {
        symbol = PaperSymbol::questionCircle;
        title = QStringLiteral("Format not recognized — keep this card");
        lines = {{QStringLiteral("What we found"), d.unknownFormatNote, false},
                 {QStringLiteral("What happened"),
                  QStringLiteral("Every file was copied byte-for-byte and verified — but this format isn't in Tolvane's library, so it can't confirm it found everything or preserved this format's companion-file rules."),
                  false},
                 {QStringLiteral("Next step"),
                  QStringLiteral("Open the copies in your editing app and confirm they work. Consider also offloading with the camera maker's software. Keep the card until your edit is safe."),
                  true}};
    }
    const double innerW = W - 24;
    const QFont titleFont = A(W::bold, 9.5), labelFont = A(W::semibold, 7), valueFont = A(W::regular, 8);
    const std::vector<PaperCanvas::Run> titleRuns{{title, titleFont, s_.ink.redDeep}};
    // At least 13, the height of the symbol, so a one-line title does not let the symbol reach
    // into the text below. The 21 is the symbol with its gap.
    const double titleH = std::max(13.0, PaperCanvas::paragraphHeight(innerW - 21, titleRuns));
    double h = titleH;
    std::vector<double> heights;
    for (const auto& [label, value, emph] : lines) {
        // The height of each text is worked out once and kept for the drawing loop, so the box and
        // the text in it agree. Measuring ignores the emphasis, which changes only the colour and
        // not the height. A short text still takes one label line.
        const double vh = std::max(lh(labelFont), PaperCanvas::paragraphHeight(innerW - 86, {{value, valueFont, s_.ink.ink}}));
        heights.push_back(vh);
        h += 6 + vh;
    }
    // The 24 is the padding of 12 above and below. The gap of 6 before each entry is already in h
    // and is added again, step by step, in the loop that draws.
    const QRectF box(x, y, W, h + 24);
    c.fill(box, s_.ink.redBg);
    c.frameInside(box, s_.ink.redHair, 0.6);
    double cy = y + 12;
    c.symbol(symbol, QRectF(x + 12, cy + (titleH - 13) / 2, 13, 13), s_.ink.redDeep, s_.ink.redBg);
    c.paragraph(QPointF(x + 12 + 21, cy + (titleH - PaperCanvas::paragraphHeight(innerW - 21, titleRuns)) / 2), innerW - 21, titleRuns);
    cy += titleH;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& [label, value, emph] = lines[i];
        cy += 6;
        c.line(QRectF(x + 12, cy, 78, lh(labelFont)), label, labelFont, s_.ink.dim);
        c.paragraph(QPointF(x + 12 + 86, cy), innerW - 86, {{value, valueFont, emph ? s_.ink.redDeep : s_.ink.ink}});
        cy += heights[i];
    }
    return box.bottom();
}

double ReportView::runningHead(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    const QFont f = A(W::regular, 7), bold = A(W::bold, 7);
    const QString pageText = QStringLiteral("Page ") + num(page_.index + 1) + QStringLiteral(" of ") + num(page_.total);
    // The page number is measured first and keeps its width; the summary beside it gets the rest
    // less 8, so a long delivery path cannot run into the number.
    const double pw = PaperCanvas::width(pageText, f);
    const double h = lh(f);
    c.line(QRectF(x + W - pw, y, pw, h), pageText, f, s_.ink.dim, Qt::AlignRight);
    std::vector<PaperCanvas::Run> runs{{QStringLiteral("Tolvane · "), f, s_.ink.dim},
                                       {d.reportNo, bold, s_.ink.dim},
                                       {QStringLiteral(" · ") + d.cameIn.label + deliveryPathText() + QStringLiteral(" · ")
                                            + num(d.happened.total) + QStringLiteral(" files · "),
                                        f, s_.ink.dim},
                                       {d.verdictChip(), bold, good() ? s_.ink.moss : s_.ink.red}};
    c.paragraph(QPointF(x, y), std::max(0.0, W - pw - 8), runs, Qt::AlignLeft, 1);
    // The rule fills the last 2 of the 5 points under the text, and the returned y is its lower
    // edge. measure() and draw() add their own gap after it.
    c.fill(QRectF(x, y + h + 5 - 2, W, 2), s_.ink.accent);
    return y + h + 5;
}

// ---------------------------------------------------------------- file list

double ReportView::fileListBlock(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    const QFont titleFont = A(W::semibold, 8, 0.5);
    QString title;
    if (page_.index > 0) {
        title = QStringLiteral("FILES (continued)");
    } else {
        const qint64 n = d.itemCount(), m = d.cameIn.mediaCount;
        // One number is enough when every item is one media file. If they differ both are given,
        // for example "ITEMS · 12, IN 15 MEDIA FILES".
        title = n == m ? QStringLiteral("FILES · ") + num(n) + QStringLiteral(" MEDIA")
                       : QStringLiteral("ITEMS · ") + num(n) + QStringLiteral(", IN ") + num(m) + QStringLiteral(" MEDIA FILES");
    }
    c.line(QRectF(x, y, W, lh(titleFont)), title, titleFont, s_.ink.dim);
    y += lh(titleFont) + 4;
    if (page_.index == 0) {
        // The naming line belongs to the first page and only when the pattern is known. It takes
        // height from the list there, which measure() sees because it runs this same code.
        if (const auto pattern = d.namingPattern.knownValue()) {
            y += 1;
            const QFont label = A(W::regular, 7);
            const QString word = QStringLiteral("Naming   ");
            const double lw = PaperCanvas::width(word, label);
            c.line(QRectF(x, y, lw + 1, lh(plex(7))), word, label, s_.ink.dim);
            c.line(QRectF(x + lw, y, W - lw, lh(plex(7))), *pattern, plex(7), s_.ink.ink);
            y += lh(plex(7));
        }
    }
    // Column heads.
    const auto plan = columnPlan();
    const QFont headFont = A(W::semibold, 6);
    const double headH = lh(headFont) + 4;
    // The start at x + 3 and the width less 6 are the same in itemRow. If one is changed alone,
    // the heads no longer stand over their cells.
    double cx = x + 3;
    const double inner = W - 6;
    const bool pics = showsPictures();
    const QString heads[7] = {QString(), d.cameIn.sourcePlaceSentence(), QStringLiteral("Delivered as"), QStringLiteral("Dur"),
                              QStringLiteral("Format"), QStringLiteral("Size"), QString()};
    const Qt::Alignment aligns[7] = {Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignRight,
                                     Qt::AlignHCenter};
    for (int i = 0; i < 7; ++i) {
        if (i == 0 && !pics)
            continue;
        const double w = plan[size_t(i)] * inner;
        // An absent column is skipped without moving cx. itemRow likewise asks for no cell there,
        // so both walk through the columns in step.
        if (w <= 0)
            continue;
        c.line(QRectF(cx + 2, y + 2, std::max(0.0, w - 4), lh(headFont)), heads[i], headFont, s_.ink.faint, aligns[i]);
        cx += w;
    }
    y += headH;
    c.fill(QRectF(x, y, W, 0.6), s_.ink.ink);
    y += 0.6;
    for (size_t i = 0; i < page_.rows.size(); ++i) {
        // The stripe goes by the position on the page, folder rows included, so it starts anew on
        // each page and does not depend on how the list was split.
        const ReportRow& row = page_.rows[i];
        if (const auto* folder = std::get_if<ReportFolder>(&row))
            y = folderRow(c, y, *folder);
        else
            y = itemRow(c, y, std::get<ReportItem>(row), i % 2 == 1);
    }
    // The closing blocks follow the last rows in a fixed order, and their height counts in
    // measure(). The sign-off box has a flag of its own on the page, so a last page can be laid
    // out without it.
    if (isLast()) {
        if (!d.supportingFiles.empty())
            y = supportingFilesBlock(c, y);
        if (s_.look.reconciliation)
            y = reconciliationBlock(c, y);
        y = hashRecordLine(c, y);
        if (page_.signOff)
            y = signOffBox(c, y);
    }
    return y;
}

double ReportView::folderRow(PaperCanvas& c, double y, const ReportFolder& folder) const
{
    const double x = s_.margin, W = s_.contentWidth();
    const QFont pathFont = A(W::bold, 8), small = A(W::regular, 7), flagFont = A(W::bold, 7);
    const double h = lh(pathFont);
    const double top = y + 5;
    double cx = x + 3;
    c.symbol(PaperSymbol::folder, QRectF(cx, top + (h - 7) / 2, 7, 7), s_.ink.dim);
    cx += 7 + 3;
    const double right = x + W - 3;
    const qint64 items = qint64(folder.items.size());
    QString counts = QStringLiteral("   ") + num(items) + QStringLiteral(" item") + (items == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" · ") + SizeText::text(folder.bytes);
    if (const auto range = folder.deliveredRange.knownValue())
        counts += QStringLiteral(" · ") + *range;
    // The separator closes the counts and not the state, because the state is drawn on its own in
    // another colour and sometimes in bold.
    counts += QStringLiteral(" · ");
    const QString state = folder.flagged > 0 ? num(folder.flagged) + QStringLiteral(" flagged") : QStringLiteral("all verified");
    const QFont stateFont = folder.flagged > 0 ? flagFont : small;
    const double stateW = PaperCanvas::width(state, stateFont);
    const double countsW = PaperCanvas::width(counts, small);
    // The path gets what the counts and the state leave, but at least 40. With 400 free, counts of
    // 120 and a state of 50, that is 224. A longer path loses its middle, so both its start and
    // the last folder stay visible.
    const double pathRoom = std::max(40.0, right - cx - countsW - stateW - 6);
    const QString shownPath = c.line(QRectF(cx, top, pathRoom, h), folder.path + QStringLiteral("/"), pathFont, s_.ink.ink,
                                     Qt::AlignLeft, PaperCanvas::Cut::middle);
    // The next text starts after what was really drawn, not after the room that was offered, so
    // short paths are followed directly by their counts.
    cx += PaperCanvas::width(shownPath, pathFont) + 3;
    // The state's width is held back here, so when the row is too narrow the counts are cut before
    // the flagged number is.
    const QString shownCounts = c.line(QRectF(cx, top, std::max(0.0, right - cx - stateW - 3), h), counts, small, s_.ink.dim);
    cx += PaperCanvas::width(shownCounts, small) + 3;
    c.line(QRectF(cx, top, std::max(0.0, right - cx), h), state, stateFont, folder.flagged > 0 ? s_.ink.red : s_.ink.moss);
    const double bottom = top + h + 2;
    c.fill(QRectF(x, bottom - 1, W, 1), s_.ink.hair);
    return bottom;
}

double ReportView::itemRow(PaperCanvas& c, double y, const ReportItem& item, bool odd) const
{
    const double x = s_.margin, W = s_.contentWidth();
    const bool pics = showsPictures();
    // The height is a constant of the page plan and not a result of the text. Long names are cut
    // instead of wrapped, so every item row on a page is equally high.
    const double h = pics ? ReportPagePlan::pictureRowHeight : ReportPagePlan::compactRowHeight;
    // An item can have several files but the row has room for one reason, so the first failed file
    // that gives a cause supplies it.
    QString cause;
    for (const ReportFile& f : item.files)
        if (!f.ok && !f.cause.isEmpty()) {
            cause = f.cause;
            break;
        }
    // A failed item is red whatever its stripe, so the zebra pattern never hides a failure.
    c.fill(QRectF(x, y, W, h), item.ok ? (odd ? s_.ink.zebra : s_.ink.paper) : s_.ink.redBg);
    const auto plan = columnPlan();
    const double inner = W - 6;
    double cx = x + 3;
    const QFont word = A(W::regular, 7), mono = plex(7);
    // Hands out the next cell and moves cx on as a side effect. It must be called once for each
    // present column, from left to right; a second call for the same column would shift all the
    // cells after it.
    auto cell = [&](int column) {
        const double w = plan[size_t(column)] * inner;
        const QRectF r(cx, y, w, h);
        cx += w;
        return r;
    };
    auto text = [&](const QRectF& r, const QString& t, const QFont& f, const QColor& colour, Qt::Alignment a, PaperCanvas::Cut cut) {
        c.line(r.adjusted(2, 0, -2, 0), t, f, colour, a, cut);
    };
    if (pics) {
        const QRectF r = cell(0);
        const QRectF frame(r.center().x() - 15, r.center().y() - 8.5, 30, 17);
        // A picture can be missing because none was made or because its bytes did not decode. The
        // symbol then fills the same frame, so the names beside it stay aligned.
        if (auto it = s_.pictures.find(item.id); it != s_.pictures.end()) {
            c.picture(frame, it->second, 1.5, true);
            c.frameInside(frame, s_.ink.hair, 0.5, 1.5);
        } else {
            c.symbol(item.role == FileRole::audio ? PaperSymbol::waveform : PaperSymbol::film,
                     QRectF(frame.center().x() - 5, frame.center().y() - 5, 10, 10), s_.ink.faint);
        }
    }
    text(cell(1), item.onCard, word, s_.ink.ink, Qt::AlignLeft, PaperCanvas::Cut::middle);
    // Kept in a variable because the cause may have to share this cell further down, after cx has
    // already moved on.
    const QRectF delivered = cell(2);
    text(delivered, item.deliveredLabel(), word, s_.ink.ink, Qt::AlignLeft, PaperCanvas::Cut::middle);
    if (plan[3] > 0) {
        const auto dur = item.duration.knownValue();
        text(cell(3), dur ? TableAlign::duration(*dur) : QStringLiteral("—"), mono, dur ? s_.ink.ink : s_.ink.faint, Qt::AlignRight,
             PaperCanvas::Cut::middle);
    }
    if (plan[4] > 0) {
        const QRectF r = cell(4);
        // A failed item shows its cause in place of the format, as that is what the reader needs.
        // If no file gave a cause, the format is shown as for any other item.
        if (item.ok || cause.isEmpty()) {
            const auto tech = item.technical.knownValue();
            text(r, tech ? *tech : QStringLiteral("—"), word, tech ? s_.ink.dim : s_.ink.faint, Qt::AlignLeft, PaperCanvas::Cut::tail);
        } else {
            text(r, cause, word, s_.ink.red, Qt::AlignLeft, PaperCanvas::Cut::middle);
        }
    } else if (!item.ok && !cause.isEmpty()) {
        // Without a format column the cause shares the delivered-as cell, so
        // the row keeps to the page's width.
        const double half = delivered.width() / 2;
        // The label has already been drawn across the full cell, so this fill wipes it before
        // label and cause are written again in one half each. Without it the old label would show
        // through under the cause.
        c.fill(QRectF(delivered.left(), y, delivered.width(), h), s_.ink.redBg);
        text(QRectF(delivered.left(), y, half, h), item.deliveredLabel(), word, s_.ink.ink, Qt::AlignLeft, PaperCanvas::Cut::middle);
        text(QRectF(delivered.left() + half, y, half, h), cause, word, s_.ink.red, Qt::AlignLeft, PaperCanvas::Cut::middle);
    }
    text(cell(5), TableAlign::size(SizeText::text(item.bytes)), mono, s_.ink.ink, Qt::AlignRight, PaperCanvas::Cut::middle);
    const QRectF status = cell(6);
    double sx = status.right() - 2 - 9;
    // Failure is tested first, so a recreated item that did not verify shows the warning and not
    // the rewrap mark.
    c.symbol(!item.ok ? PaperSymbol::exclamationCircle : (item.recreated ? PaperSymbol::rewrapCircle : PaperSymbol::checkCircle),
             QRectF(sx, y + (h - 8) / 2, 8, 8), item.ok ? s_.ink.moss : s_.ink.red, s_.ink.paper);
    // The badge goes left of the status symbol, which stays at the right edge on every row. With a
    // cell ending at 500 the symbol starts at 489 and the badge at 478.
    if (item.qcNote) {
        sx -= 2 + 9;
        const QRectF badge(sx, y + (h - 9) / 2, 9, 9);
        c.circle(badge, s_.ink.red);
        c.line(badge, QStringLiteral("Q"), A(W::bold, 7), s_.ink.paper, Qt::AlignHCenter);
    }
    return y + h;
}

// ---------------------------------------------------------------- closing blocks

double ReportView::supportingFilesBlock(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    // The failed files are collected first, since the symbol, the wording and the colour of the
    // summary line all depend on whether there are any.
    std::vector<ReportFile> flagged;
    for (const ReportFile& f : d.supportingFiles)
        if (!f.ok)
            flagged.push_back(f);
    const qint64 all = qint64(d.supportingFiles.size());
    const QFont f = A(W::semibold, 7);
    y += 5;
    const double h = lh(f);
    c.symbol(flagged.empty() ? PaperSymbol::checkCircle : PaperSymbol::exclamationCircle, QRectF(x, y + (h - 7) / 2, 7, 7),
             flagged.empty() ? s_.ink.moss : s_.ink.red, s_.ink.paper);
    QString summary = QStringLiteral("+ ") + num(all) + QStringLiteral(" supporting file") + (all == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" (sidecars, metadata)");
    summary += flagged.empty() ? QStringLiteral(" · all verified")
                               : QStringLiteral(" · ") + num(qint64(flagged.size())) + QStringLiteral(" FLAGGED");
    c.line(QRectF(x + 11, y, W - 11, h), summary, f, flagged.empty() ? s_.ink.dim : s_.ink.red);
    y += h;
    // A long list of flagged files is capped, so the closing blocks always
    // fit on their page; every file stays named in the receipt.
    const QFont mono = plex(7);
    // When the list is too long, one line is given up for the remainder, so the block never takes
    // more than closingListCap lines. If the cap were 5, nine flagged files would give four names
    // and "+ 5 more", while five would all be named.
    const size_t cap = flagged.size() > size_t(closingListCap) ? size_t(closingListCap - 1) : flagged.size();
    for (size_t i = 0; i < cap; ++i) {
        y += 2;
        QString line = QStringLiteral("   ⚠ ") + flagged[i].savedAs;
        if (!flagged[i].cause.isEmpty())
            line += QStringLiteral(" — ") + flagged[i].cause;
        c.line(QRectF(x, y, W, lh(mono)), line, mono, s_.ink.red);
        y += lh(mono);
    }
    if (cap < flagged.size()) {
        y += 2;
        c.line(QRectF(x, y, W, lh(mono)),
               QStringLiteral("   + ") + num(qint64(flagged.size() - cap)) + QStringLiteral(" more flagged — every one is named in the receipt"),
               mono, s_.ink.red);
        y += lh(mono);
    }
    return y;
}

double ReportView::reconciliationBlock(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    const QFont title = A(W::semibold, 8, 0.5), label = A(W::semibold, 7), mono = plex(7), small = A(W::regular, 7);
    y += 8;
    c.line(QRectF(x, y, W, lh(title)), QStringLiteral("RECONCILIATION"), title, s_.ink.dim);
    y += lh(title) + 4;
    for (const ReconciliationLine& line : d.roleGroups()) {
        y += 2;
        const double h = std::max(lh(label), lh(mono));
        c.line(QRectF(x, y, 74, h), line.label, label, s_.ink.ink);
        // Dim when all that was shot is also verified, red otherwise. The copied number does not
        // affect the colour, since a copied but unverified file is still open.
        c.line(QRectF(x + 74, y, W - 74, h),
               num(line.shot) + QStringLiteral(" shot · ") + num(line.copied) + QStringLiteral(" copied · ") + num(line.verified)
                   + QStringLiteral(" verified"),
               mono, line.verified == line.shot ? s_.ink.dim : s_.ink.red);
        y += h;
    }
    const std::vector<ReconciliationMiss> misses = d.problemLines();
    // With nothing missed, one confirming line takes the place of the list and the method returns
    // early.
    if (misses.empty()) {
        y += 2 + 1;
        c.symbol(PaperSymbol::checkCircle, QRectF(x, y + (lh(small) - 7) / 2, 7, 7), s_.ink.moss, s_.ink.paper);
        c.line(QRectF(x + 11, y, W - 11, lh(small)),
               QStringLiteral("everything ") + d.cameIn.sourcePlace() + QStringLiteral(" landed verified"), small, s_.ink.dim);
        return y + lh(small);
    }
    // Same rule as for the supporting files: the line for the remainder counts towards the cap,
    // which bounds the height of the closing blocks.
    const size_t cap = misses.size() > size_t(closingListCap) ? size_t(closingListCap - 1) : misses.size();
    for (size_t i = 0; i < cap; ++i) {
        y += 2;
        c.line(QRectF(x, y, W, lh(mono)), QStringLiteral("⚠ ") + misses[i].name + QStringLiteral(" · ") + misses[i].reason, mono,
               s_.ink.redDeep);
        y += lh(mono);
    }
    if (cap < misses.size()) {
        y += 2;
        c.line(QRectF(x, y, W, lh(mono)),
               QStringLiteral("+ ") + num(qint64(misses.size() - cap)) + QStringLiteral(" more — flagged in the list above and in the receipt"),
               mono, s_.ink.redDeep);
        y += lh(mono);
    }
    return y;
}

double ReportView::hashRecordLine(PaperCanvas& c, double y) const
{
    y += 6;
    // The footnote may wrap, so the height that paragraph() returns is added instead of a fixed
    // line height.
    return y + c.paragraph(QPointF(s_.margin, y), s_.contentWidth(), {{s_.doc.hashFootnote(), A(W::regular, 7), s_.ink.dim}});
}

double ReportView::signOffBox(PaperCanvas& c, double y) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    y += 22;
    // The top edge is remembered because the frame can only be drawn at the end, when the height
    // of the wrapped sentence is known.
    const double top = y;
    const double ix = x + 16, iw = W - 32;
    double cy = y + 16;
    const QFont head = A(W::semibold, 8, 2.4);
    const double hw = PaperCanvas::width(QStringLiteral("SIGN-OFF"), head);
    c.line(QRectF(ix, cy, hw + 1, lh(head)), QStringLiteral("SIGN-OFF"), head, s_.ink.accent);
    c.fill(QRectF(ix + hw + 8, cy + (lh(head) - 1.5) / 2, std::max(0.0, iw - hw - 8), 1.5), s_.ink.accent);
    cy += lh(head) + 12;
    QStringList names;
    for (const DriveFacts& drive : d.wentTo)
        names << drive.name;
    const QFont regular = A(W::regular, 7), bold = A(W::bold, 7);
    const std::vector<PaperCanvas::Run> sentence{
        {QStringLiteral("Received — "), bold, s_.ink.ink},
        {d.wentTo.size() == 1 ? QStringLiteral("drive ") : QStringLiteral("drives "), regular, s_.ink.ink},
        {names.join(QStringLiteral(" · ")), bold, s_.ink.ink},
        {d.handoffLine(), regular, s_.ink.ink}};
    cy += c.paragraph(QPointF(ix, cy), iw, sentence);
    // The 24 is the free space above the rules where people write; the 12 sets it off from the
    // sentence.
    cy += 12 + 24;
    const QFont label = A(W::regular, 6);
    double fx = ix;
    // The shares are of the full width W although the lines start 16 in. Together they take 0.75 W
    // plus two gaps of 18: at 500 that is 411 of the 468 available. Larger shares must still leave
    // the third line inside the frame.
    for (const auto& [name, fraction] : {std::pair{QStringLiteral("Name"), 0.28}, std::pair{QStringLiteral("Signature"), 0.32},
                                         std::pair{QStringLiteral("Date"), 0.15}}) {
        const double fw = fraction * W;
        c.fill(QRectF(fx, cy, fw, 0.7), s_.ink.ink);
        c.line(QRectF(fx, cy + 0.7 + 2, fw, lh(label)), name, label, s_.ink.dim);
        fx += fw + 18;
    }
    cy += 0.7 + 2 + lh(label) + 12;
    QString report = d.reportNo;
    if (const auto uuid = d.cameIn.cardUUID.knownValue())
        report += QStringLiteral(" · card ") + *uuid;
    c.line(QRectF(ix, cy, iw, lh(plex(6))), report, plex(6), s_.ink.dim);
    cy += lh(plex(6)) + 16;
    // Drawn last, over a box that begins below the gap of 22 and ends 16 under the report line.
    c.frameInside(QRectF(x, top, W, cy - top), s_.ink.hair, 1, 5);
    return cy;
}

// ---------------------------------------------------------------- footer

double ReportView::footerHeight() const
{
    // The footer is drawn once from 0 on a canvas without a painter, and its lowest extent is its
    // height. That way optional lines count by themselves. pageFooter must not call this method,
    // or the two would recurse without end.
    PaperCanvas measuring;
    pageFooter(measuring, 0);
    return measuring.extents().bottom();
}

void ReportView::pageFooter(PaperCanvas& c, double top) const
{
    const ReportDocument& d = s_.doc;
    const double x = s_.margin, W = s_.contentWidth();
    const QFont f = A(W::regular, 6);
    double y = top;
    // Asks the whole document and not this page's rows, so the note stands on each page or on
    // none, and the footer keeps the same height throughout.
    bool rewrapped = false;
    for (const ReportFile& file : d.flatFiles)
        rewrapped = rewrapped || file.recreated;
    if (rewrapped) {
        const std::vector<PaperCanvas::Run> note{
            {QStringLiteral("UNWRAPPED — joined and rewrapped into an edit-friendly container; the original bits were never altered, and the result is verified faithful — the footage and the file structure both checked."),
             f, s_.ink.dim}};
        // The note wraps to the width beside the symbol, so it has to be measured with the same W
        // − 14 that it is drawn with.
        const double nh = PaperCanvas::paragraphHeight(W - 14, note);
        c.symbol(PaperSymbol::rewrapCircle, QRectF(x, y + (nh - 7) / 2, 7, 7), s_.ink.moss, s_.ink.paper);
        c.paragraph(QPointF(x + 14, y), W - 14, note);
        y += nh + 2 + 4;
    }
    c.fill(QRectF(x, y, W, 0.6), s_.ink.hair);
    y += 0.6 + 4;
    const double h = lh(f);
    const QString left = QStringLiteral("Tolvane ") + (d.appVersion.isEmpty() ? QStringLiteral("v1.0") : d.appVersion)
        + QStringLiteral(" · ") + d.hashName();
    c.line(QRectF(x, y, W * 0.4, h), left, f, s_.ink.dim);
    const QFont italic = PaperFonts::archivoItalic(6);
    c.line(QRectF(x + W * 0.6, y, W * 0.4, h), QStringLiteral("Audit record — keep with the project."), italic, s_.ink.dim,
           Qt::AlignRight);
    // A report of one page needs no page number. It shares the line with the texts at the sides,
    // so leaving it out does not change the footer's height.
    if (page_.total >= 2)
        c.line(QRectF(x + W * 0.3, y, W * 0.4, h), QStringLiteral("Page ") + num(page_.index + 1) + QStringLiteral(" of ") + num(page_.total),
               A(W::semibold, 6), s_.ink.dim, Qt::AlignHCenter);
    y += h;
    // Adds a gap and then one line, moving the shared y on. The optional lines thus close up when
    // one of them is missing, and each one present makes the footer higher and the room for the
    // list smaller.
    auto lineOf = [&](const QString& text) {
        y += 4;
        c.line(QRectF(x, y, W, h), text, f, s_.ink.dim);
        y += h;
    };
    if (!d.machine.isEmpty())
        lineOf(QStringLiteral("Machine ") + d.machine);
    // The seal's version is printed with it, so a reader can tell which scheme the value belongs
    // to. Without a seal the line is left out entirely.
    if (!d.seal.isEmpty())
        lineOf(QStringLiteral("Seal ") + d.seal + QStringLiteral(" · v") + num(ReportSeal::version));
    if (const auto uuid = d.cameIn.cardUUID.knownValue())
        lineOf(d.cameIn.sourceTitle() + QLatin1Char(' ') + d.cameIn.label + QStringLiteral(" · ") + *uuid);
}

} // namespace tolvane
