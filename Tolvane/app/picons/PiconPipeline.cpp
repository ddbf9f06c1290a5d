/*
 * Keeps a queue of paths and walks the files down the ladder one rung at a time. pump() fills free
 * places in the pool; runRung() and startStills() hand the blocking work to the background, and
 * the answer is posted back to rungDone() or stillsDone(). From there a picture is stored, the
 * next rung starts, or the file is queued again or given up, and a freed place leads back to
 * pump(). The background jobs never touch the tables, which therefore have no lock; current()
 * tells late answers from live ones.
 */
#include "app/picons/PiconPipeline.h"

#include "app/picons/PiconKey.h"
#include "foundation/FileClassifier.h"

#include <QFileInfo>

#include <algorithm>

namespace tolvane::app {

// Shared by the pipeline and the job in flight, so it outlives its removal from tasks_. The job
// reads only path and stop; cancelled is a plain bool and belongs to the deck's thread, while stop
// is atomic because the background polls it.
struct PiconPipeline::Task {
    QString path;
    QString key;
    qint64 generation = 0;
    FileRole role = FileRole::other;
    bool cancelled = false;
    // Set when the pipeline gives the file up: the rung's child is killed.
    Stop stop = std::make_shared<std::atomic<bool>>(false);
};

namespace {

QString rungName(PiconLadder::Rung rung)
{
    using R = PiconLadder::Rung;
    switch (rung) {
    case R::imagePreview: return PiconRungs::imagePreviewRung;
    case R::thumbnailCache: return PiconRungs::thumbnailCacheRung;
    case R::platformFrame: return PiconRungs::platformFrameRung;
    case R::ffmpegFrame: return PiconRungs::ffmpegRung;
    case R::stillTool: return PiconRungs::stillToolRung;
    case R::redPreview: return PiconRungs::redRung;
    case R::twin: return PiconRungs::twinRung;
    }
    return {};
}

// The rungs whose child a yield kills at once.
bool registersChild(PiconLadder::Rung rung)
{
    return rung == PiconLadder::Rung::ffmpegFrame || rung == PiconLadder::Rung::stillTool;
}

QString nameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

PiconPipeline::PiconPipeline(std::shared_ptr<PiconLadder> ladder, MainQueue& main, Background& background,
                             Journal& journal)
    : ladder_(std::move(ladder)), main_(main), background_(background), journal_(journal),
      alive_(std::make_shared<PiconPipeline*>(this))
{
}

PiconPipeline::~PiconPipeline()
{
    // Every child still running is killed; its answer finds no pipeline.
    cancelAll();
}

void PiconPipeline::setState(const QString& key, State state)
{
    const auto found = states_.constFind(key);
    if (found != states_.constEnd() && *found == state)
        return;
    states_.insert(key, std::move(state));
    revision.set(revision.get() + 1);
}

void PiconPipeline::enqueue(const QStringList& paths)
{
    cancelAll();
    ++generation_;
    yielded_ = false;
    states_.clear();
    backfilling_.clear();
    queue_ = paths.size() > eagerCap ? paths.mid(0, eagerCap) : paths;
    // queue_, tasks_, processes_ and previewDeclined_ hold paths as given, while states_,
    // hoverOrder_ and backfilling_ hold keys, so convert with PiconKey::of() when going from one
    // to the other.
    for (const QString& path : std::as_const(queue_))
        states_.insert(PiconKey::of(path), State{});
    revision.set(revision.get() + 1);
    pump();
}

void PiconPipeline::pump()
{
    // With one clip and then ten stills queued and the pool empty, the clip takes the first place,
    // eight stills the second and the last two the third.
    while (active_ < poolWidth && !queue_.isEmpty() && !yielded_) {
        if (!asksPreview(queue_.first())) {
            startTask(queue_.takeFirst());
            continue;
        }
        // The stills at the head of the queue, in its order, share one
        // picture child: starting it costs more than decoding a small still.
        QStringList stills{queue_.takeFirst()};
        // A path met twice ends the batch, since tasks_ has room for one task per path.
        while (stills.size() < stillsPerLadder && !queue_.isEmpty() && asksPreview(queue_.first())
               && !stills.contains(queue_.first()))
            stills << queue_.takeFirst();
        startStills(stills);
    }
}

void PiconPipeline::yieldToRun()
{
    yielded_ = true;
    // Only ffmpegFrame and stillTool children are registered here; a file on another rung runs on,
    // and the yield is noticed when its answer arrives. The tasks stay current and keep their
    // places in the pool until then.
    for (const auto& [path, stop] : processes_) {
        stop->store(true);
        setState(PiconKey::of(path), State{});
        queue_.prepend(path);
    }
    processes_.clear();
}

void PiconPipeline::reopen()
{
    if (!yielded_)
        return;
    yielded_ = false;
    pump();
}

void PiconPipeline::hover(const std::optional<QString>& path)
{
    if (!path || yielded_)
        return;
    const QString k = PiconKey::of(*path);
    const auto found = states_.constFind(k);
    // A pending or unavailable file falls through and is queued again, so hovering gives an
    // unavailable one another try.
    if (found != states_.constEnd()) {
        if (found->kind == Kind::ready)
            return;
        if (found->kind == Kind::working) {
            promote(path);
            return;
        }
    }
    // Room is made from hoverOrder_, oldest first, which takes in files that had no state when
    // hovered. With 600 eager and then 600 hovered files, the next hover drops the oldest hovered
    // one that is not working. If none qualifies, the table grows past the threshold.
    if (states_.size() >= evictionThreshold) {
        for (qsizetype i = 0; i < hoverOrder_.size(); ++i) {
            const QString& old = hoverOrder_[i];
            const auto st = states_.constFind(old);
            if (st != states_.constEnd() && st->kind == Kind::working)
                continue;
            if (old == k)
                continue;
            states_.remove(old);
            hoverOrder_.removeAt(i);
            break;
        }
    }
    if (!states_.contains(k))
        hoverOrder_.append(k);
    setState(k, State{});
    queue_.removeOne(*path);
    queue_.prepend(*path);
    pump();
}

void PiconPipeline::promote(const std::optional<QString>& path)
{
    if (!path)
        return;
    const qsizetype at = queue_.indexOf(*path);
    if (at <= 0)
        return;
    queue_.move(at, 0);
}

void PiconPipeline::reset()
{
    // yielded_ stays as it is, so a reset during a copy run does not open the pipeline; enqueue()
    // does.
    cancelAll();
    ++generation_;
    states_.clear();
    queue_.clear();
    backfilling_.clear();
    hoverOrder_.clear();
    backfilled_ = 0;
    backfillInFlight_ = 0;
    revision.set(revision.get() + 1);
}

void PiconPipeline::cancelAll()
{
    for (const auto& [path, task] : tasks_) {
        task->cancelled = true;
        task->stop->store(true);
    }
    tasks_.clear();
    for (const auto& [path, stop] : processes_)
        stop->store(true);
    processes_.clear();
    queue_.clear();
    previewDeclined_.clear();
    // The places of the dropped ladders are freed here at once, so their late answers must not
    // count down again; current() sees to that in finish() and stillsDone().
    active_ = 0;
}

std::optional<QImage> PiconPipeline::image(const std::optional<QString>& path) const
{
    if (!path)
        return std::nullopt;
    const auto found = states_.constFind(PiconKey::of(*path));
    if (found == states_.constEnd() || found->kind != Kind::ready)
        return std::nullopt;
    return found->image;
}

bool PiconPipeline::isUnavailable(const std::optional<QString>& path) const
{
    if (!path)
        return false;
    const auto found = states_.constFind(PiconKey::of(*path));
    return found != states_.constEnd() && found->kind == Kind::unavailable;
}

std::optional<PiconPipeline::State> PiconPipeline::state(const QString& path) const
{
    const auto found = states_.constFind(PiconKey::of(path));
    if (found == states_.constEnd())
        return std::nullopt;
    return *found;
}

bool PiconPipeline::claimBackfill(const std::optional<QString>& path)
{
    // Past the cap, or with every slot busy, no key is worth reading: it
    // resolves the path on the drive.
    if (!path || backfilled_ >= backfillCap || backfillInFlight_ >= backfillWidth)
        return false;
    const QString k = PiconKey::of(*path);
    const auto found = states_.constFind(k);
    if (found != states_.constEnd() && found->kind == Kind::ready)
        return false;
    if (backfilling_.count(k))
        return false;
    // The key stays claimed after backfillDone(), until enqueue() or reset(), so a file gets one
    // try. backfilled_ counts claims, whether or not a picture came; a true answer also takes one
    // of the two slots, which backfillDone() frees.
    backfilling_.insert(k);
    ++backfilled_;
    ++backfillInFlight_;
    return true;
}

void PiconPipeline::backfillDone()
{
    // Held at 0 because a copy claimed before a reset may finish after it; at -1 the two slots
    // would let three in.
    backfillInFlight_ = std::max(0, backfillInFlight_ - 1);
}

void PiconPipeline::adoptLanded(const QString& path, const QImage& image)
{
    const QString k = PiconKey::of(path);
    const auto found = states_.constFind(k);
    if (found != states_.constEnd() && found->kind == Kind::ready)
        return;
    setState(k, State{Kind::ready, image, PiconRungs::landedRung, {}});
}

bool PiconPipeline::current(const std::shared_ptr<Task>& task) const
{
    // cancelled marks tasks that were in tasks_ at the time; the generation also rules out one
    // whose entry a later task for the same path had replaced.
    return task->generation == generation_ && !task->cancelled;
}

std::shared_ptr<PiconPipeline::Task> PiconPipeline::open(const QString& path)
{
    auto task = std::make_shared<Task>();
    task->path = path;
    task->key = PiconKey::of(path);
    task->generation = generation_;
    task->role = FileClassifier::classify(path);
    // Replaces an earlier task for the same path, which is why entries are compared with the task
    // before they are erased.
    tasks_[path] = task;
    setState(task->key, State{Kind::working, {}, {}, {}});
    return task;
}

bool PiconPipeline::asksPreview(const QString& path) const
{
    return FileClassifier::classify(path) == FileRole::image && !previewDeclined_.count(path);
}

void PiconPipeline::startTask(const QString& path)
{
    const bool declined = previewDeclined_.erase(path) > 0;
    auto task = open(path);
    ++active_;
    runRung(task, task->role == FileRole::image && !declined ? Rung::imagePreview : Rung::thumbnailCache);
}

void PiconPipeline::startStills(const QStringList& paths)
{
    std::vector<std::shared_ptr<Task>> tasks;
    std::vector<Stop> stops;
    for (const QString& path : paths) {
        tasks.push_back(open(path));
        stops.push_back(tasks.back()->stop);
    }
    ++active_; // one ladder, one place in the pool
    // The job keeps the ladder alive itself and holds only a weak handle on the pipeline; the
    // posted answer is dropped when that handle no longer locks.
    std::weak_ptr<PiconPipeline*> weak = alive_;
    std::shared_ptr<PiconLadder> ladder = ladder_;
    MainQueue* main = &main_;
    background_.start([weak, ladder, main, paths, tasks = std::move(tasks), stops = std::move(stops)] {
        // The child is given up only when every still in it was.
        const auto stopped = [stops] {
            return std::all_of(stops.begin(), stops.end(), [](const Stop& stop) { return stop->load(); });
        };
        std::vector<PiconLadder::Answer> answers = ladder->previews(paths, stopped);
        // One answer per task, since stillsDone() reads both by the same index; a missing one
        // counts as declined.
        answers.resize(tasks.size());
        if (weak.expired())
            return; // the pipeline and the deck's queue are gone
        main->post([weak, tasks, answers = std::move(answers)]() mutable {
            if (const auto self = weak.lock())
                (*self)->stillsDone(tasks, std::move(answers));
        });
    });
}

void PiconPipeline::stillsDone(const std::vector<std::shared_ptr<Task>>& tasks, std::vector<PiconLadder::Answer> answers)
{
    bool live = false;
    QStringList again;
    for (size_t i = 0; i < tasks.size(); ++i) {
        const std::shared_ptr<Task>& task = tasks[i];
        if (!current(task))
            continue; // overtaken by a new card or a reset: nothing left behind
        live = true;
        const auto found = tasks_.find(task->path);
        if (found != tasks_.end() && found->second == task)
            tasks_.erase(found);
        if (answers[i].image && !answers[i].image->isNull()) {
            setState(task->key, State{Kind::ready, std::move(*answers[i].image), PiconRungs::imagePreviewRung, {}});
            continue;
        }
        // A declined still goes on down its own ladder, first in line; one
        // that met a yield waits there for the run to end and starts over.
        if (!yielded_)
            previewDeclined_.insert(task->path);
        setState(task->key, State{});
        again << task->path;
    }
    if (!live)
        return;
    // Of eight stills with two declined, the two go back to the front in their order and the batch
    // frees its single place. Their marks make asksPreview() false, so pump() starts each alone
    // from the thumbnail cache instead of asking the same preview over and over.
    queue_ = again + queue_;
    --active_;
    pump();
}

void PiconPipeline::runRung(const std::shared_ptr<Task>& task, Rung rung)
{
    if (registersChild(rung)) {
        if (current(task))
            processes_[task->path] = task->stop;
        else
            task->stop->store(true);
    }
    std::weak_ptr<PiconPipeline*> weak = alive_;
    std::shared_ptr<PiconLadder> ladder = ladder_;
    MainQueue* main = &main_;
    background_.start([weak, ladder, main, task, rung] {
        const Stop stop = task->stop;
        PiconLadder::Answer answer = ladder->run(rung, task->path, [stop] { return stop->load(); });
        if (weak.expired())
            return; // the pipeline and the deck's queue are gone
        main->post([weak, task, rung, answer = std::move(answer)]() mutable {
            if (const auto self = weak.lock())
                (*self)->rungDone(task, rung, std::move(answer));
        });
    });
}

void PiconPipeline::rungDone(const std::shared_ptr<Task>& task, Rung rung, PiconLadder::Answer answer)
{
    if (registersChild(rung)) {
        const auto registered = processes_.find(task->path);
        // After a yield the same path may be registered again by a newer ladder, whose entry must
        // stay.
        if (registered != processes_.end() && registered->second == task->stop)
            processes_.erase(registered);
    }
    if (answer.image && !answer.image->isNull()) {
        if (rung == Rung::twin)
            journal_.line(QStringLiteral("PICON via twin proxy · ") + nameOf(task->path) + QStringLiteral(" ← ")
                          + nameOf(answer.source));
        store(task, std::move(*answer.image), rungName(rung));
        return;
    }
    next(task, rung);
}

void PiconPipeline::next(const std::shared_ptr<Task>& task, Rung after)
{
    // A movie declined everywhere goes through thumbnailCache, platformFrame, ffmpegFrame,
    // stillTool and twin, with redPreview before twin when its suffix is r3d in upper or lower
    // case; a file of another role ends after stillTool or redPreview.
    switch (after) {
    case Rung::imagePreview:
        if (!gate(task))
            runRung(task, Rung::thumbnailCache);
        return;
    case Rung::thumbnailCache:
        if (!gate(task))
            runRung(task, Rung::platformFrame);
        return;
    case Rung::platformFrame:
        if (!gate(task))
            runRung(task, Rung::ffmpegFrame);
        return;
    case Rung::ffmpegFrame:
        if (!gate(task))
            runRung(task, Rung::stillTool);
        return;
    case Rung::stillTool:
        if (QFileInfo(task->path).suffix().toLower() == u"r3d") {
            runRung(task, Rung::redPreview);
            return;
        }
        [[fallthrough]];
    case Rung::redPreview:
        // No requeue after the still tool or the RED preview: a file given up
        // here is unavailable, and its queued entry (a yield put it back) runs
        // the ladder again later.
        if (yielded_ || !current(task) || task->role != FileRole::video) {
            giveUp(task);
            return;
        }
        runRung(task, Rung::twin);
        return;
    case Rung::twin:
        giveUp(task);
        return;
    }
}

bool PiconPipeline::gate(const std::shared_ptr<Task>& task)
{
    // True means the ladder ended here and the caller must start no further rung.
    if (!yielded_ && current(task))
        return false;
    // A ladder overtaken by a new card or a reset leaves nothing behind; one
    // that met a yield waits at the head of the queue for the run to end.
    if (current(task)) {
        // Still current, so a yield is what stopped it. It is queued before finish() frees the
        // place, and starts from its first rung when it runs again.
        setState(task->key, State{});
        queue_.prepend(task->path);
    }
    finish(task);
    return true;
}

void PiconPipeline::giveUp(const std::shared_ptr<Task>& task)
{
    if (current(task)) {
        setState(task->key, State{Kind::unavailable, {}, {}, unavailableReason});
        journal_.line(QStringLiteral("PICON unavailable · ") + nameOf(task->path)
                      + QStringLiteral(" · all rungs declined"));
    }
    finish(task);
}

void PiconPipeline::store(const std::shared_ptr<Task>& task, QImage image, const QString& rung)
{
    // A picture that arrives during a yield is still kept, as the yield leaves the task current.
    if (current(task))
        setState(task->key, State{Kind::ready, std::move(image), rung, {}});
    finish(task);
}

void PiconPipeline::finish(const std::shared_ptr<Task>& task)
{
    // After a reset with three ladders running active_ is 0; counting their late answers down to
    // -3 would let six start at once.
    if (!current(task))
        return;
    const auto found = tasks_.find(task->path);
    if (found != tasks_.end() && found->second == task)
        tasks_.erase(found);
    --active_;
    pump();
}

} // namespace tolvane::app
