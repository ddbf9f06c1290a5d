#pragma once

#include "foundation/SeatedDrive.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

// Filing of rendered papers beside earlier ones, never over them. The free
// name itself comes from nextFreeFileURL's rule (copy/NextFreeFileURL.h);
// here every name is claimed by an exclusive move, so two writers in one
// folder never meet on one name.
namespace tolvane {

// "<folder>/.<UUID>.paper.tmp": where a paper is rendered before it is filed.
QString paperTempURL(const QString& finalPath);

// Pages of a PDF file; 0 when it is not a readable PDF.
int pdfPageCount(const QString& path);

// Moves a rendered PDF to the first free name of wanted once its page count
// is the expected one (at least one page), inside wanted's folder as opened
// on drive: a drive that is not the seated one gets nothing. The path it was
// filed under, or none; the run journal says why not, and the temporary is
// removed.
std::optional<QString> filePaperPDF(const SeatedDrive& drive, const QString& tempPath, const QString& wantedFinal,
                                    int expectedPages);

// Orders (date, name) pairs by date, then by name in plain order.
bool dateStringTupleLess(const std::pair<QDateTime, QString>& a, const std::pair<QDateTime, QString>& b);

} // namespace tolvane
