/*
 * Works out from a finished report what its readers need: a fixed order of findings, the faults,
 * the card files to mark and the deck's warning. Apart from sortFindings, which reorders the list
 * it is given, the functions leave their input unchanged.
 */
#include "clipcheck/ScreeningFacts.h"

#include <algorithm>

namespace tolvane::ScreeningFacts {

QString clipKey(const ScreeningFinding& finding) { return finding.key.value_or(finding.name); }

bool findingLess(const ScreeningFinding& a, const ScreeningFinding& b)
{
    if (a.name != b.name)
        return a.name < b.name;
    return clipKey(a) < clipKey(b);
}

void sortFindings(std::vector<ScreeningFinding>& findings)
{
    // Stable, so several findings of one clip, which compare equal, keep the order in which they
    // were added.
    std::stable_sort(findings.begin(), findings.end(), findingLess);
}

std::vector<ScreeningFinding> faultFindings(const ScreeningReport& report)
{
    std::vector<ScreeningFinding> out;
    for (const auto& f : report.findings)
        if (f.isFault)
            out.push_back(f);
    return out;
}

qint64 faultCount(const ScreeningReport& report)
{
    return qint64(std::count_if(report.findings.begin(), report.findings.end(),
                                [](const ScreeningFinding& f) { return f.isFault; }));
}

std::set<QString> flaggedSources(const ScreeningReport& report)
{
    std::set<QString> out;
    // Notes that are not faults mark their source too; the set folds several findings of one file
    // into one entry.
    for (const auto& f : report.findings)
        if (f.sourceURL)
            out.insert(*f.sourceURL);
    return out;
}

std::optional<QString> deckLine(const ScreeningReport& report, FindingsIn where)
{
    const qint64 f = qint64(report.flaggedClips().size());
    if (f == 0)
        return std::nullopt;
    // One flagged clip gives "QC · 1 CLIP MAY HAVE ISSUES — SEE THE REPORT" for papers; two give
    // "2 CLIPS".
    return QStringLiteral("QC · ") + QString::number(f) + (f == 1 ? QStringLiteral(" CLIP") : QStringLiteral(" CLIPS"))
        + QStringLiteral(" MAY HAVE ISSUES — SEE ")
        + (where == FindingsIn::papers ? QStringLiteral("THE REPORT") : QStringLiteral("THE JOURNAL AND THE MEMORA"));
}

} // namespace tolvane::ScreeningFacts
