#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// The capture time of one file of a run and where it came from.
struct MemoraFileTime {
    QString relPath;
    QDateTime captureAt;
    std::optional<QString> captureTZ;
    QString captureSource;

    bool operator==(const MemoraFileTime&) const = default;
};

} // namespace tolvane
