#pragma once

#include <QString>

#include <optional>

namespace tolvane {

// One copy of one file of a run on one destination.
struct MemoraDelivery {
    QString relPath;
    std::optional<QString> destVolumeUUID;
    QString destName;
    QString deliveredPath;
    qint64 size = 0;
    QString hash;
    QString status;

    bool operator==(const MemoraDelivery&) const = default;
};

} // namespace tolvane
