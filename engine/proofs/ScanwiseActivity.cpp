/*
 * Keeps the books of running clip-check reads: tasks with their cancel functions, live reads, and
 * the one read on show with its progress and expected finish. A read on show moves through
 * startRead, ticks and endRead, which hands the show to another live read or clears it. Waits are
 * cut out of the working time, so the estimate rests on active seconds alone. Shown fields change
 * through set, which reports real changes, or by assignment followed by changed.
 */
#include "proofs/ScanwiseActivity.h"

namespace tolvane {

ScanwiseActivity& ScanwiseActivity::shared()
{
    static ScanwiseActivity instance;
    return instance;
}

ScanwiseActivity::ScanwiseActivity(Clock clock) : clock_(std::move(clock)) {}

QDateTime ScanwiseActivity::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

void ScanwiseActivity::changed()
{
    if (onChange)
        onChange();
}

void ScanwiseActivity::addTask(const QUuid& id, std::function<void()> cancel, bool deep)
{
    // Adding an id again replaces its cancel function and deep mark, so the count stays the same.
    tasks_[id] = std::move(cancel);
    if (deep)
        deepTasks_.insert(id);
    else
        deepTasks_.erase(id);
    set(count_, qint64(tasks_.size()));
}

// The newest read takes over the show; an earlier one stays in liveReads_ and can return when this
// one ends.
void ScanwiseActivity::startRead(const QUuid& id, const LiveRead& read, qint64 clips)
{
    set(isDeep_, read.deep);
    liveReads_[id] = read;
    passID_ = id;
    set(cardName_, read.card);
    readVolume_ = read.volume;
    readDrive_ = read.drive;
    readName_ = read.name;
    progress_ = Progress{0, clips};
    changed();
    set(finishAt_, std::optional<QDateTime>());
    active_ = 0;
    lastTick_ = now();
    decisionLogged = false;
    set(waiting_, false);
    // Called last, so the hook finds the new read's fields already in place.
    if (updateSideReader)
        updateSideReader();
}

bool ScanwiseActivity::anyDeep() const
{
    for (const QUuid& id : deepTasks_)
        if (tasks_.count(id))
            return true;
    for (const auto& [id, read] : liveReads_)
        if (read.deep)
            return true;
    return false;
}

void ScanwiseActivity::endRead(const QUuid& id)
{
    tasks_.erase(id);
    deepTasks_.erase(id);
    set(count_, qint64(tasks_.size()));
    liveReads_.erase(id);
    if (passID_ && *passID_ == id) {
        if (liveReads_.empty()) {
            clearShownRead();
        } else {
            // The map is ordered by id, so the successor is the lowest id, not the oldest read.
            const auto& [nextID, next] = *liveReads_.begin();
            passID_ = nextID;
            readVolume_ = next.volume;
            readDrive_ = next.drive;
            readName_ = next.name;
            set(cardName_, next.card);
            set(isDeep_, next.deep);
            progress_.reset();
            changed();
            set(finishAt_, std::optional<QDateTime>());
            set(waiting_, false);
            lastTick_ = now();
            waitStart_.reset();
            active_ = 0;
            decisionLogged = false;
            if (updateSideReader)
                updateSideReader();
        }
    }
    if (tasks_.empty() && onAllDone) {
        // Moved out and cleared before the call, so a callback that ends another task or sets a
        // new onAllDone doesn't run twice or wipe its successor.
        auto done = std::move(onAllDone);
        onAllDone = nullptr;
        done();
    }
}

void ScanwiseActivity::clearShownRead()
{
    passID_.reset();
    readVolume_.reset();
    readDrive_.reset();
    progress_.reset();
    changed();
    set(finishAt_, std::optional<QDateTime>());
    lastTick_.reset();
    waitStart_.reset();
    readName_.clear();
    set(cardName_, QString());
    set(waiting_, false);
    set(isDeep_, true);
}

void ScanwiseActivity::cancelAll()
{
    // Copies first: a cancel may end its read at once and change the table.
    std::vector<std::function<void()>> cancels;
    for (const auto& [id, cancel] : tasks_)
        cancels.push_back(cancel);
    for (const auto& cancel : cancels) {
        if (cancel)
            cancel();
    }
}

void ScanwiseActivity::updateWaiting(bool waiting)
{
    // A repeated true would restart waitStart_ and lose the wait so far.
    if (waiting == waiting_)
        return;
    const QDateTime t = now();
    if (waiting) {
        if (lastTick_) {
            active_ += double(lastTick_->msecsTo(t)) / 1000.0;
            lastTick_.reset();
        }
        waitStart_ = t;
    } else {
        lastTick_ = t;
        // The finish moves by the length of the wait: 14:00 becomes 14:05 after five minutes.
        if (finishAt_ && waitStart_)
            set(finishAt_, std::optional<QDateTime>(finishAt_->addMSecs(waitStart_->msecsTo(t))));
        waitStart_.reset();
    }
    set(waiting_, waiting);
}

void ScanwiseActivity::tick(const QUuid& id, qint64 done, qint64 total)
{
    if (!passID_ || *passID_ != id)
        return;
    const QDateTime t = now();
    if (lastTick_)
        active_ += double(lastTick_->msecsTo(t)) / 1000.0;
    // With no last tick, time spent waiting is never added to active_.
    if (waiting_)
        lastTick_.reset();
    else
        lastTick_ = t;
    if (done < total)
        progress_ = Progress{done, total};
    else
        progress_.reset();
    changed();
    std::optional<QDateTime> finish;
    // With 30 active seconds for 3 of 12 clips, the remaining 9 need 30 / 3 * 9 = 90 seconds.
    if (done >= 1 && total > done && active_ > 0)
        finish = t.addMSecs(qint64(active_ / double(done) * double(total - done) * 1000.0));
    set(finishAt_, finish);
}

} // namespace tolvane
