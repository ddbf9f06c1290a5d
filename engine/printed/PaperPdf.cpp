/*
 * Writes a Letter-size PDF through one QPainter that stays open across pages. Both constructors
 * fix the layout before painting starts; beginPage() then hands out the painter page by page, and
 * finish() ends it. A failure sticks in failed_: no further page begins and finish() returns
 * false.
 */
#include "printed/PaperPdf.h"

#include "printed/PaperFonts.h"

#include <QPageLayout>
#include <QPageSize>

namespace tolvane {

PaperPdf::PaperPdf(const QString& path, const QString& title, Orientation orientation)
    : writer_(std::make_unique<QPdfWriter>(path))
{
    setUp(title, orientation);
}

PaperPdf::PaperPdf(QIODevice* device, const QString& title, Orientation orientation)
    : writer_(std::make_unique<QPdfWriter>(device))
{
    setUp(title, orientation);
}

// Ends the painter while its writer still exists; the result is lost here, so call finish() first
// to learn it.
PaperPdf::~PaperPdf() { finish(); }

void PaperPdf::setUp(const QString& title, Orientation orientation)
{
    orientation_ = orientation;
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("Tolvane"));
    writer_->setPdfVersion(QPagedPaintDevice::PdfVersion_1_6);
    // 72 dots per inch: one painter unit is one point.
    writer_->setResolution(72);
    const QPageLayout layout(QPageSize(QPageSize::Letter),
                             orientation == Orientation::landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                             QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer_->setPageLayout(layout);
}

QSizeF PaperPdf::pageSize() const
{
    // Must match the layout in setUp(): 8.5 x 72 = 612, 11 x 72 = 792.
    return orientation_ == Orientation::landscape ? QSizeF(792, 612) : QSizeF(612, 792);
}

QPainter* PaperPdf::beginPage()
{
    if (failed_)
        return nullptr;
    // begin() already opens page one; newPage() there would leave a blank sheet in front.
    if (!painter_) {
        if (!PaperFonts::ready()) {
            failed_ = true;
            return nullptr;
        }
        painter_ = std::make_unique<QPainter>();
        if (!painter_->begin(writer_.get())) {
            failed_ = true;
            painter_.reset();
            return nullptr;
        }
    } else if (!writer_->newPage()) {
        failed_ = true;
        return nullptr;
    }
    ++pages_;
    // The painter is shared, so the previous page's transform would carry over.
    painter_->resetTransform();
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    return painter_.get();
}

bool PaperPdf::finish()
{
    if (painter_) {
        if (!painter_->end())
            failed_ = true;
        painter_.reset();
    }
    return !failed_ && pages_ > 0;
}

} // namespace tolvane
