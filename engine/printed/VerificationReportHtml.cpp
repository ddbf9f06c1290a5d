#include "printed/VerificationReportHtml.h"

#include "foundation/PathText.h"
#include "papers/PaperFile.h"
#include "report/ReportDocument.h"

namespace tolvane {

std::optional<QString> writeVerificationReportHTML(const SeatedDrive& destination, const ReportData& data,
                                                   const std::optional<ReportLook>& look, const QTimeZone& zone)
{
    // The report number names a file: only a plain name is taken.
    if (data.reportNo.isEmpty() || data.reportNo.contains(QLatin1Char('/')) || data.reportNo == QLatin1String(".")
        || data.reportNo == QLatin1String("..") || data.reportNo.contains(QChar(0)))
        return std::nullopt;
    const QString folder = PathText::appending(destination.root(), QStringLiteral("Reports"));
    // A failure to make the folder shows as a failed write below. The folder
    // is made only inside the destination, never the destination itself.
    (void)PaperFile::makeFolders(destination, folder);
    const ReportDocument doc = ReportDocument::build(data, zone);
    const QString page = doc.htmlPage(look.value_or(ReportLook::current()), zone);
    const auto written = PaperFile::fileUnderFreeNameOf(destination, PathText::appending(folder, data.reportNo + QStringLiteral(".html")),
                                                        page.toUtf8());
    if (!written)
        return std::nullopt;
    return written->path;
}

} // namespace tolvane
