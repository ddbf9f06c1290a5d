/*
 * Turns a set of papers into its stored names and back, both ways reading the one table below, so
 * a name that can be written can also be read.
 */
#include "report/ReportPaper.h"

#include <array>
#include <utility>

namespace tolvane {

namespace {

constexpr std::array<std::pair<ReportPaper, const char*>, 5> named = {{
    {ReportPaper::pdf, "pdf"},
    {ReportPaper::html, "html"},
    {ReportPaper::text, "text"},
    {ReportPaper::proofSheet, "proofSheet"},
    {ReportPaper::clipReport, "clipReport"},
}};

} // namespace

QStringList ReportPapers::names() const
{
    QStringList out;
    for (const auto& [paper, name] : named)
        if (has(paper))
            out << QString::fromLatin1(name);
    return out;
}

// One unknown name drops the whole list; a repeated name only sets the same bit again, and an
// empty list gives an empty set, not none.
std::optional<ReportPapers> ReportPapers::fromNames(const QStringList& names)
{
    ReportPapers out;
    for (const QString& name : names) {
        bool known = false;
        for (const auto& [paper, text] : named)
            if (name == QLatin1String(text)) {
                out.add(paper);
                known = true;
            }
        if (!known)
            return std::nullopt;
    }
    return out;
}

} // namespace tolvane
