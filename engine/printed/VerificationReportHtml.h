#pragma once

#include "foundation/SeatedDrive.h"
#include "report/ReportData.h"
#include "report/ReportLook.h"

#include <QTimeZone>

#include <optional>

namespace tolvane {

// Leaves the Verification Report as one self-contained HTML page in the
// "Reports" folder of a destination, under "<reportNo>.html" or the next free
// name beside it; written whole or not at all. The look is read at each call
// unless one is given. The destination is the drive's folder, and the page is
// written only while it is the drive seated there. The path written, or none.
std::optional<QString> writeVerificationReportHTML(const SeatedDrive& destination, const ReportData& data,
                                                   const std::optional<ReportLook>& look = std::nullopt,
                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace tolvane
