/*
 * Folds the takes' fractions into one pass fraction under a single mutex; update may hold its
 * answer back, while finish always answers and restarts the throttle.
 */
#include "app/rewrap/RewrapProgressBox.h"

#include "app/base/Ports.h"

#include <numeric>

namespace tolvane::app {

namespace {

constexpr qint64 throttleMs = 100;

double totalOf(const std::vector<qint64>& bytes)
{
    const qint64 sum = std::accumulate(bytes.begin(), bytes.end(), qint64(0));
    // A pass of takes with no bytes still gives a finite fraction.
    return sum < 2 ? 1.0 : double(sum);
}

} // namespace

// total_ is computed from bytes_, which must stay declared before it.
RewrapProgressBox::RewrapProgressBox(std::vector<qint64> bytes, const Clock& clock)
    : clock_(clock), bytes_(std::move(bytes)), total_(totalOf(bytes_))
{
}

// The caller holds lock_. With bytes {100, 300}, take 0 finished and take 1 at 0.5, this gives
// (100 + 150) / 400 = 0.625.
double RewrapProgressBox::aggregateLocked() const
{
    double sum = double(doneBytes_);
    for (const auto& [idx, f] : frac_) {
        if (idx >= 0 && size_t(idx) < bytes_.size())
            sum += f * double(bytes_[size_t(idx)]);
    }
    return sum / total_;
}

std::optional<double> RewrapProgressBox::update(int idx, double fraction)
{
    std::lock_guard guard(lock_);
    frac_[idx] = fraction;
    const QDateTime now = clock_.now();
    // The fraction is already stored, so a report held back here still counts in the next sum.
    if (lastSent_ && lastSent_->msecsTo(now) <= throttleMs)
        return std::nullopt;
    lastSent_ = now;
    return aggregateLocked();
}

double RewrapProgressBox::finish(int idx)
{
    std::lock_guard guard(lock_);
    frac_.erase(idx);
    if (idx >= 0 && size_t(idx) < bytes_.size())
        doneBytes_ += bytes_[size_t(idx)];
    lastSent_ = clock_.now();
    return aggregateLocked();
}

} // namespace tolvane::app
