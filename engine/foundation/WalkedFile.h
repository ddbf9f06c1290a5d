#pragma once

#include "foundation/FileRole.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tolvane {

// One regular file a source walk met, whatever its role.
struct WalkedFile {
    QString rel;                    // below the source root, "/" between components
    QString url;                    // the file's absolute path
    qint64 size = -1;               // bytes; -1 when the size cannot be read
    FileRole role = FileRole::other;
    std::optional<QDateTime> date;  // readFileDate for video, image and audio; none otherwise

    bool operator==(const WalkedFile&) const = default;
};

} // namespace tolvane
