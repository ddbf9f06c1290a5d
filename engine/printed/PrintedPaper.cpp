#include "printed/PrintedPaper.h"

#include "foundation/PathText.h"
#include "papers/PaperFiling.h"
#include "printed/PdfBook.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace tolvane::PrintedPaper {

std::optional<QString> fileWritten(const QString& tempPath, const QString& finalPath, int expectedPages)
{
    // The page check, the free name and the journal lines are the paper
    // filing's own, the same for every paper the system writes.
    return filePaperPDF(tempPath, finalPath, expectedPages);
}

namespace {

// Draws into the temporary and gives it its document information; false
// (the temporary removed) when the drawing failed.
bool drawInto(const QString& temp, const QString& title, const Draw& draw, PaperPdf::Orientation orientation)
{
    bool drawn = false;
    {
        PaperPdf pdf(temp, title, orientation);
        drawn = draw(pdf);
        drawn = pdf.finish() && drawn;
    }
    if (!drawn) {
        ::unlink(PathText::native(temp).constData());
        return false;
    }
    // A render qpdf cannot read back fails here and is then refused by the
    // filing below with its page count 0.
    (void)PdfBook::setInfo(temp, title, paperAuthor);
    return true;
}

} // namespace

std::optional<QString> render(const QString& finalPath, const QString& title, int expectedPages, const Draw& draw,
                              PaperPdf::Orientation orientation)
{
    const QString temp = paperTempURL(finalPath);
    if (!drawInto(temp, title, draw, orientation))
        return std::nullopt;
    return fileWritten(temp, finalPath, expectedPages);
}

std::optional<QString> render(DrawnOnce& once, const QString& finalPath, const QString& title, int expectedPages,
                              const Draw& draw, PaperPdf::Orientation orientation)
{
    const QString temp = paperTempURL(finalPath);
    if (once.bytes.isEmpty()) {
        if (!drawInto(temp, title, draw, orientation))
            return std::nullopt;
        // Kept only when read whole; otherwise the next drive draws its own.
        QFile written(temp);
        if (written.open(QIODevice::ReadOnly)) {
            QByteArray bytes = written.readAll();
            if (bytes.size() == written.size()) {
                once.bytes = std::move(bytes);
                once.pages = expectedPages;
            }
        }
        const auto filed = fileWritten(temp, finalPath, expectedPages);
        if (!filed)
            once.bytes.clear(); // what failed its check here is drawn anew there
        return filed;
    }
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) || out.write(once.bytes) != once.bytes.size() ||
        !out.flush()) {
        out.close();
        ::unlink(PathText::native(temp).constData());
        return std::nullopt;
    }
    out.close();
    return fileWritten(temp, finalPath, expectedPages);
}

} // namespace tolvane::PrintedPaper
