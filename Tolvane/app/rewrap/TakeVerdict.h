#pragma once

#include <QString>

#include <optional>

namespace tolvane::app {

// The outcome of one take of a rewrap pass.
struct TakeVerdict {
    int idx = 0;                   // the take's index in the pass
    std::optional<QString> output; // the checked movie; none when the take failed
    QString check;                 // how the movie's essence was proven; empty on failure
    QString cause;                 // why the take failed; empty on success
    QString outputHash;            // the movie's xxHash64; empty on failure

    bool operator==(const TakeVerdict&) const = default;

    static TakeVerdict failed(int idx, QString cause) { return {idx, std::nullopt, {}, std::move(cause), {}}; }
};

} // namespace tolvane::app
