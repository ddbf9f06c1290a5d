/*
 * Lays out report rows by counting, not by drawing. plan() gives the leading rows to picture pages
 * and the rest to compact pages, cuts both with chunkReportRows, then moves rows off the last page
 * to free space for the closing blocks. Pages are numbered at the end, since that move can add
 * one.
 */
#include "printed/ReportPages.h"

#include <cmath>

namespace tolvane {

std::vector<std::vector<ReportRow>> chunkReportRows(const std::vector<ReportRow>& rows, int first, int later)
{
    first = std::max(0, first);
    // At least 1, or the loop below would never advance. With first 10 and later 30, 45 rows
    // become chunks of 10, 30 and 5.
    later = std::max(1, later);
    if (rows.size() <= size_t(first))
        return {rows};
    std::vector<std::vector<ReportRow>> out;
    out.emplace_back(rows.begin(), rows.begin() + first);
    for (size_t at = size_t(first); at < rows.size(); at += size_t(later))
        out.emplace_back(rows.begin() + at, rows.begin() + std::min(rows.size(), at + size_t(later)));
    return out;
}

namespace ReportPagePlan {

int headerAllowance(const ReportDocument& doc)
{
    int h = 0;
    if (!doc.exceptions.empty())
        h += std::min<int>(int(doc.exceptions.size()), 6) + 2;
    if (doc.firstFullDrive() || !doc.unknownFormatNote.isEmpty())
        h += 9;
    const int n = int(doc.screeningFindings().size());
    // Ten findings count as 8 + 2 + 1 = 11; the extra one applies only above eight.
    if (n > 0)
        h += std::min(n, 8) + 2 + (n > 8 ? 1 : 0);
    return h;
}

std::vector<ReportPage> plan(const ReportDocument& doc, bool signOff, bool reconciliation)
{
    struct Planned {
        std::vector<ReportRow> rows;
        bool compact;
        int capacity;
    };
    const std::vector<ReportRow> rows = doc.rows();
    const int h = headerAllowance(doc);
    const size_t pictureCount = doc.thumbs.empty() ? 0 : std::min<size_t>(rows.size(), pictureRowLimit);
    const std::vector<ReportRow> pictureRows(rows.begin(), rows.begin() + pictureCount);
    const std::vector<ReportRow> compactRows(rows.begin() + pictureCount, rows.end());

    std::vector<Planned> planned;
    if (!pictureRows.empty()) {
        // Never under 10 rows: h = 4 leaves 16, h = 12 leaves 10.
        const int first = h > 10 ? 10 : 20 - h;
        bool isFirst = true;
        for (auto& chunk : chunkReportRows(pictureRows, first, 30)) {
            planned.push_back({std::move(chunk), false, isFirst ? first : 30});
            isFirst = false;
        }
    }
    if (!compactRows.empty()) {
        // After picture pages the header is already placed, so compact pages start with the full
        // 53.
        const int first = !planned.empty() ? 53 : (h < 20 ? 35 - h : 16);
        bool isFirst = true;
        for (auto& chunk : chunkReportRows(compactRows, first, 53)) {
            planned.push_back({std::move(chunk), true, isFirst ? first : 53});
            isFirst = false;
        }
    }
    if (planned.empty())
        planned.push_back({{}, false, 0});

    // Room for the closing blocks on the last page.
    Planned& last = planned.back();
    if (!last.rows.empty()) {
        double reserve = signOff ? 182 : 29;
        if (reconciliation)
            reserve += double(doc.roleGroups().size() + std::max<size_t>(doc.problemLines().size(), 1) + 2) * 10;
        const double rowHeight = last.compact ? compactRowHeight : pictureRowHeight;
        // A sign-off of 182 points needs 182 / 11.9 = 15.3, so 16 compact rows; with one spare, a
        // page for 53 keeps 36. The 1e-9 stops rounding noise from adding a row to an exact
        // quotient.
        const int reservedRows = int(std::ceil(reserve / rowHeight - 1e-9));
        const int keep = std::max(0, last.capacity - reservedRows - 1);
        if (size_t(keep) < last.rows.size()) {
            Planned moved{std::vector<ReportRow>(last.rows.begin() + keep, last.rows.end()), last.compact,
                          last.compact ? 53 : 30};
            // Shortened before push_back, which may reallocate planned and leave last dangling.
            last.rows.resize(size_t(keep));
            planned.push_back(std::move(moved));
        }
    }

    std::vector<ReportPage> pages;
    const int total = int(planned.size());
    for (int i = 0; i < total; ++i)
        pages.push_back({std::move(planned[size_t(i)].rows), i, total, planned[size_t(i)].compact, signOff});
    return pages;
}

} // namespace ReportPagePlan

} // namespace tolvane
