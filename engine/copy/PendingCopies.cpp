/*
 * Keeps the copies in one list in the order they were added, while a queue per destination holds
 * iterators into that list. Copies leave from the back of a queue when they belong to the file
 * just written, from the front once enough further bytes have landed, or straight from the list in
 * take. A std::list is needed because its iterators survive the adding and erasing of other
 * elements. An entry must leave its queue before or together with its list element, or the queue
 * would hold a dangling iterator.
 */
#include "copy/PendingCopies.h"

#include <algorithm>

namespace tolvane {

void PendingCopies::add(PendingCopy pending)
{
    pending.order = nextOrder_++;
    // Read before the move below, which leaves pending without dependable contents.
    const QUuid dest = pending.dest.id;
    pending_.push_back(std::move(pending));
    byDestination_[dest].push_back(std::prev(pending_.end()));
}

std::vector<PendingCopy> PendingCopies::takeNewestOf(const QUuid& fileID)
{
    std::vector<std::list<PendingCopy>::iterator> mine;
    for (auto& [dest, fifo] : byDestination_) {
        // A file's own copies are the newest of each destination: hand-off
        // happens only after the file is done.
        while (!fifo.empty() && fifo.back()->fileID == fileID) {
            mine.push_back(fifo.back());
            fifo.pop_back();
        }
    }
    // The copies were gathered drive by drive and newest first, so sorting by order brings back
    // the sequence in which they were written.
    std::sort(mine.begin(), mine.end(), [](auto a, auto b) { return a->order < b->order; });
    std::vector<PendingCopy> taken;
    taken.reserve(mine.size());
    for (auto it : mine) {
        taken.push_back(std::move(*it));
        pending_.erase(it);
    }
    return taken;
}

// The copies stay in place and visit may change them, but it must not add or take copies here, as
// that would upset the queues being walked.
void PendingCopies::forEachNewestOf(const QUuid& fileID, const std::function<void(PendingCopy&)>& visit)
{
    for (auto& [dest, fifo] : byDestination_) {
        for (auto it = fifo.rbegin(); it != fifo.rend() && (*it)->fileID == fileID; ++it)
            visit(**it);
    }
}

void PendingCopies::handOffLanded(const std::map<QUuid, qint64>& bytesLanded, qint64 handoffBytes,
                                  const std::function<bool(const QUuid&)>& served,
                                  const std::function<void(PendingCopy)>& hand)
{
    std::vector<std::list<PendingCopy>::iterator> ready;
    for (auto& [dest, fifo] : byDestination_) {
        auto landed = bytesLanded.find(dest);
        const qint64 landedNow = landed == bytesLanded.end() ? 0 : landed->second;
        if (!served(dest))
            continue;
        // Copies of one destination landed in order: the ones ready are a prefix.
        while (!fifo.empty() && landedNow - fifo.front()->landedAtBytes >= handoffBytes) {
            // One read back behind the copy already is not read again.
            if (!fifo.front()->readBehind)
                ready.push_back(fifo.front());
            // This shortens the queue alone: a copy read behind the copy pass stays in the list,
            // and take still returns it.
            fifo.pop_front();
        }
    }
    std::sort(ready.begin(), ready.end(), [](auto a, auto b) { return a->order < b->order; });
    for (auto it : ready) {
        // Each copy is moved out and its element erased before hand gets it, so hand receives a
        // copy that this class no longer tracks.
        PendingCopy pending = std::move(*it);
        pending_.erase(it);
        hand(std::move(pending));
    }
}

VerifyList PendingCopies::take(const std::optional<QUuid>& only)
{
    VerifyList list;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (only && it->dest.id != *only) {
            ++it;
            continue;
        }
        list.emplace_back(std::move(*it), false);
        it = pending_.erase(it);
    }
    // The queues may still point at elements just erased, so they are rebuilt from what is left.
    // The list is in written order, which makes each new queue run oldest first again.
    byDestination_.clear();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        byDestination_[it->dest.id].push_back(it);
    return list;
}

} // namespace tolvane
