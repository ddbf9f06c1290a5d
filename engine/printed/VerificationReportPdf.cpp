#include "printed/VerificationReportPdf.h"

#include "printed/PrintedPaper.h"
#include "printed/ReportView.h"

namespace tolvane {

namespace VerificationReportPdf {

std::vector<ReportPage> pages(const ReportDocument& doc, const ReportLook& look, bool signOff, const QTimeZone& zone)
{
    std::vector<ReportPage> planned = ReportPagePlan::plan(doc, signOff, look.reconciliation);
    const ReportSheet sheet = ReportSheet::make(doc, look, zone);
    auto renumber = [&] {
        for (size_t i = 0; i < planned.size(); ++i) {
            planned[i].index = int(i);
            planned[i].total = int(planned.size());
        }
    };
    // The plan counts rows; the page is measured. A page whose content runs
    // into its footer gives its last rows to the next page (a new one after
    // the last), until every page fits.
    for (size_t i = 0; i < planned.size() && i < 10000; ++i) {
        for (;;) {
            renumber();
            if (ReportView(sheet, planned[i]).measure().fits())
                break;
            if (planned[i].rows.empty()) {
                // A first page without rows whose header leaves no room for
                // the closing blocks: they go to a page of their own.
                if (i == 0 && planned.size() == 1) {
                    planned.push_back({{}, 0, 0, planned[i].compact, signOff});
                    continue;
                }
                break; // nothing left to move
            }
            if (i + 1 == planned.size())
                planned.push_back({{}, 0, 0, planned[i].compact, signOff});
            ReportPage& next = planned[i + 1];
            if (next.compact != planned[i].compact && !next.rows.empty()) {
                planned.insert(planned.begin() + long(i) + 1, ReportPage{{}, 0, 0, planned[i].compact, signOff});
            }
            planned[i + 1].rows.insert(planned[i + 1].rows.begin(), planned[i].rows.back());
            planned[i].rows.pop_back();
        }
    }
    renumber();
    return planned;
}

bool draw(PaperPdf& pdf, const ReportDocument& doc, const ReportLook& look, const std::vector<ReportPage>& pages,
          const QTimeZone& zone)
{
    const ReportSheet sheet = ReportSheet::make(doc, look, zone);
    for (const ReportPage& page : pages) {
        QPainter* painter = pdf.beginPage();
        if (!painter)
            return false;
        PaperCanvas canvas(painter);
        ReportView(sheet, page).draw(canvas);
    }
    return true;
}

std::vector<QRectF> drawnExtents(const ReportDocument& doc, const ReportLook& look, const std::vector<ReportPage>& pages,
                                 const QTimeZone& zone)
{
    const ReportSheet sheet = ReportSheet::make(doc, look, zone);
    std::vector<QRectF> out;
    for (const ReportPage& page : pages) {
        PaperCanvas canvas;
        ReportView(sheet, page).draw(canvas);
        out.push_back(canvas.extents());
    }
    return out;
}

} // namespace VerificationReportPdf

namespace {

std::optional<QString> writeReport(PrintedPaper::DrawnOnce* once, const ReportData& data, const QString& finalPath,
                                   const ReportLook& look, bool signOff, const std::optional<AppendedPages>& clipCheck,
                                   const QTimeZone& zone)
{
    const ReportDocument doc = ReportDocument::build(data, zone);
    const std::vector<ReportPage> pages = VerificationReportPdf::pages(doc, look, signOff, zone);
    const int extra = clipCheck ? clipCheck->count : 0;
    const QString title = QStringLiteral("Tolvane Report ") + data.reportNo;
    const auto draw = [&](PaperPdf& pdf) {
        if (!VerificationReportPdf::draw(pdf, doc, look, pages, zone))
            return false;
        return !clipCheck || !clipCheck->draw || clipCheck->draw(pdf);
    };
    if (once)
        return PrintedPaper::render(*once, finalPath, title, int(pages.size()) + extra, draw);
    return PrintedPaper::render(finalPath, title, int(pages.size()) + extra, draw);
}

} // namespace

std::optional<QString> writeVerificationReportPDF(const ReportData& data, const QString& finalPath, const ReportLook& look,
                                                  bool signOff, const std::optional<AppendedPages>& clipCheck,
                                                  const QTimeZone& zone)
{
    return writeReport(nullptr, data, finalPath, look, signOff, clipCheck, zone);
}

std::optional<QString> writeVerificationReportPDF(PrintedPaper::DrawnOnce& once, const ReportData& data,
                                                  const QString& finalPath, const ReportLook& look, bool signOff,
                                                  const std::optional<AppendedPages>& clipCheck, const QTimeZone& zone)
{
    return writeReport(&once, data, finalPath, look, signOff, clipCheck, zone);
}

} // namespace tolvane
