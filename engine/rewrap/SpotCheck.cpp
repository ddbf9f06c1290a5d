#include "rewrap/SpotCheck.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "foundation/XXH64.h"

#include <future>
#include <utility>

namespace tolvane::SpotCheck {

std::optional<std::uint64_t> xxh64(const QString& path, qint64 blockSize, const KeepGoing& keepGoing)
{
    if (blockSize <= 0)
        return std::nullopt;
    const qint64 size = (blockSize + sectorAlignment - 1) / sectorAlignment * sectorAlignment;
    AlignedBuffer buffer(size);
    if (!buffer)
        return std::nullopt;
    PosixFileSystem fs;
    // Direct reads where the file system takes them, else a flush and cache
    // drop first: the bytes come from the drive either way.
    DeviceReader reader(fs);
    if (reader.open(path, true) != 0)
        return std::nullopt;
    AlignedBuffer second(size);
    if (!second)
        return std::nullopt;
    // The next block is read while this one is hashed, so the hash costs
    // no time of the drive's.
    XXH64::Streaming hash(0);
    AlignedBuffer* current = &buffer;
    AlignedBuffer* ahead = &second;
    if (keepGoing && !keepGoing())
        return std::nullopt;
    qint64 got = reader.read(current->data(), size); // EINTR is retried inside
    for (;;) {
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return hash.digest();
        if (keepGoing && !keepGoing())
            return std::nullopt;
        std::future<qint64> next =
            std::async(std::launch::async, [&reader, ahead, size] { return reader.read(ahead->data(), size); });
        hash.update(current->data(), got);
        got = next.get();
        std::swap(current, ahead);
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
