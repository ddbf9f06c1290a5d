#pragma once

#include "printed/PaperCanvas.h"
#include "printed/PaperPdf.h"
#include "printed/PrintInk.h"
#include "printed/VerificationReportPdf.h"
#include "proofs/ClipDocument.h"
#include "report/ReportLook.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// The Clip Report's US Letter pages, alone or as the Clip Check pages of the
// Verification Report, and the stand-alone paper filed in each drive's
// "Reports" folder.
namespace tolvane::ClipReportPaper {

inline constexpr double pageWidth = 612;
inline constexpr double pageHeight = 792;
inline constexpr double margin = 44;

// Draws one page; the canvas's extents say how far it reached.
void drawPage(PaperCanvas& canvas, const ClipDocument& doc, const std::vector<ClipDocument::Row>& rows, int index,
              int total, const PrintInk& ink, const QString& title);

// The pages' rows: 34 on the first page and 52 on each later one, and a page
// whose rows (two-line notes) would run past the footer is split where they
// stop fitting, so no line is ever cut off the page.
std::vector<std::vector<ClipDocument::Row>> planPages(const ClipDocument& doc, const QString& title);

// The Clip Check pages the Verification Report carries after its own.
AppendedPages clipCheckPages(const ClipDocument& doc, const ReportLook& look);

// Draws every page into the PDF; false when the writer failed.
bool drawDocument(PaperPdf& pdf, const ClipDocument& doc, const ReportLook& look, const QString& title);

// The stand-alone Clip Report on every destination ("<reportNo> Clip Report
// yyyy-MM-dd.pdf" in its "Reports" folder), each checked and filed under a
// free name, each only on the drive seated there. The media facts are probed
// (at most 2000 clips) unless given. Returns the files filed, in the
// destinations' order.
std::vector<QString> fileClipReport(const ReportData& data, const ScreeningReport& screening, bool decode,
                                    const std::vector<SeatedDrive>& destinations, const QDateTime& date,
                                    const ReportLook& look,
                                    const std::optional<std::map<QUuid, MediaInfo>>& facts = std::nullopt,
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace tolvane::ClipReportPaper
