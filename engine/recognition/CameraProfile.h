#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// The camera family of a card and, when asked for, the make and model its
// stills carry.
struct CameraProfile {
    QString label;                   // one of the family labels of CameraDetect
    std::optional<QString> makeModel; // none when not asked, not found or not agreed

    // False for the two generic labels, "Unknown" and "DCIM card".
    bool isRecognized() const;

    bool operator==(const CameraProfile&) const = default;
};

} // namespace tolvane
