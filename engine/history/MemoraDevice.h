#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// One device that took part in a run: the source card or reader, or a
// destination drive.
struct MemoraDevice {
    QString role;
    std::optional<QString> volumeUUID;
    QString label;
    std::optional<QString> hardwareSerial;
    std::optional<QString> model;
    std::optional<QString> vendor;
    std::optional<QString> connection;
    std::optional<qint64> capacityBytes;
    std::optional<QString> filesystem;
    std::optional<QDateTime> formatDate;

    bool operator==(const MemoraDevice&) const = default;
};

} // namespace tolvane
