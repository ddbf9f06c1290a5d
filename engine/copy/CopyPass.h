#pragma once

#include "copy/CopyJob.h"
#include "copy/FileFlush.h"
#include "copy/FileSystem.h"
#include "foundation/HashKind.h"

#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane {

class AlignedBuffer;
class FanoutWriter;
class FlushPool;

// A destination still to be written, with the file's final path there.
struct CopyTarget {
    EngineDestination dest;
    QString finalPath;
    bool operator==(const CopyTarget&) const = default;
};

// A destination whose temporary file now holds a complete copy: flushed, or
// (with a flush pool) with its flush under way; `flushed` then tells how it went.
struct WrittenCopy {
    EngineDestination dest;
    QString tempPath;
    QString finalPath;
    std::shared_future<FileFlush::Outcome> flushed; // not valid: flushed before the pass returned
};

// What the copies take over from the source, and what the run looks at
// again at its end to see whether the card changed under it.
struct SourceAttributes {
    qint64 mtimeSec = 0;
    qint64 mtimeNsec = 0;
    qint64 size = -1;
    bool operator==(const SourceAttributes&) const = default;
};

struct CopyPassOutcome {
    std::vector<WrittenCopy> written;
    std::map<QUuid, QString> reasons;
    // Destinations left out of this pass because their drive lagged behind
    // the others (DriveWatch::lagging): nothing failed there, and nothing of
    // the pass is left on them once their calls come back. Not in `reasons`
    // unless something else happened as well.
    std::set<QUuid> setAside;
    int sourceErrno = 0;
    quint64 hash = 0;
    QString deliveryHex;
    bool complete = false;
};

// What a pass shares with its run. The counters and sets are the run's own,
// changed only by the pass while it runs.
struct CopyPassContext {
    FileSystem& fs;
    const std::map<QUuid, DriveIdentity>& driveIdentities;
    HashKind deliveryHash = HashKind::xxh64;
    bool useFanout = true;
    std::function<bool()> shouldStop;
    AlignedBuffer& directBuffer;
    const std::vector<AlignedBuffer*>* fanoutPool = nullptr; // the run's blocks; none: the writer makes its own
    std::map<QUuid, qint64>& bytesLanded;
    qint64& bytesDone;
    qint64& lastReported;
    qint64 progressStep = 33554432;
    qint64 totalBytes = 1;
    std::function<void(double)> progress;
    std::set<QUuid>& fullFlushUnsupported;
    std::set<QString>* createdFolders = nullptr; // folders this pass made, for the closing flush
    FlushPool* flushBehind = nullptr;            // none: every copy is flushed before the pass returns
    FanoutWriter* fanout = nullptr; // the run's writer, kept for every pass; none: the pass makes its own
    // The drive lags behind the others: the pass does not wait for it (for
    // room in the flush pool); none: it waits.
    std::function<bool(const QUuid&)> lagging = {};
};

std::optional<SourceAttributes> readSourceAttributes(FileSystem& fs, const QString& source);

// A target's temporary file, open for writing.
struct OpenedTarget {
    EngineDestination dest;
    int fd = -1;
    bool direct = false;
    QString tempPath;
    QString finalPath;
    // The drive of the open file as checked against the seated one; none
    // when the run recorded no drive to check it against.
    std::optional<DriveIdentity> drive;
};

// Opens "<final>.tolv" for writing: the drive must still be the one the run
// recorded, the file's folder is made below the drive's own folder (what was
// made goes to `created`), and a temporary already there is set aside, never
// truncated. Otherwise the words of what went wrong. With `folderMade`, the
// caller made the file's folder on this drive earlier in the run and it is
// not made again; if the temporary cannot be opened there, it is.
std::expected<OpenedTarget, QString> openTarget(FileSystem& fs, const CopyTarget& target, qint64 expectedSize,
                                               const std::map<QUuid, DriveIdentity>& driveIdentities,
                                               std::vector<QString>* created, bool folderMade = false);

// One attempt at copying a source to several destinations at once: one read
// in 8 MiB blocks, every block hashed and written to every destination under
// "<final>.tolv", then flushed, dated and closed. Copies that fail are removed.
// Never gives a copy its final name.
CopyPassOutcome copyPass(const QString& source, qint64 expectedSize, const std::optional<SourceAttributes>& attributes,
                         const std::vector<CopyTarget>& targets, bool reportProgress, CopyPassContext& ctx);

namespace CopyWords {
inline const QString disconnected = QStringLiteral("Destination drive disconnected — this path is no longer that drive");
inline const QString stopped = QStringLiteral("Stopped");
inline const QString flushFailed = QStringLiteral("The drive couldn't confirm the write reached it (flush failed)");
inline const QString changedWhileCopying = QStringLiteral("File changed while copying — was it still saving? GO retries it");
inline const QString folderPrefix = QStringLiteral("Couldn't create the destination folder");
inline const QString folderRefused = QStringLiteral("the drive refused it");
inline const QString diskFull = QStringLiteral("Disk full");

// The words for a copy whose flush (or close) failed with this code. A drive
// that writes back late (a network share, a FUSE driver, a thin disk) finds
// out it has no room only at the flush: that is a full drive, not a drive
// that failed to confirm a write, and it is not worth another copy.
QString flushFailureWords(int error);
} // namespace CopyWords

} // namespace tolvane
