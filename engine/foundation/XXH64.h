#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

// The spine hash: xxHash64, seed 0 everywhere, text as 16 lower-case hex digits.
namespace tolvane::XXH64 {

inline constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
inline constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
inline constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
inline constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
inline constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

// One byte stream. digest() leaves the state usable: more bytes may follow and
// the next digest covers the longer input. Not for concurrent use.
class Streaming {
public:
    explicit Streaming(std::uint64_t seed = 0);
    ~Streaming();
    Streaming(const Streaming&) = delete;
    Streaming& operator=(const Streaming&) = delete;

    void update(const void* data, std::ptrdiff_t count);
    std::uint64_t digest() const;
    std::uint64_t totalLength() const { return total_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::uint64_t total_ = 0;
};

std::uint64_t of(const void* data, std::size_t count, std::uint64_t seed = 0);

// "%016llx"
QString hex(std::uint64_t value);

} // namespace tolvane::XXH64
