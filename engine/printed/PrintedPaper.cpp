#include "printed/PrintedPaper.h"

#include "foundation/PathText.h"
#include "papers/PaperFiling.h"
#include "printed/PdfBook.h"

#include <cerrno>
#include <unistd.h>

namespace tolvane::PrintedPaper {

std::optional<QString> fileWritten(const QString& tempPath, const QString& finalPath, int expectedPages)
{
    // The page check, the free name and the journal lines are the paper
    // filing's own, the same for every paper the system writes.
    return filePaperPDF(tempPath, finalPath, expectedPages);
}

std::optional<QString> render(const QString& finalPath, const QString& title, int expectedPages, const Draw& draw,
                              PaperPdf::Orientation orientation)
{
    const QString temp = paperTempURL(finalPath);
    bool drawn = false;
    {
        PaperPdf pdf(temp, title, orientation);
        drawn = draw(pdf);
        drawn = pdf.finish() && drawn;
    }
    if (!drawn) {
        ::unlink(PathText::native(temp).constData());
        return std::nullopt;
    }
    // A render qpdf cannot read back fails here and is then refused by the
    // filing below with its page count 0.
    (void)PdfBook::setInfo(temp, title, paperAuthor);
    return fileWritten(temp, finalPath, expectedPages);
}

} // namespace tolvane::PrintedPaper
