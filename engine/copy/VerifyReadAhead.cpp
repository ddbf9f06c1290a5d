#include "copy/VerifyReadAhead.h"

#include "copy/DeviceIO.h"
#include "copy/DriveWatch.h"
#include "foundation/SerialQueue.h"

#include <utility>

namespace tolvane {

VerifyReadAhead::VerifyReadAhead(FileSystem& fs, HashKind deliveryKind, std::vector<std::optional<Item>> items,
                                 Limits limits, std::function<bool()> shouldStop,
                                 std::shared_ptr<DriveWatch> watch, Publish publish)
    : fs_(fs),
      deliveryKind_(deliveryKind),
      items_(std::move(items)),
      limits_{std::max(1, limits.threads), std::max<size_t>(1, limits.window), limits.large,
              std::max(1, limits.largeAtOnce)},
      shouldStop_(std::move(shouldStop)),
      watch_(std::move(watch)),
      publish_(std::move(publish)),
      results_(items_.size()),
      published_(items_.size()),
      ready_(items_.size(), false),
      bytesRead_(items_.size(), 0)
{
    const bool any = std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i.has_value(); });
    if (!any)
        return;
    for (int i = 0; i < limits_.threads; ++i) {
        buffers_.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
        AlignedBuffer* buffer = buffers_.back().get();
        threads_.emplace_back([this, i, buffer] {
            setCurrentThreadName(QStringLiteral("readback.") + QString::number(i));
            loop(buffer);
        });
    }
}

VerifyReadAhead::~VerifyReadAhead()
{
    stop();
}

void VerifyReadAhead::stop()
{
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable())
            t.join();
    }
}

bool VerifyReadAhead::isLarge(size_t index) const
{
    return items_[index] && items_[index]->sizeBytes > limits_.large;
}

std::optional<Publisher::ReadBack> VerifyReadAhead::take(size_t index, const std::function<void(qint64)>& waiting,
                                                         std::chrono::milliseconds every)
{
    if (!covers(index))
        return std::nullopt;
    std::unique_lock guard(lock_);
    taken_ = std::max(taken_, index + 1);
    const size_t slack = std::max<size_t>(1, limits_.window / 4);
    if (windowWaiters_ > 0 && (index >= next_ || taken_ + limits_.window >= next_ + slack))
        wake_.notify_all();
    awaited_ = index;
    while (!ready_[index]) {
        if (!waiting) {
            done_.wait(guard);
            continue;
        }
        if (!done_.wait_for(guard, every, [&] { return bool(ready_[index]); })) {
            const qint64 read = bytesRead_[index];
            guard.unlock();
            waiting(read);
            guard.lock();
        }
    }
    awaited_ = SIZE_MAX;
    return std::move(results_[index]);
}

std::optional<PublishOutcome> VerifyReadAhead::takePublished(size_t index)
{
    if (!covers(index))
        return std::nullopt;
    std::lock_guard guard(lock_);
    return std::exchange(published_[index], std::nullopt);
}

bool VerifyReadAhead::published(size_t index)
{
    if (!covers(index))
        return false;
    std::lock_guard guard(lock_);
    return ready_[index] && published_[index].has_value();
}

void VerifyReadAhead::loop(AlignedBuffer* buffer)
{
    for (;;) {
        size_t index = 0;
        bool large = false;
        {
            std::unique_lock guard(lock_);
            for (;;) {
                while (next_ < items_.size() && !items_[next_])
                    ++next_;
                if (quit_ || next_ >= items_.size())
                    return;
                // In order, within the window, and large copies a few at a
                // time: each of those has several reads of its own under way.
                if (next_ < taken_ + limits_.window && (!isLarge(next_) || largeReading_ < limits_.largeAtOnce))
                    break;
                ++windowWaiters_;
                wake_.wait(guard);
                --windowWaiters_;
            }
            index = next_++;
            large = isLarge(index);
            if (large)
                ++largeReading_;
        }
        const Item& item = *items_[index];
        std::optional<Publisher::ReadBack> read;
        const auto gaveUp = [&] {
            return (shouldStop_ && shouldStop_()) || (watch_ && !item.drive.isNull() && watch_->givenUp(item.drive));
        };
        // A flush that a hung drive keeps is not waited for here.
        bool waited = true;
        if (item.flushed.valid()) {
            while (item.flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
                if (gaveUp()) {
                    waited = false;
                    break;
                }
            }
        }
        const bool flushed = waited && (!item.flushed.valid() || item.flushed.get().ok);
        if (flushed && !gaveUp()) {
            const auto counted = [this, index](qint64 n) {
                std::lock_guard guard(lock_);
                bytesRead_[index] += n;
            };
            read = Publisher::readBack(fs_, item.tempPath, buffer->data(), item.expectedDelivery, deliveryKind_,
                                       counted, shouldStop_);
        }
        std::optional<PublishOutcome> published;
        if (publish_ && read && read->end == Publisher::ReadBack::End::complete && !gaveUp())
            published = publish_(index, *read, buffer->data());
        bool awaited = false;
        {
            std::lock_guard guard(lock_);
            results_[index] = std::move(read);
            published_[index] = std::move(published);
            ready_[index] = true;
            if (large)
                --largeReading_;
            awaited = awaited_ == index;
        }
        if (awaited)
            done_.notify_one(); // only the verification waits
        if (large)
            wake_.notify_all(); // a reader held back by the large one may go on
    }
}

} // namespace tolvane
