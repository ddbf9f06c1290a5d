#pragma once
#include "printed/PrintedPaper.h"

#include "printed/PaperPdf.h"
#include "printed/ReportPages.h"
#include "report/ReportData.h"
#include "report/ReportLook.h"

#include <QTimeZone>

#include <functional>
#include <optional>

namespace tolvane {

// Pages another paper adds after the report pages (the Clip Check): how
// many, and how to draw them into the same PDF.
struct AppendedPages {
    int count = 0;
    std::function<bool(PaperPdf& pdf)> draw;
};

namespace VerificationReportPdf {

// The report's pages: planned by row count, then measured with the real
// type, rows moving on to a next page wherever a page would run into its
// footer, so nothing is ever cut off the page.
std::vector<ReportPage> pages(const ReportDocument& doc, const ReportLook& look, bool signOff,
                              const QTimeZone& zone = QTimeZone::systemTimeZone());

// Draws the report into pdf (one page per ReportPage); false when a page
// could not be started.
bool draw(PaperPdf& pdf, const ReportDocument& doc, const ReportLook& look, const std::vector<ReportPage>& pages,
          const QTimeZone& zone = QTimeZone::systemTimeZone());

// Everything each page draws, in points (nothing may pass the page's
// margins or its foot).
std::vector<QRectF> drawnExtents(const ReportDocument& doc, const ReportLook& look, const std::vector<ReportPage>& pages,
                                 const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace VerificationReportPdf

// Writes the Verification Report of one destination next to finalPath
// ("<reportNo>.pdf" in its Reports folder): temporary file, page check,
// first free name. The path filed under, or none.
// Filed only on drive, as every paper is.
std::optional<QString> writeVerificationReportPDF(const SeatedDrive& drive, const ReportData& data,
                                                  const QString& finalPath, const ReportLook& look,
                                                  bool signOff, const std::optional<AppendedPages>& clipCheck = std::nullopt,
                                                  const QTimeZone& zone = QTimeZone::systemTimeZone());
// The same report filed on several drives, drawn for the first of them only.
std::optional<QString> writeVerificationReportPDF(const SeatedDrive& drive, PrintedPaper::DrawnOnce& once,
                                                  const ReportData& data,
                                                  const QString& finalPath, const ReportLook& look, bool signOff,
                                                  const std::optional<AppendedPages>& clipCheck = std::nullopt,
                                                  const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace tolvane
