/*
 * Turns the plan and the book of a finished pass into the copy job that follows it. One local
 * function, addMovie, serves both this run's movies and those kept from an earlier attempt: it
 * builds the movie's file entry and collects lineages, drive marks, exclusions and the identifiers
 * of replaced parts. Only when all movies are gathered are the old files filtered and the new
 * census put together. The wording helpers at the top also read back the exclusion reasons they
 * write.
 */
#include "app/rewrap/RewrittenJob.h"

#include "foundation/PathText.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace tolvane::app {

namespace RewrapWords {

QString reassembledInto(const QString& movieName)
{
    return QStringLiteral("reassembled into ") + movieName;
}

namespace {
// Shared by the writer and the reader of the reason. A change in this wording also means that
// reasons written with the old one are no longer recognised.
const QString deliveredHead = QStringLiteral("already delivered as ");
const QString deliveredTail = QStringLiteral(" — re-proven on every drive (resume)");
} // namespace

QString alreadyDeliveredAs(const QString& movieName)
{
    return deliveredHead + movieName + deliveredTail;
}

// Takes the name from between the fixed head and tail: "already delivered as A001.mov — re-proven
// on every drive (resume)" gives "A001.mov". Another reason, or one with no name between, gives
// none.
std::optional<QString> deliveredMovie(const QString& reason)
{
    if (!reason.startsWith(deliveredHead) || !reason.endsWith(deliveredTail))
        return std::nullopt;
    const QString movie = reason.mid(deliveredHead.size(), reason.size() - deliveredHead.size() - deliveredTail.size());
    return movie.isEmpty() ? std::nullopt : std::optional<QString>(movie);
}

QSet<QString> reprovenMovies(const CopyJob& job)
{
    // A set, because a take of three parts can leave two exclusions that name the same movie.
    QSet<QString> movies;
    if (job.census) {
        for (const auto& excluded : job.census->excluded) {
            if (const std::optional<QString> movie = deliveredMovie(excluded.reason))
                movies.insert(*movie);
        }
    }
    return movies;
}

QString summaryLine(qint64 checked, qint64 total, qint64 failed)
{
    QString line = QStringLiteral("REWRAP · %1/%2 takes checked — the run delivers them to every drive")
                       .arg(checked)
                       .arg(total);
    if (failed > 0)
        line += QStringLiteral(" · %1 deliver their ORIGINAL instead, the card is held").arg(failed);
    return line;
}

} // namespace RewrapWords

namespace {

qint64 sizeOnDisk(const QString& path)
{
    struct stat st {};
    // A file that can't be examined counts as 0 bytes instead of stopping the rewrite.
    if (::stat(PathText::native(path).constData(), &st) != 0)
        return 0;
    return qint64(st.st_size);
}

// The same file: the same path once links are resolved, or the same inode
// on the same device (a volume reached through another mount point).
bool sameFile(const QString& a, const QString& b)
{
    if (PathText::resolvingSymlinks(a) == PathText::resolvingSymlinks(b))
        return true;
    struct stat sa {}, sb {};
    // A path that doesn't exist yet, as on a drive still waiting for its copy, is simply not the
    // same file.
    if (::stat(PathText::native(a).constData(), &sa) != 0 || ::stat(PathText::native(b).constData(), &sb) != 0)
        return false;
    // Inode numbers are unique only within one device, so both must match.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

RewrittenJob rewriteJob(const RewrapPassPlan& plan, const RewrapPassBook& book)
{
    const CopyJob& go = plan.job;
    std::vector<SourceCensus::Excluded> excluded;
    if (go.census)
        excluded = go.census->excluded;
    // A movie the job carries stands for its take's first part; its other
    // parts are told below, with the movie.
    QSet<QString> carried;
    // Held by file name, to compare with the notes' mov. A note whose movie is carried is skipped
    // below, because addMovie lists that take's other parts itself and they would otherwise appear
    // twice.
    for (const KeptMovie& kept : plan.keptMovies)
        carried.insert(PathText::lastComponent(kept.movie));
    for (const BypassedPart& note : plan.bypassedNotes)
        if (!carried.contains(note.mov))
            excluded.push_back({note.rel, RewrapWords::alreadyDeliveredAs(note.mov), note.size, QString()});

    // Begins with the bypassed parts, so they leave the job even when no movie is carried for
    // them.
    std::set<QUuid> replaced = plan.bypassedParts;
    std::vector<PlannedFile> movies;
    std::map<QUuid, RewrapLineage> lineages;
    std::map<QUuid, std::set<QUuid>> inPlace;
    std::map<QUuid, std::map<QUuid, LandedBefore>> landed;

    // A take's movie in place of its parts, with its lineage. `kept`: the
    // movie an earlier attempt delivered, whose other parts went into it
    // then (and, when that was the stopped run this one takes up, whose
    // copies it left are this run's); else this run's own. `landedOn`: the
    // drives this run's rewrap put the movie on.
    const auto addMovie = [&](const LogicalClip& take, const QString& movie, const QString& hash, const QString& check,
                              const KeptMovie* kept, const std::set<QUuid>& landedOn) {
        const bool earlier = kept != nullptr;
        if (take.parts.isEmpty())
            return;
        // The first part gives the movie its identifier and its folders. Without a plan for it no
        // movie is added, and this call marks none of the take's parts as replaced.
        const std::optional<PlannedFile> planned = plan.plannedFor(take.parts.first());
        if (!planned)
            return;
        const QString name = PathText::lastComponent(movie);

        PlannedFile file;
        file.id = planned->id;
        file.original = planned->original;
        file.savedAs = name;
        file.sizeBytes = sizeOnDisk(movie);
        file.sourceURL = movie;
        file.role = FileRole::video;
        for (const EngineDestination& d : go.destinations) {
            // A drive that was to receive no copy of the first part receives no movie either.
            const auto out = planned->outputs.find(d.id);
            if (out == planned->outputs.end())
                continue;
            // The movie takes the first part's folder under its own name: a part planned at
            // DAY1/A001.MXF with the movie A001.mov gives DAY1/A001.mov.
            const QString final = PathText::appending(PathText::deletingLastComponent(out->second), name);
            file.outputs[d.id] = final;
            const bool here = sameFile(final, movie);
            if (here)
                inPlace[file.id].insert(d.id);
            // This run's rewrap made the movie right there, or put it there.
            if ((here && !earlier) || landedOn.contains(d.id))
                landed[file.id][d.id] = LandedBefore::byThisRunsRewrap;
            else if (earlier && kept->byStoppedRun)
                landed[file.id][d.id] = LandedBefore::byStoppedRun;
        }

        RewrapLineage lineage = takeLineage(
            take, [&plan](const QString& part) { return plan.plannedFor(part); }, plan.stagedPartIDs,
            plan.stagedHashes, hash, check);
        for (const QString& part : take.parts) {
            const std::optional<PlannedFile> p = plan.plannedFor(part);
            if (!p)
                continue;
            replaced.insert(p->id);
            // With parts P1, P2 and P3, all three are replaced but only P2 and P3 are excluded:
            // P1's identifier lives on in the movie.
            if (p->id != planned->id)
                excluded.push_back({p->original,
                                    earlier ? RewrapWords::alreadyDeliveredAs(name) : RewrapWords::reassembledInto(name),
                                    p->sizeBytes, QString()});
        }

        lineages[file.id] = std::move(lineage);
        movies.push_back(std::move(file));
    };
    for (const auto& [idx, movie] : book.outputs) {
        if (idx < 0 || size_t(idx) >= plan.takes.size())
            continue;
        // A hash or check missing from the book becomes an empty string, and a missing landing an
        // empty set; the movie is still added.
        const auto hash = book.outputHashes.find(idx);
        const auto check = book.checks.find(idx);
        const auto landedOn = book.landedOn.find(idx);
        addMovie(plan.takes[size_t(idx)], movie, hash == book.outputHashes.end() ? QString() : hash->second,
                 check == book.checks.end() ? QString() : check->second, nullptr,
                 landedOn == book.landedOn.end() ? std::set<QUuid>{} : landedOn->second);
    }
    // The movies an earlier attempt delivered, carried from a drive's copy.
    for (const KeptMovie& kept : plan.keptMovies)
        addMovie(kept.take, kept.movie, kept.hash, QString(), &kept, kept.landedOn);

    // The movies are appended after the filter, since each bears the identifier of a replaced part
    // and would be dropped by it. Surviving files keep their order.
    std::vector<PlannedFile> files;
    for (const PlannedFile& f : go.files) {
        if (!replaced.contains(f.id))
            files.push_back(f);
    }
    files.insert(files.end(), movies.begin(), movies.end());

    RewrittenJob out;
    out.job = go.replacingFiles(std::move(files));
    out.job.rewraps = std::move(lineages);
    out.job.provenInPlace = std::move(inPlace);
    out.job.landedBefore = std::move(landed);
    SourceCensus census;
    if (go.census) {
        census.filesSeen = go.census->filesSeen;
        census.bytesSeen = go.census->bytesSeen;
        census.unreadable = go.census->unreadable;
    } else {
        // Without a census the count is rebuilt, and it needs the new file list in place and
        // `excluded` not yet moved away. Two plain files and a take of three parts give 3 files
        // and 2 exclusions, so 5 seen.
        census.filesSeen = qint64(out.job.files.size()) + qint64(excluded.size());
        census.bytesSeen = 0;
    }
    census.excluded = std::move(excluded);
    // A failed take has no entry in book.outputs, so addMovie never replaced its parts; here they
    // are only named and collected.
    for (int idx : book.failed) {
        if (idx < 0 || size_t(idx) >= plan.takes.size())
            continue;
        census.rewrapFailed.push_back(plan.takes[size_t(idx)].name);
        for (const QString& part : plan.takes[size_t(idx)].parts)
            if (const std::optional<PlannedFile> planned = plan.plannedFor(part))
                out.refusedParts.insert(planned->id);
    }
    out.job.census = std::move(census);
    // The total counts the plan's takes, started or not. After a stop, 5 takes with 2 checked and
    // 1 failed read 2/5 with 1 original. Kept movies are not counted.
    out.journalLine = RewrapWords::summaryLine(qint64(book.outputs.size()), qint64(plan.takes.size()),
                                               qint64(book.failed.size()));
    return out;
}

} // namespace tolvane::app
