#pragma once

#include "report/ReportDocument.h"

#include <vector>

namespace tolvane {

// One Verification Report page's share of the rows.
struct ReportPage {
    std::vector<ReportRow> rows;
    int index = 0;
    int total = 1;
    bool compact = false; // rows as compact lines without pictures
    bool signOff = false; // the sign-off box is wanted (drawn on the last page)
};

// Splits rows into a first chunk of `first` and later chunks of `later`; one
// chunk (possibly empty) when everything fits the first.
std::vector<std::vector<ReportRow>> chunkReportRows(const std::vector<ReportRow>& rows, int first, int later);

namespace ReportPagePlan {

// Row heights the plan reckons with, in points; the page draws rows exactly
// this high.
inline constexpr double compactRowHeight = 11.9;
inline constexpr double pictureRowHeight = 19.9;
// Rows drawn with pictures at most; the rest are compact lines.
inline constexpr int pictureRowLimit = 500;

// How many row heights the first page's header blocks are reckoned to take.
int headerAllowance(const ReportDocument& doc);

// The pages by row count, with room kept on the last page for the closing
// blocks. The writer then measures every page and moves rows on where the
// real page would run past its foot.
std::vector<ReportPage> plan(const ReportDocument& doc, bool signOff, bool reconciliation);

} // namespace ReportPagePlan

} // namespace tolvane
