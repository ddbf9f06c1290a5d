#include "foundation/XXH64.h"

#define XXH_STATIC_LINKING_ONLY // the state lives inside our object, no heap per file
#include <xxhash.h>

namespace {
XXH64_hash_t wholeDigest(const void* data, std::size_t count, std::uint64_t seed)
{
    return ::XXH64(data, count, seed);
}
} // namespace

namespace tolvane::XXH64 {

// libxxhash's streaming state already has the property the engine needs:
// XXH64_digest() reads the state without consuming it.
struct Streaming::State {
    XXH64_state_t xxh;
};

Streaming::Streaming(std::uint64_t seed) : state_(std::make_unique<State>())
{
    XXH64_reset(&state_->xxh, seed);
}

Streaming::~Streaming() = default;

void Streaming::update(const void* data, std::ptrdiff_t count)
{
    if (count <= 0)
        return;
    XXH64_update(&state_->xxh, data, static_cast<std::size_t>(count));
    total_ += static_cast<std::uint64_t>(count);
}

std::uint64_t Streaming::digest() const
{
    return XXH64_digest(&state_->xxh);
}

std::uint64_t of(const void* data, std::size_t count, std::uint64_t seed)
{
    return wholeDigest(data, count, seed);
}

QString hex(std::uint64_t value)
{
    return QStringLiteral("%1").arg(value, 16, 16, QLatin1Char('0'));
}

} // namespace tolvane::XXH64
