#pragma once

#include "report/ReportLook.h"

#include <QColor>

namespace tolvane {

// The palette of every printed paper, made from the report look's theme.
struct PrintInk {
    QColor paper, ink, dim, faint, hair, moss, mossBg, red, redDeep, redBg, redHair, zebra, accent, brand, safeBanner;

    static PrintInk forTheme(const ReportTheme& theme);
    bool operator==(const PrintInk&) const = default;
};

} // namespace tolvane
