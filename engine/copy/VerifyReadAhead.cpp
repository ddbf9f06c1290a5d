#include "copy/VerifyReadAhead.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "foundation/SerialQueue.h"

#include <thread>
#include <utility>

namespace tolvane {

// Everything the readers touch. Each reader holds it, so a reader that comes
// back from a drive after the verification is gone finds it intact.
struct VerifyReadAhead::Shared {
    Shared(FileSystem& f, std::shared_ptr<FileSystem> owner, HashKind kind, std::vector<std::optional<Item>> i,
           Limits l, std::function<bool()> stop, std::shared_ptr<DriveWatch> w, Publish p)
        : fs(f),
          fsOwner(std::move(owner)),
          deliveryKind(kind),
          items(std::make_move_iterator(i.begin()), std::make_move_iterator(i.end())),
          limits(l),
          shouldStop(std::move(stop)),
          watch(std::move(w)),
          publish(std::move(p)),
          results(items.size()),
          published(items.size()),
          state(items.size(), State::waiting),
          bytesRead(items.size(), 0)
    {
    }

    FileSystem& fs;
    const std::shared_ptr<FileSystem> fsOwner;
    const HashKind deliveryKind;
    // Deques: an entry added while readers work on earlier ones moves none
    // of them. Entries are only ever added, under `lock`.
    std::deque<std::optional<Item>> items;
    const Limits limits;
    const std::function<bool()> shouldStop;
    const std::shared_ptr<DriveWatch> watch;
    const Publish publish;

    std::mutex lock;
    std::condition_variable wake; // readers
    std::condition_variable done; // the verification, and stop()
    std::deque<std::optional<Publisher::ReadBack>> results;
    std::deque<std::optional<PublishOutcome>> published;
    std::deque<State> state;
    std::deque<qint64> bytesRead;
    std::deque<PublishStep> steps; // each added entry's own
    bool open = false; // more entries may come
    size_t next = 0;
    size_t taken = 0;
    // Readers waiting for the window to move on are woken once a quarter of
    // it is free, not once per entry taken: each wake-up is a call into the
    // kernel on the verification's own thread, as costly as a small copy's
    // rename.
    int windowWaiters = 0;
    size_t awaited = SIZE_MAX; // the entry the verification waits for
    int largeReading = 0;
    bool quit = false;
    bool stopWaiting = false; // stop() waits for the readers
    bool callerGone = false;  // the caller's callbacks are not called any more
    int inCallback = 0;      // readers inside a callback of the caller
    std::vector<size_t> onEntry; // per reader: the entry it is on (SIZE_MAX: none, or left)
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;

    bool isLarge(size_t index) const { return items[index] && items[index]->sizeBytes > limits.large; }
    // The watch lets go of the drive: nothing is waited for there.
    bool letGo(const QUuid& drive) const
    {
        return watch && !drive.isNull() && (watch->lagging(drive) || watch->leftBehind(drive));
    }
    // Calls one of the caller's callbacks while the caller is there.
    template <typename F>
    auto guarded(F&& f, decltype(f()) whenGone) -> decltype(f())
    {
        {
            std::lock_guard guard(lock);
            if (callerGone)
                return whenGone;
            ++inCallback;
        }
        auto r = f();
        bool wake;
        {
            std::lock_guard guard(lock);
            --inCallback;
            wake = stopWaiting;
        }
        if (wake)
            done.notify_all();
        return r;
    }
};

VerifyReadAhead::VerifyReadAhead(FileSystem& fs, HashKind deliveryKind, std::vector<std::optional<Item>> items,
                                 Limits limits, std::function<bool()> shouldStop,
                                 std::shared_ptr<DriveWatch> watch, Publish publish,
                                 std::shared_ptr<FileSystem> fsOwner)
    : count_(items.size())
{
    for (const auto& i : items)
        covered_.push_back(i.has_value());
    const Limits clean{std::max(1, limits.threads), std::max<size_t>(1, limits.window), limits.large,
                       std::max(1, limits.largeAtOnce), limits.passOverLagging};
    s_ = std::make_shared<Shared>(fs, std::move(fsOwner), deliveryKind, std::move(items), clean,
                                  std::move(shouldStop), std::move(watch), std::move(publish));
    const bool any = std::any_of(covered_.begin(), covered_.end(), [](bool c) { return c; });
    if (any)
        startReaders();
}

VerifyReadAhead::VerifyReadAhead(Open, FileSystem& fs, HashKind deliveryKind, Limits limits,
                                 std::function<bool()> shouldStop, std::shared_ptr<DriveWatch> watch,
                                 Publish publish, std::shared_ptr<FileSystem> fsOwner)
    : VerifyReadAhead(fs, deliveryKind, {}, limits, std::move(shouldStop), std::move(watch), std::move(publish),
                      std::move(fsOwner))
{
    s_->open = true;
    startReaders();
}

void VerifyReadAhead::startReaders()
{
    const int threads = s_->limits.threads;
    s_->onEntry.assign(size_t(threads), SIZE_MAX);
    for (int i = 0; i < threads; ++i) {
        s_->buffers.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
        AlignedBuffer* buffer = s_->buffers.back().get();
        // Never joined: stop() waits for a reader only while its drive answers.
        std::thread([s = s_, i, buffer] {
            setCurrentThreadName(QStringLiteral("readback.") + QString::number(i));
            loop(s, buffer, size_t(i));
        }).detach();
    }
}

size_t VerifyReadAhead::add(Item item, PublishStep step)
{
    Shared& s = *s_;
    size_t index;
    {
        std::lock_guard guard(s.lock);
        index = s.items.size();
        s.items.push_back(std::move(item));
        s.results.emplace_back();
        s.published.emplace_back();
        s.state.push_back(State::waiting);
        s.bytesRead.push_back(0);
        s.steps.push_back(std::move(step));
    }
    covered_.push_back(true);
    count_ = covered_.size();
    // Readers waiting for an entry wait for the window too: one is enough.
    s.wake.notify_one();
    return index;
}

void VerifyReadAhead::close()
{
    {
        std::lock_guard guard(s_->lock);
        s_->open = false;
    }
    s_->wake.notify_all();
}

VerifyReadAhead::~VerifyReadAhead()
{
    stop();
}

void VerifyReadAhead::stop()
{
    Shared& s = *s_;
    std::unique_lock guard(s.lock);
    if (s.callerGone)
        return;
    s.quit = true;
    s.stopWaiting = true;
    s.wake.notify_all();
    // The entries readers are on, finished (and published) unless their
    // drive no longer answers.
    const auto settled = [&] {
        for (size_t entry : s.onEntry) {
            if (entry != SIZE_MAX && !s.letGo(s.items[entry]->drive))
                return false;
        }
        return true;
    };
    while (!s.done.wait_for(guard, DriveWatch::slice, settled)) {
    }
    // From now on the caller may be gone: a reader that comes back from a
    // drive calls none of its callbacks. One inside a callback now is let
    // finish (they never wait for a drive).
    s.callerGone = true;
    s.done.wait(guard, [&] { return s.inCallback == 0; });
}

std::optional<Publisher::ReadBack> VerifyReadAhead::take(size_t index, const std::function<void(qint64)>& waiting,
                                                         std::chrono::milliseconds every,
                                                         const std::function<bool()>& giveUp)
{
    if (!covers(index))
        return std::nullopt;
    Shared& s = *s_;
    std::unique_lock guard(s.lock);
    s.taken = std::max(s.taken, index + 1);
    const size_t slack = std::max<size_t>(1, s.limits.window / 4);
    if (s.windowWaiters > 0 && (index >= s.next || s.taken + s.limits.window >= s.next + slack))
        s.wake.notify_all();
    s.awaited = index;
    const auto finished = [&] { return s.state[index] == State::ready || s.state[index] == State::forgone; };
    const auto step = giveUp ? std::min(every, std::chrono::milliseconds(DriveWatch::slice)) : every;
    auto lastTold = std::chrono::steady_clock::now();
    while (!finished()) {
        if (!waiting && !giveUp) {
            s.done.wait(guard);
            continue;
        }
        if (s.done.wait_for(guard, step, finished))
            break;
        // A reader publishing the entry is let finish: the copy may already
        // carry its final name.
        if (giveUp && s.state[index] != State::publishing) {
            guard.unlock();
            const bool gone = giveUp();
            guard.lock();
            if (gone && s.state[index] != State::publishing && !finished()) {
                s.state[index] = State::forgone;
                break;
            }
        }
        if (waiting && std::chrono::steady_clock::now() - lastTold >= every) {
            lastTold = std::chrono::steady_clock::now();
            const qint64 read = s.bytesRead[index];
            guard.unlock();
            waiting(read);
            guard.lock();
        }
    }
    s.awaited = SIZE_MAX;
    if (s.state[index] == State::forgone)
        return std::nullopt;
    return std::move(s.results[index]);
}

bool VerifyReadAhead::forgone(size_t index)
{
    if (!covers(index))
        return false;
    std::lock_guard guard(s_->lock);
    return s_->state[index] == State::forgone;
}

std::optional<PublishOutcome> VerifyReadAhead::takePublished(size_t index)
{
    if (!covers(index))
        return std::nullopt;
    std::lock_guard guard(s_->lock);
    return std::exchange(s_->published[index], std::nullopt);
}

bool VerifyReadAhead::published(size_t index)
{
    if (!covers(index))
        return false;
    std::lock_guard guard(s_->lock);
    return s_->state[index] == State::ready && s_->published[index].has_value();
}

void VerifyReadAhead::loop(const std::shared_ptr<Shared>& sp, AlignedBuffer* buffer, size_t me)
{
    Shared& s = *sp;
    const auto stopAsked = [&] { return s.guarded([&] { return s.shouldStop && s.shouldStop(); }, true); };
    for (;;) {
        size_t index = 0;
        bool large = false;
        {
            std::unique_lock guard(s.lock);
            s.onEntry[me] = SIZE_MAX;
            if (s.stopWaiting)
                s.done.notify_all();
            for (;;) {
                while (s.next < s.items.size() && (!s.items[s.next] || s.state[s.next] == State::forgone))
                    ++s.next;
                if (s.quit || (s.next >= s.items.size() && !s.open))
                    return;
                // In order, within the window, and large copies a few at a
                // time: each of those has several reads of its own under way.
                if (s.next < s.items.size() && s.next < s.taken + s.limits.window
                    && (!s.isLarge(s.next) || s.largeReading < s.limits.largeAtOnce))
                    break;
                ++s.windowWaiters;
                s.wake.wait(guard);
                --s.windowWaiters;
            }
            index = s.next++;
            s.state[index] = State::reading;
            s.onEntry[me] = index;
            large = s.isLarge(index);
            if (large)
                ++s.largeReading;
        }
        const Item& item = *s.items[index];
        std::optional<Publisher::ReadBack> read;
        const auto gaveUp = [&] {
            return stopAsked() || (s.watch && !item.drive.isNull() && s.watch->givenUp(item.drive));
        };
        // A drive that lags holds no reader: the entry is passed over, and the
        // verification sets it aside until the drive answers again.
        const auto lagging = [&] {
            return s.limits.passOverLagging && s.watch && !item.drive.isNull() && s.watch->lagging(item.drive);
        };
        bool passOver = false;
        // A flush that a hung drive keeps is not waited for here.
        bool waited = true;
        if (item.flushed.valid()) {
            while (item.flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
                if (gaveUp()) {
                    waited = false;
                    break;
                }
                if (lagging()) {
                    passOver = true;
                    break;
                }
            }
        }
        if (!passOver && waited && lagging())
            passOver = true;
        const bool flushed = !passOver && waited && (!item.flushed.valid() || item.flushed.get().ok);
        if (!passOver && flushed && !gaveUp()) {
            const auto counted = [&s, index, &item](qint64 n) {
                if (s.watch && !item.drive.isNull())
                    s.watch->progress(item.drive);
                std::lock_guard guard(s.lock);
                s.bytesRead[index] += n;
            };
            DriveWatch::Busy busy(item.drive.isNull() ? nullptr : s.watch.get(), item.drive);
            read = Publisher::readBack(s.fs, item.tempPath, buffer->data(), item.expectedDelivery, s.deliveryKind,
                                       counted, stopAsked);
        }
        std::optional<PublishOutcome> published;
        if (!passOver && read && read->end == Publisher::ReadBack::End::complete && !gaveUp()) {
            // Forgone meanwhile, or the caller gone: not published.
            bool publishing = false;
            PublishStep own;
            {
                std::lock_guard guard(s.lock);
                if (s.state[index] == State::reading && !s.callerGone) {
                    s.state[index] = State::publishing;
                    ++s.inCallback;
                    publishing = true;
                    if (index < s.steps.size())
                        own = s.steps[index];
                }
            }
            if (publishing) {
                const PublishStep step = own ? std::move(own) : s.publish ? s.publish(index) : PublishStep{};
                bool wake;
                {
                    std::lock_guard guard(s.lock);
                    --s.inCallback;
                    wake = s.stopWaiting;
                }
                if (wake)
                    s.done.notify_all();
                if (step) {
                    DriveWatch::Busy busy(item.drive.isNull() ? nullptr : s.watch.get(), item.drive);
                    published = step(*read, buffer->data());
                }
            }
        }
        bool wake;
        {
            std::lock_guard guard(s.lock);
            if (passOver && s.state[index] != State::forgone) {
                s.state[index] = State::forgone;
            } else if (s.state[index] != State::forgone) {
                s.results[index] = std::move(read);
                s.published[index] = std::move(published);
                s.state[index] = State::ready;
            }
            if (large)
                --s.largeReading;
            s.onEntry[me] = SIZE_MAX;
            // Only the verification waiting for this entry, or stop(), is
            // woken: each wake-up costs the verification's own thread a call
            // into the kernel, as much as a small copy's rename.
            wake = s.awaited == index || s.stopWaiting;
        }
        if (wake)
            s.done.notify_all();
        if (large)
            s.wake.notify_all(); // a reader held back by the large one may go on
    }
}

} // namespace tolvane
