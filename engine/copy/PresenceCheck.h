#pragma once

#include "copy/CopyJob.h"
#include "copy/CopyPass.h"
#include "copy/JobResult.h"
#include "copy/NameProver.h"

#include <QDateTime>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class AlignedBuffer;
class FileSystem;
class FolderPresence;

struct PresenceOutcome {
    bool rewrapMismatch = false;
    std::vector<EngineFileResult> presentResults;
    std::vector<CopyTarget> targets;
    std::optional<quint64> referenceHash;
    // Destinations whose copy was read through the drive's driver program,
    // not from the device itself (see DeviceReader).
    std::set<QUuid> readThroughDriver;
};

namespace PresenceCheck {

// The final path holds a plain file (a link is not followed) of the planned
// size. `folders`, when given, answers "not there" without a look at the drive.
bool isAlreadyPresent(FileSystem& fs, const CopyTarget& target, const PlannedFile& file,
                      FolderPresence* folders = nullptr);

// The modification time of the plain file at path once it has been proven
// there (none when it is gone or no longer of that size): what a copy
// proven in place is held to afterwards.
std::optional<QDateTime> modifiedNow(FileSystem& fs, const QString& path, qint64 size);

// Finds the destinations that already hold this very file under its final
// name: source and candidate both read whole from the device and compared by
// xxHash64 (and the delivery hash when the job has one). Changes nothing on
// any drive; only `sourceUnstable` may be set.
PresenceOutcome check(FileSystem& fs, NameProver& names, const PlannedFile& file, const CopyJob& job,
                      const std::vector<CopyTarget>& targets, AlignedBuffer& buffer,
                      const std::function<bool()>& stopRequested, bool& sourceUnstable,
                      FolderPresence* folders = nullptr);

// An output the job marks as the file's own source, proven where it lies: a
// verified, already-present result when the file there reads whole from the
// device to the output hash its rewrap recorded; flagged otherwise (no
// recorded hash, unreadable, other bytes). Writes nothing.
EngineFileResult provenInPlace(FileSystem& fs, NameProver& names, const PlannedFile& file, const CopyJob& job,
                               const CopyTarget& target, AlignedBuffer& buffer,
                               const std::function<bool()>& stopRequested, bool& throughDriver);

} // namespace PresenceCheck
} // namespace tolvane
