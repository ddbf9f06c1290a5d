#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace tolvane {

// Calls body(i) for every i below count, with at most `width` calls under
// way at once, each on a thread of its own; returns when every call has
// returned. Calls take the indices in order but may end in any order.
// `onEachThread` runs once on each thread before its first call: what a
// thread sets for itself (its priority) is set once, not once a call.
template <typename Body, typename Start>
void sideBySide(std::size_t count, int width, const Body& body, const Start& onEachThread)
{
    if (count == 0 || width < 1)
        return;
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        onEachThread();
        for (std::size_t i = next++; i < count; i = next++)
            body(i);
    };
    std::vector<std::jthread> threads;
    const auto threadCount = std::min<std::size_t>(static_cast<std::size_t>(width), count);
    for (std::size_t i = 0; i < threadCount; ++i)
        threads.emplace_back(worker);
}

template <typename Body>
void sideBySide(std::size_t count, int width, const Body& body)
{
    sideBySide(count, width, body, [] {});
}

} // namespace tolvane
