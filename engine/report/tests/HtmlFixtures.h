#pragma once

#include "ReportFixtures.h"

#include "report/ReportDocument.h"

// The three golden HTML pages: each run drawn in its own look, so the pages
// together show both papers and the reconciliation table.
namespace tolvane::fixtures {

struct HtmlRun {
    const char* name;
    ReportData data;
    ReportLook look;
};

inline std::vector<HtmlRun> htmlRuns()
{
    ReportLook charcoal; // the default look: charcoal, emerald
    charcoal.studioName = QStringLiteral("Harbor & Pike <Post>");
    ReportLook white;
    white.theme.paper = ReportTheme::Paper::white;
    white.theme.pinstripe = ReportTheme::Pinstripe::steel;
    white.reconciliation = true;
    ReportLook teal;
    teal.theme.tint = QStringLiteral("teal");
    teal.reconciliation = true;
    return {{"clean-run.html", cleanRun(), charcoal},
            {"failed-copy-run.html", failedCopyRun(), white},
            {"stopped-run.html", stoppedRun(), teal}};
}

inline QString htmlPageOf(const HtmlRun& run) { return ReportDocument::build(run.data).htmlPage(run.look, QTimeZone::utc()); }

} // namespace tolvane::fixtures
