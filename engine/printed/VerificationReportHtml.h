#pragma once

#include "report/ReportData.h"
#include "report/ReportLook.h"

#include <QTimeZone>

#include <optional>

namespace tolvane {

// Leaves the Verification Report as one self-contained HTML page in the
// "Reports" folder of a destination, under "<reportNo>.html" or the next free
// name beside it; written whole or not at all. The look is read at each call
// unless one is given. The path written, or none.
std::optional<QString> writeVerificationReportHTML(const ReportData& data, const QString& destination,
                                                   const std::optional<ReportLook>& look = std::nullopt,
                                                   const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace tolvane
