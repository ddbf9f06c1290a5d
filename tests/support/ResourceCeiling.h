#pragma once

// Runs a piece of a test in a child process under hard ceilings, so a test
// can state how much memory or processor time a reader may spend on a
// crafted input, measured by the kernel, not by a clock on the wall. A
// reader that goes over is stopped by the kernel (an allocation fails, or
// the processor-time signal ends it) and the test learns how it ended.

#include <QString>

#include <functional>
#include <optional>

namespace tolvane::fixtures {

struct Ceiling {
    // Bytes the child's data (heap and private mappings) may grow by
    // beyond what it holds when the body starts.
    std::optional<qint64> extraDataBytes;
    // Processor seconds the body may use (user and system time).
    std::optional<int> processorSeconds;
};

struct ChildEnd {
    bool passed = false; // the body ran to its end and answered true
    QString how;         // in words, for the failure message
};

// The body runs in a forked child (so it sees the caller's data as it was)
// and must not touch gtest; it answers whether its own checks held. A child
// still running after five minutes (stuck, spending no processor time) is
// killed and reported as such.
ChildEnd runUnderCeiling(const Ceiling& ceiling, const std::function<bool()>& body);

} // namespace tolvane::fixtures
