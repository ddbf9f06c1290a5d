#pragma once

#include "rewrap/SpanFormat.h"

#include <QString>
#include <QStringList>
#include <QUuid>

namespace tolvane {

// One recorded take: the files a camera split it into, in playback order.
struct LogicalClip {
    QUuid id = QUuid::createUuid(); // fresh for every detection
    QString name;                   // the take's display name
    QStringList parts;              // absolute file paths, never empty
    SpanFormat format = SpanFormat::single;
    bool needsReview = false;       // the grouping rests on naming or size guesses

    bool isSpanned() const { return parts.size() > 1; }
    // Sum of the parts' sizes; a part whose size cannot be read counts 0.
    qint64 totalBytes() const;

    bool operator==(const LogicalClip&) const = default;
};

} // namespace tolvane
