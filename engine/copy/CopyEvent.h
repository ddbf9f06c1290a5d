/*
 * Defines the events a run sends as small value types and joins them in one variant, so a consumer
 * handles each by the alternative it holds. Two CopyEvents are equal only when they hold the same
 * alternative with equal members.
 */
#pragma once

#include "copy/JobResult.h"

#include <QString>
#include <QUuid>

#include <variant>

namespace tolvane {

// One event of a run; every run's stream ends with exactly one Finished.
namespace CopyEvents {
struct Phase {
    CopyPhase phase;
    bool operator==(const Phase&) const = default;
};
struct Progress {
    // The copy pass reports bytesDone / totalBytes * 0.5, so 30 of 100 bytes copied gives 0.15.
    double fraction; // copying fills 0…0.5, verifying 0.5…1
    bool operator==(const Progress&) const = default;
};
struct ActiveFile {
    QString name;
    qint64 sizeBytes;
    QUuid id;
    bool operator==(const ActiveFile&) const = default;
};
struct Landed {
    QUuid fileID;
    QUuid destinationID;
    bool operator==(const Landed&) const = default;
};
struct FileResult {
    EngineFileResult result;
    bool operator==(const FileResult&) const = default;
};
struct DestinationFull {
    QUuid destinationID;
    bool operator==(const DestinationFull&) const = default;
};
struct Finished {
    JobResult result;
    bool operator==(const Finished&) const = default;
};
} // namespace CopyEvents

using CopyEvent = std::variant<CopyEvents::Phase, CopyEvents::Progress, CopyEvents::ActiveFile, CopyEvents::Landed,
                               CopyEvents::FileResult, CopyEvents::DestinationFull, CopyEvents::Finished>;

} // namespace tolvane
