#include "copy/VerifyReadAhead.h"

#include "copy/DeviceIO.h"
#include "foundation/SerialQueue.h"

namespace tolvane {

VerifyReadAhead::VerifyReadAhead(FileSystem& fs, HashKind deliveryKind, std::vector<std::optional<Item>> items,
                                 int threads, size_t window, std::function<bool()> shouldStop)
    : fs_(fs),
      deliveryKind_(deliveryKind),
      items_(std::move(items)),
      window_(std::max<size_t>(1, window)),
      shouldStop_(std::move(shouldStop)),
      results_(items_.size()),
      ready_(items_.size(), false)
{
    const bool any = std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i.has_value(); });
    if (!any)
        return;
    for (int i = 0; i < std::max(1, threads); ++i) {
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
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::optional<Publisher::ReadBack> VerifyReadAhead::take(size_t index)
{
    if (!covers(index))
        return std::nullopt;
    std::unique_lock guard(lock_);
    taken_ = std::max(taken_, index + 1);
    // The window moved on by one entry: one reader has work again.
    wake_.notify_one();
    done_.wait(guard, [&] { return bool(ready_[index]); });
    return std::move(results_[index]);
}

void VerifyReadAhead::loop(AlignedBuffer* buffer)
{
    for (;;) {
        size_t index = 0;
        {
            std::unique_lock guard(lock_);
            for (;;) {
                while (next_ < items_.size() && !items_[next_])
                    ++next_;
                if (quit_ || next_ >= items_.size())
                    return;
                if (next_ < taken_ + window_)
                    break;
                wake_.wait(guard);
            }
            index = next_++;
        }
        const Item& item = *items_[index];
        std::optional<Publisher::ReadBack> read;
        const bool flushed = !item.flushed.valid() || item.flushed.get().ok;
        if (flushed && !(shouldStop_ && shouldStop_()))
            read = Publisher::readBack(fs_, item.tempPath, buffer->data(), item.expectedDelivery, deliveryKind_, {},
                                       shouldStop_);
        {
            std::lock_guard guard(lock_);
            results_[index] = std::move(read);
            ready_[index] = true;
        }
        done_.notify_one(); // only the verification waits
    }
}

} // namespace tolvane
