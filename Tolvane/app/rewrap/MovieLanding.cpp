/*
 * Copies a checked movie to the job's drives through a copy engine, and tells whether a drive
 * holds something else under the movie's name. land picks the target drives and final paths; copy
 * builds a one-file job, runs it to its end and turns the per-drive results into a Landing. The
 * two held checks only look at the drives and return a cause in words, leaving it to the caller to
 * act. In land and in both checks a final path is the folder planned for the take's first part
 * plus the movie's file name.
 */
#include "app/rewrap/MovieLanding.h"

#include "app/base/Ports.h"

#include "foundation/PathText.h"
#include "rewrap/SpotCheck.h"

#include <algorithm>

#include <sys/stat.h>

namespace tolvane::app {

namespace RewrapWords {

QString landedLine(const QString& movieName, qint64 drives, bool clean)
{
    QString line = QStringLiteral("REWRAP LANDED · %1 · %2 more drive(s)").arg(movieName).arg(drives);
    if (!clean)
        line += QStringLiteral(" · ⚠ not clean — the final pass will say why");
    return line;
}

QString nameHeldCause(const QString& drive, const QString& movieName)
{
    return QStringLiteral("%1 already holds another %2").arg(drive, movieName);
}

} // namespace RewrapWords

namespace {

// lstat does not follow links, so a symbolic link at a path counts as something there even when
// its target is gone.
std::optional<struct stat> statOf(const QString& path)
{
    struct stat st {};
    if (::lstat(PathText::native(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

} // namespace

std::optional<Landing> MovieLanding::land(const RewrapPassPlan& plan, const TakeVerdict& verdict) const
{
    if (!verdict.output || verdict.idx < 0 || size_t(verdict.idx) >= plan.takes.size())
        return std::nullopt;
    const LogicalClip& take = plan.takes[size_t(verdict.idx)];
    if (take.parts.isEmpty())
        return std::nullopt;
    const QString movie = *verdict.output;

    std::vector<EngineDestination> targets;
    for (const EngineDestination& d : plan.job.destinations) {
        // Only a take that is not spanned skips COPY 1; a spanned one is landed there too.
        if (!take.isSpanned() && d.id == plan.copyOneID)
            continue;
        targets.push_back(d);
    }
    // stopped is asked once, before the copy begins, and copy does not ask again. An unset stopped
    // counts as not stopped.
    const std::optional<PlannedFile> planned = plan.plannedFor(take.parts.first());
    if (!planned || targets.empty() || (stopped && stopped()))
        return std::nullopt;

    const QString name = PathText::lastComponent(movie);
    std::map<QUuid, QString> finals;
    for (const EngineDestination& d : targets) {
        // A part planned to /d/day1/C1.mxf and a movie named m.mov give /d/day1/m.mov.
        if (const auto out = planned->outputs.find(d.id); out != planned->outputs.end())
            finals[d.id] = PathText::appending(PathText::deletingLastComponent(out->second), name);
    }
    return copy(movie, planned->original, targets, finals, verdict.outputHash, verdict.check);
}

Landing MovieLanding::copy(const QString& movie, const QString& original, const std::vector<EngineDestination>& targets,
                           const std::map<QUuid, QString>& finals, const QString& hash, const QString& check) const
{
    const QString name = PathText::lastComponent(movie);
    const std::optional<struct stat> st = statOf(movie);
    PlannedFile file;
    // A fresh id for this one-file job; it is also the key that ties the recorded hash to the file
    // in job.rewraps below.
    file.id = QUuid::createUuid();
    file.original = original;
    file.savedAs = name;
    file.sizeBytes = st ? qint64(st->st_size) : 0;
    file.sourceURL = movie;
    file.role = FileRole::video;
    file.outputs = finals;
    CopyJob job({file}, targets, false);
    // The movie's recorded hash: a landing never delivers other bytes than
    // the rewrap checked.
    if (!hash.isEmpty())
        job.rewraps[file.id] = RewrapLineage{{}, {}, hash, {}, check};

    std::optional<JobResult> finished;
    if (std::shared_ptr<CopyEngine> engine = makeEngine ? makeEngine() : nullptr) {
        EventStream<CopyEvent> events = engine->run(std::move(job));
        // Events are read until the stream ends, and the result is copied out because each event
        // is gone after its turn. Without an engine finished stays empty, and the landing is
        // journaled as not clean.
        while (std::optional<CopyEvent> event = events.next()) {
            if (const auto* done = std::get_if<CopyEvents::Finished>(&*event))
                finished = done->result;
        }
    }
    Landing landing;
    if (finished) {
        for (const EngineFileResult& r : finished->files)
            if (r.status == FileStatus::verified)
                landing.verifiedOn.insert(r.destinationID);
    }
    // all_of is true for an empty list, hence the separate test for files. With two drives and one
    // verified, verifiedOn holds that one and clean is false.
    landing.clean = finished && !finished->files.empty()
        && std::all_of(finished->files.begin(), finished->files.end(),
                       [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
    // The number is that of the drives aimed at, not of those verified.
    journal.line(RewrapWords::landedLine(name, qint64(targets.size()), landing.clean));
    return landing;
}

namespace {

// The movie's final path on each drive of the job that the take's first
// part is planned to, in the job's order.
std::vector<std::pair<const EngineDestination*, QString>> finalsOf(const RewrapPassPlan& plan,
                                                                    const PlannedFile& firstPart, const QString& name)
{
    // The pointers refer into plan.job.destinations, so the result must not outlive the plan.
    std::vector<std::pair<const EngineDestination*, QString>> finals;
    for (const EngineDestination& d : plan.job.destinations) {
        if (const auto out = firstPart.outputs.find(d.id); out != firstPart.outputs.end())
            finals.emplace_back(&d, PathText::appending(PathText::deletingLastComponent(out->second), name));
    }
    return finals;
}

} // namespace

std::optional<QString> heldUnderItsName(const RewrapPassPlan& plan, const TakeVerdict& verdict)
{
    if (!verdict.output || verdict.idx < 0 || size_t(verdict.idx) >= plan.takes.size())
        return std::nullopt;
    const LogicalClip& take = plan.takes[size_t(verdict.idx)];
    const std::optional<PlannedFile> planned = take.parts.isEmpty() ? std::nullopt : plan.plannedFor(take.parts.first());
    if (!planned)
        return std::nullopt;
    const QString movie = *verdict.output;
    const QString name = PathText::lastComponent(movie);
    const std::optional<struct stat> made = statOf(movie);
    // The checks run from cheap to costly: existence, then the inode, and the whole-file hash only
    // for what remains. The first drive in the job's order that holds something else is the one
    // named.
    for (const auto& [drive, final] : finalsOf(plan, *planned, name)) {
        const std::optional<struct stat> there = statOf(final);
        if (!there)
            continue;
        // The movie itself, published in COPY 1's folder.
        if (made && there->st_dev == made->st_dev && there->st_ino == made->st_ino)
            continue;
        // Only a regular file can match by content; a folder or link by that name, or any other
        // file when the verdict has no hash, counts as held.
        if (S_ISREG(there->st_mode) && !verdict.outputHash.isEmpty()
            && SpotCheck::hashText(final, {}) == std::optional(verdict.outputHash))
            continue;
        return RewrapWords::nameHeldCause(drive->name, name);
    }
    return std::nullopt;
}

std::optional<QString> heldBeforeItsRewrap(const RewrapPassPlan& plan, const PlannedFile& firstPart)
{
    const QString name = RewrapPaths::movieName(firstPart);
    const auto finals = finalsOf(plan, firstPart, name);
    const auto onCopyOne = std::find_if(finals.begin(), finals.end(),
                                        [&](const auto& f) { return f.first->id == plan.copyOneID; });
    // A name COPY 1 holds already is judged once the movie is made: the
    // same bytes are taken up, other bytes refused there.
    if (onCopyOne == finals.end() || statOf(onCopyOne->second))
        return std::nullopt;
    // No movie exists yet to compare with, so anything under the name counts here, whatever its
    // bytes.
    for (const auto& [drive, final] : finals) {
        if (drive->id != plan.copyOneID && statOf(final))
            return RewrapWords::nameHeldCause(drive->name, name);
    }
    return std::nullopt;
}

} // namespace tolvane::app
