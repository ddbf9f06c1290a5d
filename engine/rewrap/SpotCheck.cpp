#include "rewrap/SpotCheck.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "foundation/XXH64.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace tolvane::SpotCheck {

std::optional<std::uint64_t> xxh64(const QString& path, qint64 blockSize, const KeepGoing& keepGoing)
{
    if (blockSize <= 0)
        return std::nullopt;
    const qint64 size = (blockSize + sectorAlignment - 1) / sectorAlignment * sectorAlignment;
    PosixFileSystem fs;
    // Direct reads where the file system takes them, else a flush and cache
    // drop first: the bytes come from the drive either way.
    DeviceReader reader(fs);
    if (reader.open(path, true) != 0)
        return std::nullopt;
    // One thread reads the drive while this one hashes: the reader takes the
    // next free buffer the moment a read ends, so the drive always has a read
    // before it, and the hash waits only when it has caught up. Three buffers
    // keep a read going while a block waits to be hashed.
    constexpr int buffers = 3;
    std::deque<AlignedBuffer> ring;
    for (int i = 0; i < buffers; ++i) {
        ring.emplace_back(size);
        if (!ring.back())
            return std::nullopt;
    }
    std::mutex lock;
    std::condition_variable changed;
    std::deque<AlignedBuffer*> free;
    std::deque<std::pair<AlignedBuffer*, qint64>> filled;
    bool stop = false;
    std::jthread readerThread([&] {
        for (;;) {
            AlignedBuffer* into = nullptr;
            {
                std::unique_lock held(lock);
                changed.wait(held, [&] { return stop || !free.empty(); });
                if (stop)
                    return;
                into = free.front();
                free.pop_front();
            }
            const qint64 got = reader.read(into->data(), size); // EINTR is retried inside
            std::lock_guard held(lock);
            filled.emplace_back(into, got);
            changed.notify_all();
            if (got <= 0)
                return;
        }
    });
    const auto finish = [&](std::optional<std::uint64_t> answer) {
        {
            std::lock_guard held(lock);
            stop = true;
        }
        changed.notify_all();
        readerThread.join();
        return answer;
    };
    // keepGoing is asked here, on the caller's thread, before each buffer is
    // handed over to be read into.
    const auto handOver = [&](AlignedBuffer* next) {
        if (keepGoing && !keepGoing())
            return false;
        std::lock_guard held(lock);
        free.push_back(next);
        changed.notify_all();
        return true;
    };
    for (AlignedBuffer& each : ring) {
        if (!handOver(&each))
            return finish(std::nullopt);
    }
    XXH64::Streaming hash(0);
    for (;;) {
        std::pair<AlignedBuffer*, qint64> block;
        {
            std::unique_lock held(lock);
            changed.wait(held, [&] { return !filled.empty(); });
            block = filled.front();
            filled.pop_front();
        }
        if (block.second < 0)
            return finish(std::nullopt);
        if (block.second == 0)
            return finish(hash.digest());
        hash.update(block.first->data(), block.second);
        if (!handOver(block.first))
            return finish(std::nullopt);
    }
}

std::optional<QString> hashText(const QString& path, const KeepGoing& keepGoing)
{
    const auto value = xxh64(path, textBlockSize, keepGoing);
    if (!value)
        return std::nullopt;
    return XXH64::hex(*value);
}

} // namespace tolvane::SpotCheck
