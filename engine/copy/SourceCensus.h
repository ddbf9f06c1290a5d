#pragma once

#include "foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace tolvane {

// What the planner's survey of a source saw. Stored as JSON beside the papers
// and run records, so the coded form below is fixed.
struct SourceCensus {
    struct Excluded {
        QString rel;
        QString reason;
        qint64 sizeBytes = 0;
        QString groupKey;
        bool operator==(const Excluded&) const = default;
    };

    qint64 filesSeen = 0;
    qint64 bytesSeen = 0;
    std::vector<Excluded> excluded;
    std::vector<QString> unreadable;
    std::vector<QString> rewrapFailed;

    bool operator==(const SourceCensus&) const = default;

    static QString systemFileReason() { return QStringLiteral("system file — not part of the media"); }
    // The exclusions the papers list: every one but the system files.
    std::vector<Excluded> reportableExclusions() const;

    // {"filesSeen","bytesSeen","excluded":[{"rel","reason","sizeBytes","groupKey"}],
    //  "unreadable","rewrapFailed"}; every key required when decoding.
    QByteArray toJson() const;
    static Result<SourceCensus> fromJson(const QByteArray& json);
};

} // namespace tolvane
