#include "app/rewrap/MovieLanding.h"

#include "app/base/Ports.h"

#include "foundation/PathText.h"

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

} // namespace RewrapWords

std::optional<bool> MovieLanding::land(const RewrapPassPlan& plan, const TakeVerdict& verdict) const
{
    if (!verdict.output || verdict.idx < 0 || size_t(verdict.idx) >= plan.takes.size())
        return std::nullopt;
    const LogicalClip& take = plan.takes[size_t(verdict.idx)];
    if (take.parts.isEmpty())
        return std::nullopt;
    const QString movie = *verdict.output;

    std::vector<EngineDestination> targets;
    for (const EngineDestination& d : plan.job.destinations) {
        if (!take.isSpanned() && d.id == plan.copyOneID)
            continue;
        targets.push_back(d);
    }
    const std::optional<PlannedFile> planned = plan.plannedFor(take.parts.first());
    if (!planned || targets.empty() || (stopped && stopped()))
        return std::nullopt;

    const QString name = PathText::lastComponent(movie);
    struct stat st {};
    const qint64 size = ::stat(PathText::native(movie).constData(), &st) == 0 ? qint64(st.st_size) : 0;
    PlannedFile file;
    file.id = QUuid::createUuid();
    file.original = planned->original;
    file.savedAs = name;
    file.sizeBytes = size;
    file.sourceURL = movie;
    file.role = FileRole::video;
    for (const EngineDestination& d : targets) {
        if (const auto out = planned->outputs.find(d.id); out != planned->outputs.end())
            file.outputs[d.id] = PathText::appending(PathText::deletingLastComponent(out->second), name);
    }
    CopyJob job({file}, targets, false);
    // The movie's recorded hash: a landing never delivers other bytes than
    // the rewrap checked.
    if (!verdict.outputHash.isEmpty())
        job.rewraps[file.id] = RewrapLineage{{}, {}, verdict.outputHash, {}, verdict.check};

    std::optional<JobResult> finished;
    if (std::shared_ptr<CopyEngine> engine = makeEngine ? makeEngine() : nullptr) {
        EventStream<CopyEvent> events = engine->run(std::move(job));
        while (std::optional<CopyEvent> event = events.next()) {
            if (const auto* done = std::get_if<CopyEvents::Finished>(&*event))
                finished = done->result;
        }
    }
    const bool clean = finished && !finished->files.empty()
        && std::all_of(finished->files.begin(), finished->files.end(),
                       [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
    journal.line(RewrapWords::landedLine(name, qint64(targets.size()), clean));
    return clean;
}

} // namespace tolvane::app
