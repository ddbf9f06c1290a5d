#include "printed/PrintedPaper.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "papers/PaperFile.h"
#include "papers/PaperFiling.h"
#include "printed/PdfBook.h"

#include <QBuffer>

namespace tolvane::PrintedPaper {

std::optional<QString> fileWritten(const SeatedDrive& drive, const QByteArray& bytes, const QString& finalPath,
                                   int expectedPages)
{
    // The bytes reach the drive as every paper does, through its check, under
    // the hidden temporary beside the final name; the page check, the free
    // name and the journal lines are then the paper filing's own.
    const QString temp = paperTempURL(finalPath);
    if (const auto written = PaperFile::createNew(drive, temp, bytes); !written) {
        TPLog::journal(QStringLiteral("PAPER · ") + PathText::lastComponent(finalPath) + QStringLiteral(" not filed — ")
                       + written.error().message);
        return std::nullopt;
    }
    return filePaperPDF(drive, temp, finalPath, expectedPages);
}

namespace {

// Draws in memory and gives the document its information; none when the
// drawing failed. A render qpdf cannot read back keeps the bytes as drawn
// and is then refused by the filing with its page count 0.
std::optional<QByteArray> drawn(const QString& title, const Draw& draw, PaperPdf::Orientation orientation)
{
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly))
            return std::nullopt;
        bool ok = false;
        {
            PaperPdf pdf(&buffer, title, orientation);
            ok = draw(pdf);
            ok = pdf.finish() && ok;
        }
        if (!ok)
            return std::nullopt;
    }
    if (auto named = PdfBook::withInfo(bytes, title, paperAuthor))
        return std::move(*named);
    return bytes;
}

} // namespace

std::optional<QString> render(const SeatedDrive& drive, const QString& finalPath, const QString& title,
                              int expectedPages, const Draw& draw, PaperPdf::Orientation orientation)
{
    const auto bytes = drawn(title, draw, orientation);
    if (!bytes)
        return std::nullopt;
    return fileWritten(drive, *bytes, finalPath, expectedPages);
}

std::optional<QString> render(const SeatedDrive& drive, DrawnOnce& once, const QString& finalPath, const QString& title,
                              int expectedPages, const Draw& draw, PaperPdf::Orientation orientation)
{
    if (once.bytes.isEmpty()) {
        auto bytes = drawn(title, draw, orientation);
        if (!bytes)
            return std::nullopt;
        once.bytes = std::move(*bytes);
        once.pages = expectedPages;
        const auto filed = fileWritten(drive, once.bytes, finalPath, expectedPages);
        if (!filed)
            once.bytes.clear(); // what failed its check here is drawn anew there
        return filed;
    }
    return fileWritten(drive, once.bytes, finalPath, expectedPages);
}

} // namespace tolvane::PrintedPaper
