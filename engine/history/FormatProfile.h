#pragma once

#include "foundation/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tolvane {

// One group of a source's files that share an extension, with the video facts
// of its first file when that is a video file.
struct FormatProfile {
    QString container;                      // lower-cased extension
    std::optional<QString> codec;
    std::optional<QString> resolutionClass; // "SD", "HD", "UHD", "6K+"
    std::optional<double> fps;
    std::optional<qint64> bitDepth;
    std::optional<QString> scan;            // "p" or "i"
    qint64 clipCount = 0;
    qint64 bytes = 0;

    // By the video height: below 1 none, then SD (<720), HD (<1440), UHD
    // (<2400), 6K+.
    static std::optional<QString> resolutionClassFor(qint64 height);

    // The stored JSON object: keys in ascending order, absent fields left out.
    // Fails when fps is not finite (JSON cannot hold it).
    Result<nlohmann::json> toJson() const;
    // `container`, `clipCount` and `bytes` required; the rest optional (null
    // counts as absent); a value of the wrong type fails.
    static Result<FormatProfile> fromJson(const nlohmann::json& object);

    bool operator==(const FormatProfile&) const = default;
};

} // namespace tolvane
