#include "rewrap/SpotCheck.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "foundation/XXH64.h"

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
    XXH64::Streaming hash(0);
    for (;;) {
        if (keepGoing && !keepGoing())
            return std::nullopt;
        const qint64 got = reader.read(buffer.data(), size); // EINTR is retried inside
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return hash.digest();
        hash.update(buffer.data(), got);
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
