#pragma once

#include "foundation/Error.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace tolvane {

// A camera found in a card's files. `source` tells where it was read:
// "arri-tags", "braw-tags", "qt-tags", "sony-xml", "canon-xml", "p2-xml",
// "exif" or "exif-model-only". Equal only when all five fields are; an absent
// field equals only an absent field.
struct CameraIdentity {
    std::optional<QString> make;
    std::optional<QString> model;
    std::optional<QString> bodyID;
    std::optional<QString> cameraLetter;
    QString source;

    // The camera's name for people: the model alone when it already names the
    // make (or the make's first word), else make and model; none when both
    // are empty.
    std::optional<QString> displayName() const;

    // The stored JSON object: keys in ascending order, absent fields left out.
    nlohmann::json toJson() const;
    // Reads the stored object: `source` required, the others optional (null
    // counts as absent); a value of the wrong type fails.
    static Result<CameraIdentity> fromJson(const nlohmann::json& object);

    bool operator==(const CameraIdentity&) const = default;
};

} // namespace tolvane
