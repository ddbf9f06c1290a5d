/*
 * Turns the papers found under a folder into a list of files to re-read, then reads them against
 * what the papers say. Data runs one way: jobs() gives one ProveJob per readable paper,
 * mergedFiles() folds those into a single path-keyed table, and prove() feeds that table line by
 * line to a PatrolPass. Paths in the table are relative to the base given to jobs(), so prove()
 * needs a root that matches that base.
 */
#include "papers/ProveWorker.h"

#include "foundation/PathText.h"
#include "papers/DrivePapers.h"
#include "papers/PaperFile.h"
#include "papers/PatrolPass.h"

#include <algorithm>

namespace tolvane {

qint64 ProveJob::totalBytes() const
{
    qint64 total = 0;
    for (const auto& [path, line] : files)
        total += line.size;
    return total;
}

namespace ProveWorker {

std::vector<ProveJob> jobs(const QString& root, const std::optional<QString>& base, int maxDepth, int maxDeliveries)
{
    // Links are resolved here and again for each delivery folder below, so both sides of
    // relativeFolder are spelled alike.
    const QString basePath = PathText::resolvingSymlinks(base.value_or(root));
    QStringList walked;
    for (const PatrolWorker::FoundPaper& p : PatrolWorker::walkPapers(root, maxDepth, maxDeliveries))
        walked.append(p.path);
    QStringList kept = DrivePapers::findPapers(walked);
    std::sort(kept.begin(), kept.end());

    std::vector<ProveJob> out;
    for (const QString& paper : kept) {
        const auto rows = DrivePapers::readPaper(paper);
        if (!rows)
            continue;
        ProveJob job;
        job.manifest = paper;
        job.serial = DrivePapers::paperStem(paper);
        job.folderRel = PatrolWorker::relativeFolder(
            basePath, PathText::resolvingSymlinks(DrivePapers::deliveryFolder(paper)));
        for (const DrivePapers::Row& row : *rows) {
            // With folderRel "A/B" and a row "c.mov" the key is "A/B/c.mov"; a repeated path keeps
            // its last row.
            const QString key = job.folderRel.isEmpty() ? row.relPath : job.folderRel + u'/' + row.relPath;
            job.files[key] = MHLLine{key, row.size, row.hash};
        }
        if (!job.files.empty())
            out.push_back(std::move(job));
    }
    return out;
}

KnownTable mergedFiles(const std::vector<ProveJob>& jobs)
{
    std::vector<const ProveJob*> order;
    for (const ProveJob& j : jobs)
        order.push_back(&j);
    // Later papers overwrite earlier ones in the table, so this order decides who wins: "TP-1
    // Receipt.txt" sorts before "TP-1.mhl" because a space precedes a dot.
    std::stable_sort(order.begin(), order.end(), [](const ProveJob* a, const ProveJob* b) {
        const QString an = PathText::lastComponent(a->manifest);
        const QString bn = PathText::lastComponent(b->manifest);
        if (an != bn)
            return an < bn;
        return a->manifest < b->manifest;
    });
    KnownTable table;
    for (const ProveJob* j : order) {
        for (const auto& [path, line] : j->files)
            table[path] = line;
    }
    return table;
}

PatrolOutcome prove(const QString& root, const QString& volumeUUID, const KnownTable& table,
                    const PatrolWorker::KeepGoing& keepGoing, const PatrolWorker::Progress& progress)
{
    if (table.empty())
        return PatrolOutcome{};
    PatrolPass pass(root, volumeUUID, int(table.size()), keepGoing, progress);
    // The table is keyed by path, so it is already in path order.
    for (const auto& [path, line] : table) {
        // Asked before each file, so a cancel takes effect between files, and finish() still
        // returns what was done so far.
        if (!pass.keepGoing()) {
            pass.stop();
            break;
        }
        if (pass.take(line) == PatrolPass::Step::stop)
            break;
    }
    return pass.finish();
}

} // namespace ProveWorker

} // namespace tolvane
