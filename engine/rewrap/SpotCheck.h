#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The xxHash64 of one whole file read from the drive itself, never from the
// page cache, so the digest proves what the medium holds. Used by the papers,
// the card and drive intake, the rewrap staging and the re-hashing of
// deliveries. Synchronous; keeps no state between calls.
namespace tolvane::SpotCheck {

// Asked once before every block read; false stops the hash (answer none).
using KeepGoing = std::function<bool()>;

inline constexpr qint64 textBlockSize = 8388608; // 8 MiB

// Seed 0. None when the file cannot be opened or read, or when keepGoing
// answers false. A block size that is not a whole number of sectors is
// rounded up to one.
std::optional<std::uint64_t> xxh64(const QString& path, qint64 blockSize, const KeepGoing& keepGoing);

// 16 lower-case hex digits, leading zeros kept; none as for xxh64.
std::optional<QString> hashText(const QString& path, const KeepGoing& keepGoing);

} // namespace tolvane::SpotCheck
