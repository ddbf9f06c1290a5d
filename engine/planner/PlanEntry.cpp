/*
 * Turns a card's root or a list of dropped files into a copy job, and moves the card's folder
 * aside when the plan meets files of another card. Both entry points first build one list of
 * entries, by survey or by a stat of each file, and hand it to the shared planner. Plans made here
 * are tried again with a new folder suffix while they collide, from the same entries each time.
 * What stays out of the plan is gathered on the way and joins the job as its census once the job
 * is final.
 */
#include "planner/OffloadPlanner.h"

#include "foundation/FileClassifier.h"
#include "foundation/FileDate.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "naming/RenamerModel.h"

#include <algorithm>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane::OffloadPlanner {

namespace {

// The card retries: the plain plan, then the card suffixes 2 to 24, until a
// plan meets no other card's files.
CopyJob cardRetries(const std::function<CopyJob(const QString&)>& plan)
{
    // The first attempt carries no suffix, so a card that meets nothing keeps its plain folder
    // name; attempt 2 is the first to add one.
    CopyJob job = plan(QString());
    qint64 attempt = 1;
    while (meetsOtherFiles(job) && attempt < attemptLimit) {
        ++attempt;
        job = plan(folderSuffix(attempt));
    }
    // The count alone can't tell failure from success, since the last permitted attempt may have
    // fitted, so the plan is looked at again. On giving up, the last plan is still returned, with
    // its suffix.
    if (attempt == attemptLimit && meetsOtherFiles(job))
        TPLog::journal(QStringLiteral("FOLDER CONFLICT · gave up after ") + QString::number(attempt)
                       + QStringLiteral(" attempts — the plan still meets another card's files"));
    job.cardFolderSuffix = attempt == 1 ? QString() : folderSuffix(attempt);
    return job;
}

// What one stat tells about a dropped file.
struct DropFacts {
    bool regular = false;
    qint64 size = 0;
    std::optional<QDateTime> date;
};

std::optional<DropFacts> dropFacts(const QString& path)
{
    // One call fetches type, size and date together, and its failure gives nullopt, which the
    // caller records as unreadable.
    struct statx stx {};
    if (statForFileDate(AT_FDCWD, PathText::native(path).constData(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_SIZE, &stx)
        != 0)
        return std::nullopt;
    DropFacts facts;
    facts.regular = S_ISREG(stx.stx_mode);
    // A filesystem may leave a requested field unfilled, and the mask says which ones it answered;
    // an unanswered size counts as 0.
    facts.size = (stx.stx_mask & STATX_SIZE) ? qint64(stx.stx_size) : 0;
    facts.date = fileDate(stx);
    return facts;
}

} // namespace

QString folderSuffix(qint64 attempt)
{
    // One spelling whatever moved the card aside: folders of one reel side
    // by side read as one series.
    return QStringLiteral(" · ") + QString::number(attempt);
}

CopyJob planRoot(const QString& root, const std::vector<EngineDestination>& destinations,
                 const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling, bool includeImages,
                 bool cardFolders)
{
    // A mirror copies a card's hidden files too; only OS clutter stays behind.
    const Survey surveyed = survey(root, includeImages, mode == OffloadMode::mirror);
    const QString sourceName = PathText::lastComponent(root);
    // The survey stays outside the lambda, so a retry plans again without reading the card again.
    CopyJob job = cardRetries([&](const QString& suffix) {
        return organize(surveyed.entries, nullptr, false, destinations, renamer, mode, imageHandling, cardFolders,
                        false, sourceName, suffix, {}, std::nullopt);
    });
    // Set after the retries, because each attempt builds a fresh job.
    job.census = surveyed.census;
    return job;
}

CopyJob planFiles(const QStringList& files, const std::vector<EngineDestination>& destinations,
                  const RenamerModel& renamer, OffloadMode mode, ImageHandling imageHandling, bool includeImages,
                  bool keepAsDropped, const QString& sourceName, const RenamerModel* folderModel, bool cardFolders,
                  const QStringList& emptyFolderRels, const std::map<QString, QString>& sourceRels,
                  const QStringList& unreadableDrops)
{
    std::vector<QString> unreadable(unreadableDrops.begin(), unreadableDrops.end());
    std::vector<SourceCensus::Excluded> excluded;
    std::vector<SurveyEntry> entries;
    for (const QString& url : files) {
        const auto rel = sourceRels.find(url);
        // The name is the path relative to the drop where the caller gave one, else the bare file
        // name. It becomes the entry's rel, which grouping and folders are worked out from.
        const QString name = rel != sourceRels.end() ? rel->second : PathText::lastComponent(url);
        const auto facts = dropFacts(url);
        if (!facts) {
            TPLog::journal(
                QStringLiteral("PLAN · unreadable file — its metadata could not be read; NOT in the plan · ") + name);
            unreadable.push_back(name);
            continue;
        }
        // Anything but a regular file is passed over without a census record.
        if (!facts->regular)
            continue;
        // What is left out is counted, as the root survey counts it, so the
        // census reconciles and hidden files left behind reach the papers.
        const auto leftOut = [&](const QString& reason) {
            excluded.push_back({name, reason, facts->size, lowerBase(name)});
        };
        // Tested on the file's own name, and ahead of the general exclusions, so that a temp is
        // also journaled.
        if (TempLaw::isTemp(PathText::lastComponent(url))) {
            TPLog::journal(QStringLiteral("PLAN · an engine temp is never source material — NOT in the plan · ")
                           + name);
            leftOut(SourceCensus::systemFileReason());
            continue;
        }
        if (const auto reason = exclusionReason(name, PathText::lastComponent(url), keepAsDropped)) {
            leftOut(*reason);
            continue;
        }
        entries.push_back({url, name, FileClassifier::classify(url), facts->size, facts->date});
    }
    // The planner hands out unique names in entry order, so sorting makes them follow the names
    // rather than the order of the drop. Stable, so entries that compare equal keep their dropped
    // order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SurveyEntry& a, const SurveyEntry& b) { return TextRules::finderLess(a.rel, b.rel); });

    // Stills left out with IMAGES off are recorded as the root survey records
    // them, so the papers can say so and the census still reconciles.
    if (!includeImages && !keepAsDropped) {
        std::vector<SurveyEntry> kept;
        for (SurveyEntry& entry : entries) {
            if (entry.role == FileRole::image)
                excluded.push_back({entry.rel, imagesOffReason(), entry.size, lowerBase(entry.rel)});
            else
                kept.push_back(std::move(entry));
        }
        entries = std::move(kept);
    }

    CopyJob job;
    if (keepAsDropped) {
        QStringList keptFolders;
        for (const QString& folder : emptyFolderRels) {
            if (!isSystemFile(folder, true))
                keptFolders.append(folder);
        }
        // A set, so a top folder shared by many files is listed once: DCIM/100/a.mov and
        // DCIM/101/b.mov both give DCIM. A file at the top gives its own name.
        std::set<QString> tops;
        const auto topOf = [](const QString& rel) {
            const qsizetype slash = rel.indexOf(u'/');
            return slash < 0 ? rel : rel.left(slash);
        };
        for (const SurveyEntry& entry : entries)
            tops.insert(topOf(entry.rel));
        // Empty folders have no entry to speak for them, so their tops are added here.
        for (const QString& folder : keptFolders)
            tops.insert(topOf(folder));
        QStringList topNames;
        for (const QString& top : tops)
            topNames.append(top);
        TopStepPlan planned = planTopSteps(topNames, entries, folderModel, destinations, renamer, mode,
                                           imageHandling, cardFolders, sourceName, keptFolders);
        job = std::move(planned.job);
        job.topSteps = std::move(planned.renames);
    } else {
        job = cardRetries([&](const QString& suffix) {
            return organize(entries, nullptr, false, destinations, renamer, mode, imageHandling, true, false,
                            QString(), suffix, {}, std::nullopt);
        });
    }

    // The census is built only when something was left out or unreadable. Its sums read the
    // excluded list, so they come before that list is moved away.
    if (!unreadable.empty() || !excluded.empty()) {
        SourceCensus census;
        census.filesSeen = qint64(job.files.size() + excluded.size());
        for (const PlannedFile& file : job.files)
            census.bytesSeen += file.sizeBytes;
        for (const auto& exclusion : excluded)
            census.bytesSeen += exclusion.sizeBytes;
        census.excluded = std::move(excluded);
        census.unreadable = std::move(unreadable);
        job.census = std::move(census);
    }
    return job;
}

// Finds the name of the folder that took the suffix, by cutting the file's original path off its
// output. With suffix " · 2", original A/b.mov and output /drive/Reel · 2/A/b.mov, what remains
// ends in "Reel · 2". Outputs that don't end in the original path, such as renamed clips, are
// skipped, and the first match decides.
std::optional<QString> steppedAsideFolder(const CopyJob& job, const QString& suffix)
{
    if (suffix.isEmpty())
        return std::nullopt;
    for (const PlannedFile& file : job.files) {
        const QString tail = u'/' + file.original;
        for (const auto& [destination, output] : file.outputs) {
            if (file.original.isEmpty() || !output.endsWith(tail))
                continue;
            const QString folder = PathText::lastComponent(output.left(output.size() - tail.size()));
            if (folder.endsWith(suffix))
                return folder;
        }
    }
    return std::nullopt;
}

// Like the retries above, but the caller gets the suffix beside the job, and strict also demands
// that the folders hold nothing beyond the plan and the files named in beside.
SuffixedJob retryFolderSuffix(bool strict, const std::function<CopyJob(const QString&)>& plan,
                              const BesideFiles& beside)
{
    // The collision test comes first, so the folders are looked into only for a plan that passed
    // it.
    const auto taken = [&](const CopyJob& job) {
        if (meetsOtherFiles(job))
            return false;
        return !strict || foldersHoldOnlyPlan(job, beside);
    };
    // Each plan is looked at once: on a big card a look at every planned
    // output is a good part of the plan's time.
    CopyJob job = plan(QString());
    qint64 attempt = 1;
    bool fits = taken(job);
    while (!fits && attempt < attemptLimit) {
        ++attempt;
        job = plan(folderSuffix(attempt));
        fits = taken(job);
    }
    if (!fits)
        TPLog::journal(QStringLiteral("FOLDER CONFLICT · gave up after ") + QString::number(attempt)
                       + QStringLiteral(" attempts — the plan still meets another card's files"));
    return {std::move(job), attempt == 1 ? QString() : folderSuffix(attempt)};
}

} // namespace tolvane::OffloadPlanner
