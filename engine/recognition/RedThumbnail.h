#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The preview picture a RED clip keeps in its companion ".rtn" file: a JPEG
// after a "REDTHUMBNAIL" marker.
namespace tolvane::RedThumbnail {

inline constexpr qint64 maxCompanionBytes = 8388608; // a companion this large is not one

std::optional<QByteArray> image(const QString& clipPath);
std::optional<QString> companionURL(const QString& clipPath);
std::optional<QByteArray> extract(const QByteArray& companion);

} // namespace tolvane::RedThumbnail
