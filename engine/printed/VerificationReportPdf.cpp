#include "printed/VerificationReportPdf.h"

#include "foundation/SideBySide.h"
#include "printed/PrintedPaper.h"
#include "printed/ReportView.h"

#include <algorithm>
#include <thread>
#include <utility>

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
    // Measuring a page lays out every line on it, and a card of thousands of
    // files has hundreds of pages: the planned pages are measured side by
    // side first. A page is measured again once rows moved onto it or the
    // page count changed, so the pages come out as measuring them one after
    // the other gives.
    renumber();
    std::vector<signed char> measured(planned.size(), -1); // -1: not known
    sideBySide(planned.size(), int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)),
               [&](size_t i) { measured[i] = ReportView(sheet, planned[i]).measure().fits() ? 1 : 0; });
    const auto fits = [&](size_t i) {
        if (i < measured.size() && measured[i] >= 0)
            return std::exchange(measured[i], -1) == 1; // a second look measures
        return ReportView(sheet, planned[i]).measure().fits();
    };
    // The plan counts rows; the page is measured. A page whose content runs
    // into its footer gives its last rows to the next page (a new one after
    // the last), until every page fits.
    for (size_t i = 0; i < planned.size() && i < 10000; ++i) {
        for (;;) {
            renumber();
            if (fits(i))
                break;
            if (planned[i].rows.empty()) {
                // A first page without rows whose header leaves no room for
                // the closing blocks: they go to a page of their own.
                if (i == 0 && planned.size() == 1) {
                    planned.push_back({{}, 0, 0, planned[i].compact, signOff});
                    measured.clear();
                    continue;
                }
                break; // nothing left to move
            }
            if (i + 1 == planned.size()) {
                planned.push_back({{}, 0, 0, planned[i].compact, signOff});
                measured.clear(); // every page's "of N" changed
            }
            ReportPage& next = planned[i + 1];
            if (next.compact != planned[i].compact && !next.rows.empty()) {
                planned.insert(planned.begin() + long(i) + 1, ReportPage{{}, 0, 0, planned[i].compact, signOff});
                measured.clear();
            }
            planned[i + 1].rows.insert(planned[i + 1].rows.begin(), planned[i].rows.back());
            planned[i].rows.pop_back();
            if (i + 1 < measured.size())
                measured[i + 1] = -1;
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

std::optional<QString> writeReport(const SeatedDrive& drive, PrintedPaper::DrawnOnce* once, const ReportData& data,
                                   const QString& finalPath,
                                   const ReportLook& look, bool signOff, const std::optional<AppendedPages>& clipCheck,
                                   const QTimeZone& zone)
{
    const QString title = QStringLiteral("Tolvane Report ") + data.reportNo;
    // A later drive gets the first one's pages: building and measuring them
    // again would only give the same document.
    if (once && once->drawn())
        return PrintedPaper::render(drive, *once, finalPath, title, once->pages, {});
    const ReportDocument doc = ReportDocument::build(data, zone);
    const std::vector<ReportPage> pages = VerificationReportPdf::pages(doc, look, signOff, zone);
    const int extra = clipCheck ? clipCheck->count : 0;
    const auto draw = [&](PaperPdf& pdf) {
        if (!VerificationReportPdf::draw(pdf, doc, look, pages, zone))
            return false;
        return !clipCheck || !clipCheck->draw || clipCheck->draw(pdf);
    };
    if (once)
        return PrintedPaper::render(drive, *once, finalPath, title, int(pages.size()) + extra, draw);
    return PrintedPaper::render(drive, finalPath, title, int(pages.size()) + extra, draw);
}

} // namespace

std::optional<QString> writeVerificationReportPDF(const SeatedDrive& drive, const ReportData& data,
                                                  const QString& finalPath, const ReportLook& look, bool signOff,
                                                  const std::optional<AppendedPages>& clipCheck, const QTimeZone& zone)
{
    return writeReport(drive, nullptr, data, finalPath, look, signOff, clipCheck, zone);
}

std::optional<QString> writeVerificationReportPDF(const SeatedDrive& drive, PrintedPaper::DrawnOnce& once,
                                                  const ReportData& data, const QString& finalPath,
                                                  const ReportLook& look, bool signOff,
                                                  const std::optional<AppendedPages>& clipCheck, const QTimeZone& zone)
{
    return writeReport(drive, &once, data, finalPath, look, signOff, clipCheck, zone);
}

} // namespace tolvane
