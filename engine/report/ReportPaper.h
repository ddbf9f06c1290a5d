#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace tolvane {

// The papers of a run's report that land on each of its drives, every one a
// file of its own in the drive's "Reports" folder. What a drive did not get
// is owed to it; a drive back is filed what it is owed and only that, so no
// paper lands twice. A new kind of paper joins here and in the writer that
// files it: the finish and the owed filing both go by what the writer says
// landed.
enum class ReportPaper : unsigned {
    pdf = 1u << 0,        // the Verification Report
    html = 1u << 1,       // its page
    text = 1u << 2,       // the plain-text record beside the page
    proofSheet = 1u << 3, // the Digital Proof Sheet
    clipReport = 1u << 4, // the Clip Report alone, on a drive whose PDF does not carry the check
};

// A set of report papers.
class ReportPapers {
public:
    constexpr ReportPapers() = default;
    constexpr ReportPapers(std::initializer_list<ReportPaper> papers)
    {
        for (ReportPaper p : papers)
            bits_ |= unsigned(p);
    }
    // Every kind there is: what a drive gets when nothing says otherwise.
    static constexpr ReportPapers all()
    {
        return {ReportPaper::pdf, ReportPaper::html, ReportPaper::text, ReportPaper::proofSheet,
                ReportPaper::clipReport};
    }

    constexpr bool has(ReportPaper p) const { return bits_ & unsigned(p); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr void add(ReportPaper p) { bits_ |= unsigned(p); }
    constexpr void remove(ReportPaper p) { bits_ &= ~unsigned(p); }
    constexpr bool operator==(const ReportPapers&) const = default;

    // The kinds' stored names ("pdf", "html", "text", "proofSheet",
    // "clipReport"), in that order.
    QStringList names() const;
    // None when a name is not one of them.
    static std::optional<ReportPapers> fromNames(const QStringList& names);

private:
    unsigned bits_ = 0;
};

} // namespace tolvane
