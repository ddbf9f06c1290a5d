/*
 * Lays out a digital proof sheet as a landscape PDF: photos and clips in a grid of captioned
 * thumbnails, sound takes as waveform strips on pages after them. The write function builds the
 * report document, sorts its items by role, cuts them into pages and draws these in a callback
 * given to PrintedPaper. Thumbnails and strips are ready before drawing starts, made here or
 * handed in, and are looked up by item id; an item without one gets a placeholder. The page
 * functions draw what they are given on one page and never break it, so the sums in Layout must
 * agree with the offsets used in drawing.
 */
#include "proofs/ProofSheet.h"

#include "foundation/PathText.h"
#include "printed/PaperFonts.h"
#include "printed/PrintedPaper.h"

#include <QBuffer>

#include <cmath>

namespace tolvane::ProofSheet {

namespace {

using PaperFonts::Weight;

// Layout's sums and the page functions write these margins out as numbers (80 is twice the side,
// 30 the top, 26 the bottom inset), so a change here must be made there too.
constexpr double top = 30, side = 40, bottomInset = 26;

// Keeps the order of the document's items, which is therefore the order on the sheet.
std::vector<ReportItem> itemsOf(const ReportDocument& doc, std::initializer_list<FileRole> roles)
{
    std::vector<ReportItem> out;
    for (const ReportItem& item : doc.allItems()) {
        if (std::find(roles.begin(), roles.end(), item.role) != roles.end())
            out.push_back(item);
    }
    return out;
}

// The paper's ground: painted, but no part of what the page lays out.
void ground(PaperCanvas& c, const QSizeF& size, const QColor& colour)
{
    // A canvas can be without a painter; the ground is then skipped.
    if (c.painter())
        c.painter()->fillRect(QRectF(QPointF(0, 0), size), colour);
}

QString plural(qint64 n, const QString& word)
{
    return QString::number(n) + u' ' + word + (n == 1 ? QString() : QStringLiteral("s"));
}

// The footer line and its rule, resting on the bottom inset.
void footer(PaperCanvas& c, const ReportDocument& doc, int index, int count, const PrintInk& ink, double width)
{
    const QFont f = PaperFonts::archivo(Weight::regular, 6);
    const double h = PaperCanvas::lineHeight(f);
    // The text box ends at 612 - 26 = 586 and the hairline lies 4 above it. Report number and page
    // count share that one box, one aligned left and the other right.
    const double y = 612 - bottomInset - h;
    c.fill(QRectF(side, y - 4, width, 1), ink.hair);
    c.line(QRectF(side, y, width, h), QStringLiteral("Tolvane · ") + doc.reportNo, f, ink.dim);
    c.line(QRectF(side, y, width, h), QStringLiteral("Page %1 of %2").arg(index + 1).arg(count), f, ink.dim,
           Qt::AlignRight);
}

} // namespace

// Any word but the two known ones gives 0, which write() refuses, so an unknown mode makes no
// sheet.
int sizeNumber(const QString& mode)
{
    if (mode == u"small")
        return 1;
    if (mode == u"large")
        return 2;
    return 0;
}

// Shares out what the two side margins and the gaps of 8 between columns leave. On a page 792
// wide, 4 columns give (792 - 80 - 24) / 4 = 172 and 7 give (792 - 80 - 48) / 7, about 94.9.
double Layout::cellWidth() const
{
    return (pageSize.width() - 80 - double(columns - 1) * 8) / double(columns);
}

// Picture, a gap of 3, one text line of 9 or two with the technical line, then 8 before the next
// row. A picture 60 high takes 80, or 89 with the technical line. drawPhotoPage places its
// captions by the same numbers.
double Layout::rowHeight() const
{
    return pictureHeight() + 3 + (exif ? 18 : 9) + 8;
}

// Part rows are dropped: a page 612 high leaves 510, and rows of 80 fit 6 times. The floor of 1
// keeps a row on the page even when it is taller than the space.
qint64 Layout::rowsPerPage() const
{
    return std::max<qint64>(1, qint64((pageSize.height() - 30 - 26 - 46) / rowHeight()));
}

// Only 2 gives the large cells; every other number falls to 7 columns, so callers check the size
// first, as write() does.
Layout Layout::forSize(int size)
{
    Layout l;
    l.columns = size == 2 ? 4 : 7;
    return l;
}

// A kind with no items is left out, and sound takes are not counted: three images and one video
// give "3 stills · 1 clip", audio alone gives an empty text.
QString countText(const std::vector<ReportItem>& items)
{
    qint64 stills = 0, clips = 0;
    for (const ReportItem& i : items) {
        stills += i.role == FileRole::image;
        clips += i.role == FileRole::video;
    }
    QStringList parts;
    if (stills)
        parts << plural(stills, QStringLiteral("still"));
    if (clips)
        parts << plural(clips, QStringLiteral("clip"));
    return parts.join(QStringLiteral(" · "));
}

// The verdict alone picks the sentence; the counts are shown only when it does not let the card
// go.
QString verificationSummary(const ReportDocument& doc)
{
    if (letsCardGo(doc.verdict))
        return QStringLiteral("✓ all verified");
    return QStringLiteral("⚠ %1 of %2 verified — see the verification report").arg(doc.happened.verified).arg(doc.happened.total);
}

// Draws every item it is given without checking that they fit, so the caller passes one page's
// worth. The header is repeated on each page, and its counts and verdict speak for the whole
// document.
void drawPhotoPage(PaperCanvas& c, const ReportDocument& doc, const std::vector<ReportItem>& items,
                   const Pictures& pictures, const Layout& layout, int pageIndex, int pageCount, const ReportLook& look)
{
    const PrintInk ink = PrintInk::forTheme(look.theme);
    const double width = layout.pageSize.width() - 80;
    ground(c, layout.pageSize, ink.paper);

    // Header row: mark, titles, studio name, gap, run block.
    double y = top;
    // The brand mark's space stays empty until the application has a picture.
    const QFont word = PaperFonts::archivo(Weight::thin, 14);
    const QFont sub = PaperFonts::archivo(Weight::semibold, 7, 1.8);
    const double wordH = PaperCanvas::lineHeight(word);
    const double subH = PaperCanvas::lineHeight(sub);
    const double tx = side + 20 + 9;
    c.line(QRectF(tx, y, 120, wordH), QStringLiteral("Tolvane"), word, ink.ink);
    c.line(QRectF(tx, y + wordH + 2, 160, subH), QStringLiteral("DIGITAL PROOF SHEET"), sub, ink.accent);
    // The studio name starts 9 past the wider of the two titles, and the logo follows from
    // wherever nx then stands.
    double nx = tx + std::max(PaperCanvas::width(QStringLiteral("Tolvane"), word),
                              PaperCanvas::width(QStringLiteral("DIGITAL PROOF SHEET"), sub)) + 9;
    if (look.studioName && !look.studioName->isEmpty()) {
        const QFont studio = PaperFonts::archivo(Weight::semibold, 8, 0.5);
        const double w = std::min(180.0, PaperCanvas::width(*look.studioName, studio) + 1);
        c.line(QRectF(nx, y, w, PaperCanvas::lineHeight(studio)), *look.studioName, studio, ink.accent);
        nx += w + 6;
    }
    // The logo only through the look's guarded reader (a plain PNG or JPEG
    // of bounded size), fitted within 90 x 20.
    if (const auto url = look.logoDataURL()) {
        // The image bytes are the base64 text after the comma. Data that does not decode leaves a
        // null image, and the header goes on without a logo.
        const qsizetype comma = url->indexOf(QLatin1Char(','));
        const QImage logo = comma > 0 ? QImage::fromData(QByteArray::fromBase64(url->mid(comma + 1).toLatin1())) : QImage();
        if (!logo.isNull()) {
            // The shape is kept and the rest of the 90 x 20 box is shared evenly: a 300 x 100 logo
            // becomes 60 x 20 and starts 15 into the box.
            const QSizeF fit = QSizeF(logo.size()).scaled(QSizeF(90, 20), Qt::KeepAspectRatio);
            c.picture(QRectF(nx + 6 + (90 - fit.width()) / 2, y + (20 - fit.height()) / 2, fit.width(), fit.height()), logo,
                      0, true);
        }
    }
    QStringList who;
    for (const TextFact* f : {&doc.client, &doc.project}) {
        // An unknown fact adds nothing, so no separator is left hanging beside the other.
        if (const auto v = f->knownValue())
            who << *v;
    }
    const QFont runFont = PaperFonts::archivo(Weight::semibold, 9.5);
    const double runH = PaperCanvas::lineHeight(runFont);
    const double blockW = width * 0.55;
    const double blockX = side + width - blockW;
    c.line(QRectF(blockX, y, blockW, runH), who.join(QStringLiteral(" · ")), runFont, ink.ink, Qt::AlignRight);
    const bool good = letsCardGo(doc.verdict);
    const QFont small = PaperFonts::archivo(Weight::regular, 7);
    const QFont smallBold = PaperFonts::archivo(Weight::semibold, 7);
    const std::vector<PaperCanvas::Run> runs{
        {doc.dateText + QStringLiteral(" · ") + countText(doc.allItems()) + QStringLiteral(" · reel ")
             + doc.cameIn.label + QStringLiteral(" · "),
         small, ink.dim},
        {verificationSummary(doc), smallBold, good ? ink.moss : ink.redDeep}};
    c.paragraph(QPointF(blockX, y + runH + 2), blockW, runs, Qt::AlignRight, 1);
    // The tallest of the logo box, the titles and the run block sets the height, so the rule and
    // the grid below clear all three.
    const double headerH = std::max({20.0, wordH + 2 + subH, runH + 2 + PaperCanvas::lineHeight(small)});
    y += headerH + 8;
    c.fill(QRectF(side, y - 1, width, 1), ink.accent);
    y += 10;

    // The grid.
    const double w = layout.cellWidth();
    const double ph = layout.pictureHeight();
    const QFont caption = PaperFonts::plexMono(6);
    const QFont badge = PaperFonts::plexMono(6, true);
    for (size_t i = 0; i < items.size(); ++i) {
        const ReportItem& item = items[i];
        // Cells fill row by row: with 7 columns, item 9 lands in column 2 of row 1, both counted
        // from 0.
        const double cx = side + double(i % size_t(layout.columns)) * (w + 8);
        const double cy = y + double(i / size_t(layout.columns)) * (layout.rowHeight());
        const QRectF box(cx, cy, w, ph);
        const auto thumb = pictures.thumbs.find(item.id);
        if (thumb != pictures.thumbs.end() && !thumb->second.isNull()) {
            // The whole picture is shown, centred in its cell and never cropped; a tall one leaves
            // space at its sides.
            const QSizeF fit = QSizeF(thumb->second.size()).scaled(box.size(), Qt::KeepAspectRatio);
            const QRectF frame(box.center().x() - fit.width() / 2, box.center().y() - fit.height() / 2, fit.width(),
                               fit.height());
            c.picture(frame, thumb->second, 0, true);
        } else {
            const double s = w * 0.22;
            c.symbol(PaperSymbol::photo, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s), ink.hair);
        }
        c.frameInside(box, ink.hair, 0.6);
        if (item.role == FileRole::video) {
            if (const auto d = item.duration.knownValue()) {
                // The added 6 and 2 are the padding that the text box takes off again below, 3 at
                // each side and 1 above and below. Change them together or the duration no longer
                // fits its badge.
                const double bw = PaperCanvas::width(*d, badge) + 6;
                const double bh = PaperCanvas::lineHeight(badge) + 2;
                const QRectF b(box.right() - 2 - bw, box.bottom() - 2 - bh, bw, bh);
                c.fill(b, Qt::black, 0.55);
                c.line(b.adjusted(3, 1, -3, -1), *d, badge, Qt::white);
            }
        }
        // Cutting in the middle keeps both the start of a long file name and its extension.
        c.line(QRectF(cx, cy + ph + 3, w, 9), item.delivered, caption, ink.dim, Qt::AlignLeft, PaperCanvas::Cut::middle);
        if (layout.exif) {
            // Starts at 12, the gap of 3 plus the caption's 9, in the second text line that
            // rowHeight() adds only when exif is on.
            if (const auto t = item.technical.knownValue())
                c.line(QRectF(cx, cy + ph + 12, w, 9), *t, PaperFonts::archivo(Weight::regular, 6), ink.dim,
                       Qt::AlignLeft, PaperCanvas::Cut::tail, 0.8);
        }
    }
    footer(c, doc, pageIndex, pageCount, ink, width);
}

// Like the photo page, it draws all the takes it is given; write() keeps them to takesPerPage.
void drawAudioPage(PaperCanvas& c, const ReportDocument& doc, const std::vector<ReportItem>& takes,
                   const Pictures& pictures, const Layout& layout, int pageIndex, int pageCount, const ReportLook& look)
{
    const PrintInk ink = PrintInk::forTheme(look.theme);
    const double width = layout.pageSize.width() - 80;
    ground(c, layout.pageSize, ink.paper);
    double y = top;
    const QFont headFont = PaperFonts::archivo(Weight::semibold, 7, 1.8);
    const QString head = QStringLiteral("AUDIO · ") + plural(qint64(takes.size()), QStringLiteral("take"));
    const double headH = PaperCanvas::lineHeight(headFont);
    c.line(QRectF(side, y, width, headH), head, headFont, ink.dim);
    y += headH + 6;
    c.fill(QRectF(side, y - 1, PaperCanvas::width(head, headFont), 1), ink.hair);

    const QFont name = PaperFonts::plexMono(6);
    const QFont duration = PaperFonts::plexMono(6, true);
    const QFont small = PaperFonts::archivo(Weight::regular, 6);
    const double lineH = std::max(PaperCanvas::lineHeight(name), PaperCanvas::lineHeight(small));
    for (const ReportItem& take : takes) {
        y += 8;
        const QRectF box(side, y, width, 36);
        const auto strip = pictures.waveforms.find(take.id);
        if (strip != pictures.waveforms.end() && !strip->second.isNull()) {
            c.picture(box, strip->second, 0, true);
        } else {
            // Uses the same limit by which makePictures skips a take, so the reason printed is the
            // one that applied. Any other missing strip is only called unavailable.
            const QString words = take.bytes > Waveform::largestTake ? QStringLiteral("waveform not drawn — take over 4 GB")
                                                                       : QStringLiteral("waveform unavailable");
            const double tw = PaperCanvas::width(words, small);
            // Symbol 12, gap 5, then the words, centred as one group; the words therefore start at
            // rx + 17.
            const double rowW = 12 + 5 + tw;
            const double rx = box.center().x() - rowW / 2;
            c.symbol(PaperSymbol::waveform, QRectF(rx, box.center().y() - 6, 12, 12), ink.hair);
            c.line(QRectF(rx + 17, box.center().y() - lineH / 2, tw + 1, lineH), words, small, ink.dim);
        }
        c.frameInside(box, ink.hair, 0.6);
        y += 36 + 2;
        double x = side;
        const auto d = take.duration.knownValue();
        const QString tracks = take.files.size() >= 2 ? QStringLiteral("%1 tracks").arg(take.files.size()) : QString();
        // Room for the duration and track count is set aside first, so a long name is cut and they
        // stay on the line. With a width of 712, a duration 30 wide and tracks 24 wide, the
        // reserve is 66 and the name gets 646.
        const double reserve = (d ? PaperCanvas::width(*d, duration) + 6 : 0)
                               + (tracks.isEmpty() ? 0 : PaperCanvas::width(tracks, small) + 6);
        const QString drawn = c.line(QRectF(x, y, std::max(20.0, width - reserve), lineH), take.delivered, name,
                                     ink.dim, Qt::AlignLeft, PaperCanvas::Cut::middle);
        // Measured from the text that line() returns, not the full name, so the duration follows
        // directly after a shortened one.
        x += PaperCanvas::width(drawn, name) + 6;
        if (d) {
            c.line(QRectF(x, y, PaperCanvas::width(*d, duration) + 1, lineH), *d, duration, ink.ink);
            x += PaperCanvas::width(*d, duration) + 6;
        }
        if (!tracks.isEmpty())
            c.line(QRectF(x, y, PaperCanvas::width(tracks, small) + 1, lineH), tracks, small, ink.dim);
        y += lineH;
    }
    footer(c, doc, pageIndex, pageCount, ink, width);
}

// Only the first file of each item is read. Whatever cannot be made is left out of the maps, and
// the page functions draw the placeholder for it, so one bad file does not stop the sheet.
Pictures makePictures(const ReportDocument& doc, const Layout& layout, const MediaPictures::Options& options,
                      const Waveform::Options& waveOptions)
{
    Pictures out;
    // Two pixels for each unit of cell width: a cell 172 wide asks for 344.
    const int longest = int(layout.cellWidth() * 2);
    std::vector<ReportFile> requests;
    std::map<QUuid, QUuid> itemOf;
    for (const ReportItem& item : itemsOf(doc, {FileRole::video, FileRole::image})) {
        if (item.files.empty())
            continue;
        const ReportFile& first = item.files.front();
        // A thumbnail can be asked for with either location known; a waveform further down needs
        // the landed copy.
        if (!first.landedURL && !first.sourceURL)
            continue;
        ReportFile r;
        r.original = item.onCard;
        r.savedAs = item.delivered;
        r.ok = item.ok;
        r.role = item.role;
        r.sourceURL = first.sourceURL;
        r.landedURL = first.landedURL;
        // Thumbnails come back under the request's id, while the pages look them up by item id;
        // this map leads from one to the other.
        itemOf[r.id] = item.id;
        requests.push_back(r);
    }
    for (auto& [id, bytes] : MediaPictures::makeReportThumbnails(requests, 2000, longest, options)) {
        QImage image;
        if (image.loadFromData(bytes))
            out.thumbs[itemOf[id]] = image;
    }
    for (const ReportItem& take : itemsOf(doc, {FileRole::audio})) {
        if (take.bytes > Waveform::largestTake || take.files.empty() || !take.files.front().landedURL)
            continue;
        const auto strip = Waveform::render(*take.files.front().landedURL, Waveform::proofWidth,
                                            Waveform::proofHeight, waveOptions);
        if (!strip)
            continue;
        const auto recompressed = MediaPictures::jpegRecompressed(*strip, 0.8);
        // If recompressing fails, the strip is kept as it was rendered.
        out.waveforms[take.id] = recompressed ? *recompressed : *strip;
    }
    return out;
}

// Asks for the same roles as write(), so the answer matches whether write() finds anything to
// draw.
bool hasSheet(const ReportDocument& doc)
{
    return !itemsOf(doc, {FileRole::video, FileRole::image, FileRole::audio}).empty();
}

// Gives nothing for a size other than 1 or 2, or for a run without pictures, clips or takes.
// Pictures handed in are used as they are and must be keyed by the item ids of the document built
// here from the data; an item they lack shows its placeholder.
std::optional<QString> write(const SeatedDrive& drive, const ReportData& data, const QString& folder, int size,
                             const std::optional<Pictures>& given, const ReportLook& look)
{
    if (size != 1 && size != 2)
        return std::nullopt;
    const ReportDocument doc = ReportDocument::build(data);
    const auto visual = itemsOf(doc, {FileRole::video, FileRole::image});
    const auto takes = itemsOf(doc, {FileRole::audio});
    if (visual.empty() && takes.empty())
        return std::nullopt;
    const Layout layout = Layout::forSize(size);
    const Pictures pictures = given ? *given : makePictures(doc, layout);

    std::vector<std::vector<ReportItem>> photoPages, audioPages;
    // Must be above zero, or the loop below would never advance. The last page takes the rest: 30
    // items at 28 a page make pages of 28 and 2.
    const size_t perPage = size_t(layout.picturesPerPage());
    for (size_t i = 0; i < visual.size(); i += perPage)
        photoPages.emplace_back(visual.begin() + qptrdiff(i), visual.begin() + qptrdiff(std::min(visual.size(), i + perPage)));
    for (size_t i = 0; i < takes.size(); i += size_t(takesPerPage))
        audioPages.emplace_back(takes.begin() + qptrdiff(i),
                                takes.begin() + qptrdiff(std::min(takes.size(), i + size_t(takesPerPage))));
    // Counted before drawing starts, because every footer already names the total.
    const int total = int(photoPages.size() + audioPages.size());

    return PrintedPaper::render(
        drive, PathText::appending(folder, QStringLiteral("Digital Proof Sheet ") + data.reportNo + QStringLiteral(".pdf")),
        QStringLiteral("Digital Proof Sheet ") + data.reportNo, total,
        [&](PaperPdf& pdf) {
            // Runs on through both loops, so the audio pages continue the numbering of the photo
            // pages.
            int index = 0;
            for (const auto& page : photoPages) {
                QPainter* p = pdf.beginPage();
                // Without a painter for the page the callback stops and reports failure, rather
                // than leaving a page out.
                if (!p)
                    return false;
                PaperCanvas canvas(p);
                drawPhotoPage(canvas, doc, page, pictures, layout, index++, total, look);
            }
            for (const auto& page : audioPages) {
                QPainter* p = pdf.beginPage();
                if (!p)
                    return false;
                PaperCanvas canvas(p);
                drawAudioPage(canvas, doc, page, pictures, layout, index++, total, look);
            }
            return true;
        },
        PaperPdf::Orientation::landscape);
}

} // namespace tolvane::ProofSheet
