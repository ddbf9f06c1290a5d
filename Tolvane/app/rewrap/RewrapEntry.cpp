/*
 * Turns the card's clips into takes, then weighs them against a planned job. begin looks for a
 * lane 1 drive, indexes the plan by resolved path, keeps the takes the plan holds whole and builds
 * candidates from them; a failed condition on the way ends it with a CopyAsIs. Card paths and
 * planned paths meet only after PathText::resolvingSymlinks, so both sides must go through it.
 */
#include "app/rewrap/RewrapEntry.h"
#include "app/rewrap/RewrapPassPlan.h"

#include "foundation/PathText.h"
#include "rewrap/SpanDetector.h"

namespace tolvane::app::RewrapEntry {

std::vector<LogicalClip> pendingTakes(const std::optional<SourceCard>& card,
                                      const std::function<bool(const LogicalClip&)>& wants)
{
    if (!card)
        return {};
    QStringList files;
    for (const MediaClip& clip : card->clips) {
        if (clip.sourceURL)
            files.append(*clip.sourceURL);
    }
    std::vector<LogicalClip> kept;
    for (LogicalClip& take : SpanDetector::detect(files)) {
        // An empty `wants` keeps no take at all.
        if (wants && wants(take))
            kept.push_back(std::move(take));
    }
    return kept;
}

std::optional<EngineDestination> copyOne(const CopyJob& job)
{
    for (const EngineDestination& d : job.destinations) {
        if (d.role.number == 1)
            return d;
    }
    return std::nullopt;
}

PlannedLookup::PlannedLookup(const CopyJob& job)
{
    for (const PlannedFile& file : job.files) {
        if (!file.sourceURL)
            continue;
        byPath_.emplace(PathText::resolvingSymlinks(*file.sourceURL), file); // the first keeps its place
    }
}

const PlannedFile* PlannedLookup::fileFor(const QString& path) const
{
    const auto found = byPath_.find(PathText::resolvingSymlinks(path));
    return found != byPath_.end() ? &found->second : nullptr;
}

std::optional<QString> cardRootPath(const std::optional<SourceCard>& card)
{
    if (!card || !card->rootURL)
        return std::nullopt;
    return PathText::resolvingSymlinks(*card->rootURL);
}

QString cardWord(const std::optional<SourceCard>& card)
{
    return card && card->cardID ? *card->cardID : QString();
}

std::vector<LogicalClip> matchTakes(const std::vector<LogicalClip>& pending, const PlannedLookup& plan)
{
    std::vector<LogicalClip> matched;
    for (const LogicalClip& take : pending) {
        // all_of is true for an empty list, so a take without parts would pass as fully planned if
        // it got that far.
        if (take.parts.isEmpty())
            continue;
        const bool allPlanned = std::all_of(take.parts.begin(), take.parts.end(),
                                            [&](const QString& part) { return plan.fileFor(part) != nullptr; });
        if (allPlanned)
            matched.push_back(take);
    }
    return matched;
}

std::vector<Candidate> candidates(const std::vector<LogicalClip>& matched, const CopyJob& job,
                                  const PlannedLookup& plan)
{
    std::vector<Candidate> out;
    for (size_t i = 0; i < matched.size(); ++i) {
        const LogicalClip& take = matched[i];
        if (take.parts.isEmpty())
            continue;
        const PlannedFile* first = plan.fileFor(take.parts.first());
        if (!first)
            continue;
        Candidate c;
        // The index counts matched takes, skipped ones included, so it can have gaps: if the
        // middle one of three is dropped, the candidates carry 0 and 2.
        c.idx = int(i);
        c.movName = RewrapPaths::movieName(*first);
        // The movie sits in the folder of the first part's output: /d/A/x.mxf, saved as x.mxf,
        // gives /d/A/x.mov.
        for (const EngineDestination& d : job.destinations) {
            const auto output = first->outputs.find(d.id);
            if (output != first->outputs.end())
                c.finals.append(PathText::appending(PathText::deletingLastComponent(output->second), c.movName));
        }
        // checkEarlierDelivery reads a position in finals as a position in job.destinations, so a
        // list short of one drive would name the wrong ones.
        if (c.finals.size() < qsizetype(job.destinations.size()))
            continue;
        for (const QString& part : take.parts) {
            const PlannedFile* p = plan.fileFor(part);
            // partIDs gets planned parts only, while the two lists below get an entry for each
            // part, so the three need not line up for a take that matchTakes did not pass.
            if (p)
                c.partIDs.push_back(p->id);
            c.partRels.append(p ? p->original : PathText::lastComponent(part));
            c.partSizes.push_back(p ? p->sizeBytes : 0);
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::variant<CopyAsIs, Launch> begin(const std::vector<LogicalClip>& pending, const CopyJob& job,
                                     const std::optional<SourceCard>& card, bool toolPresent)
{
    const std::optional<EngineDestination> one = copyOne(job);
    if (!one || !one->volumeURL || !toolPresent)
        return CopyAsIs{couldntStartWords};
    PlannedLookup plan(job);
    std::vector<LogicalClip> takes = matchTakes(pending, plan);
    if (takes.empty())
        return CopyAsIs{noTakesWords};
    std::vector<Candidate> found = candidates(takes, job, plan);
    // The candidates hold values, not pointers into plan, so plan can be moved once they are
    // built.
    return Launch{*one, std::move(plan), cardRootPath(card), cardWord(card), std::move(takes), std::move(found)};
}

} // namespace tolvane::app::RewrapEntry
