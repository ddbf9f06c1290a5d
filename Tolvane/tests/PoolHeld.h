#pragma once
// Qt's raster engine slices some blends across its global thread pool and
// waits for them; while a copy keeps every core busy, the deck's thread
// would wait with it. These tests hold every thread of that pool.
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace tolvane::test {

// Runs `paint` on this thread with every thread of Qt's global pool held by
// other work, let go after five seconds at the latest (a paint that waits for
// the pool waits that long); answers whether `paint` finished before then.
inline bool paintsWithoutQtsPool(const std::function<void()>& paint)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    std::promise<void> letGo;
    const std::shared_future<void> held = letGo.get_future().share();
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([held] { held.wait(); });
    std::promise<void> painted;
    std::future<void> done = painted.get_future();
    bool waited = false;
    std::thread watch([&] {
        waited = done.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
        letGo.set_value();
    });
    paint();
    painted.set_value();
    watch.join();
    pool->waitForDone();
    return !waited;
}

} // namespace tolvane::test
