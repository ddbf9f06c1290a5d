#include "app/shell/CutOffRuns.h"
#include "copy/LeftoverTemps.h"
#include "copy/RunClaims.h"
#include <QStringList>
#include <set>

namespace tolvane::app {

CutOffRuns::Outcome CutOffRuns::cleanUpAtLaunch(const QString& registry, FileSystem& fs, Journal& journal) {
    Outcome outcome;
    const auto ended = RunClaims::takeEnded(registry);
    if (ended.empty())
        return outcome;
    std::vector<QString> folders;
    std::set<QString> seen;
    for (const auto& run : ended)
        for (const QString& f : run.folders)
            if (seen.insert(f).second)
                folders.push_back(f);
    // Claimed for the clean-up itself, so a run started meanwhile sees them
    // taken, and this sees every run alive now.
    const auto claims = RunClaims::claim(registry, folders);
    for (const auto& run : ended) {
        ++outcome.runs;
        journal.line(QStringLiteral("LAUNCH \u00b7 a run cut off when Tolvane last stopped (started ") +
                     run.claimed.toString(Qt::ISODate) + QStringLiteral(") is recorded as unfinished; it wrote into ") +
                     QStringList(run.folders.begin(), run.folders.end()).join(QStringLiteral(", ")) +
                     QStringLiteral(" \u2014 press GO to carry on, skipping what's proven"));
    }
    if (!claims) {
        journal.line(QStringLiteral("LAUNCH \u00b7 the unfinished copies stay: the run registry cannot be used"));
        return outcome;
    }
    for (const QString& folder : folders) {
        if (claims->claimedByOther(folder))
            continue; // a live run writes there; it clears them itself
        const auto temps = LeftoverTemps::find(fs, folder);
        if (temps.empty())
            continue;
        const LeftoverTemps::Cleared cleared = LeftoverTemps::remove(fs, folder, temps);
        if (cleared.names.isEmpty())
            continue;
        outcome.temporaries += cleared.names.size();
        outcome.bytes += cleared.bytes;
        journal.line(LeftoverTemps::journalLine(folder, cleared));
    }
    return outcome;
}

std::optional<QString> CutOffRuns::deckLine(const Outcome& outcome) {
    if (outcome.runs == 0)
        return std::nullopt;
    return QStringLiteral("LAST RUN WAS CUT OFF \u00b7 UNFINISHED COPIES CLEARED \u00b7 PRESS GO TO CARRY ON");
}

} // namespace tolvane::app
