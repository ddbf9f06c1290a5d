#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace tolvane {

// One clip, still or sound file of a source, as the clip lists show it.
// Every new value gets a fresh id; equality takes every field, so two scans
// of one card never compare equal.
struct MediaClip {
    QUuid id = QUuid::createUuid();
    QString name;                      // last path component, with extension
    double sizeGB = 0;                 // bytes / 10^9; 0 when the size cannot be read
    std::optional<QString> sourceURL;  // where the file lies on the source
    std::optional<QDateTime> date;     // readFileDate of the file

    bool operator==(const MediaClip&) const = default;
};

} // namespace tolvane
