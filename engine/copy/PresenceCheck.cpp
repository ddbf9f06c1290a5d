/*
 * Decides whether a planned file's bytes already sit at a destination, so that only the remaining
 * targets are handed back for copying. A cheap size check picks candidates, then the source and
 * each candidate are read whole, one after another, through the same caller-supplied buffer and
 * their digests compared. A match gets its name proven and its modification time noted. Where the
 * job has an output hash recorded for the file, that hash is checked as well, and the in-place
 * path relies on it alone instead of reading a source.
 */
#include "copy/PresenceCheck.h"

#include "copy/DeviceIO.h"
#include "copy/FileSystem.h"
#include "copy/FolderPresence.h"
#include "copy/RunWords.h"
#include "foundation/XXH64.h"

#include <QTimeZone>

namespace tolvane::PresenceCheck {

namespace {

// The delivery text stays empty when the job's delivery hash is xxHash64 itself, so comparing two
// digests of the same kind still works.
struct Digest {
    quint64 xxh = 0;
    QString delivery;
    bool throughDriver = false;
};

// Reads a file whole from the device; none when it cannot be opened or read
// through, or a stop was asked for.
std::optional<Digest> readWhole(FileSystem& fs, const QString& path, AlignedBuffer& buffer, HashKind kind,
                                const std::function<bool()>& stopRequested)
{
    DeviceReader reader(fs);
    if (reader.open(path, true) != 0)
        return std::nullopt;
    XXH64::Streaming xxh(0);
    std::unique_ptr<DeliveryHasher> delivery = kind == HashKind::xxh64 ? nullptr : DeliveryHasher::make(kind);
    for (;;) {
        // Asked once per block, so a stop takes effect between reads and the partial hash is
        // discarded. The buffer must hold at least engineBlockSize bytes.
        if (stopRequested && stopRequested())
            return std::nullopt;
        const qint64 n = reader.read(buffer.data(), engineBlockSize);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        xxh.update(buffer.data(), n);
        if (delivery)
            delivery->update(buffer.data(), n);
    }
    return Digest{xxh.digest(), delivery ? delivery->finalize() : QString(), reader.throughDriver()};
}

} // namespace

std::optional<QDateTime> modifiedNow(FileSystem& fs, const QString& path, qint64 size)
{
    const auto st = fs.lstat(path);
    if (!st || !st->isRegular || st->size != size)
        return std::nullopt;
    // Whole milliseconds only: 1 s and 500000000 ns give 1500, and anything finer is cut off.
    return QDateTime::fromMSecsSinceEpoch(st->mtimeSec * 1000 + st->mtimeNsec / 1000000, QTimeZone::utc());
}

bool isAlreadyPresent(FileSystem& fs, const CopyTarget& target, const PlannedFile& file, FolderPresence* folders)
{
    // A "no" here is final and saves the lstat; a "yes" still has to be confirmed by it.
    if (folders && !folders->mayHold(target.finalPath))
        return false;
    auto st = fs.lstat(target.finalPath);
    return st && st->isRegular && st->size == file.sizeBytes;
}

PresenceOutcome check(FileSystem& fs, NameProver& names, const PlannedFile& file, const CopyJob& job,
                      const std::vector<CopyTarget>& targets, AlignedBuffer& buffer,
                      const std::function<bool()>& stopRequested, bool& sourceUnstable, FolderPresence* folders)
{
    PresenceOutcome nothing;
    nothing.targets = targets;

    std::vector<CopyTarget> candidates;
    for (const CopyTarget& t : targets) {
        if (isAlreadyPresent(fs, t, file, folders))
            candidates.push_back(t);
    }
    // Reading the source is the costly part, so it is skipped unless some target holds a file of
    // the right size.
    if (candidates.empty() || !file.sourceURL)
        return nothing;

    const auto source = readWhole(fs, *file.sourceURL, buffer, job.deliveryHash, stopRequested);
    if (!source)
        return nothing;

    // A rewrapped source must still hash to its recorded output. On a mismatch the outcome carries
    // no targets and no reference hash, only the flag.
    if (auto lineage = job.rewraps.find(file.id);
        lineage != job.rewraps.end() && !lineage->second.outputHash.isEmpty()
        && XXH64::hex(source->xxh) != lineage->second.outputHash) {
        PresenceOutcome out;
        out.rewrapMismatch = true;
        return out;
    }

    // The second read needs only xxHash64, as it just tests that the source gives the same bytes
    // twice.
    if (job.doubleCheck) {
        const auto again = readWhole(fs, *file.sourceURL, buffer, HashKind::xxh64, stopRequested);
        if (!again)
            return nothing;
        if (again->xxh != source->xxh) {
            sourceUnstable = true;
            return nothing;
        }
    }

    PresenceOutcome out;
    for (const CopyTarget& c : candidates) {
        const auto there = readWhole(fs, c.finalPath, buffer, job.deliveryHash, stopRequested);
        // An unreadable or differing candidate is not an error; it simply stays among the targets
        // below.
        if (!there || there->xxh != source->xxh || there->delivery != source->delivery)
            continue;
        if (there->throughDriver)
            out.readThroughDriver.insert(c.dest.id);
        const auto [proof, stored] = names.proveName(c.finalPath);
        out.presentResults.push_back(EngineFileResult::make(file.id, c.dest.id, FileStatus::verified,
                                                            XXH64::hex(source->xxh), source->delivery, QString(), 0,
                                                            proof, stored, true));
        out.presentResults.back().provenModified = modifiedNow(fs, c.finalPath, file.sizeBytes);
    }
    // With targets A, B and C, where A matches, B has the size but other bytes and C is absent, B
    // and C are returned in their original order.
    for (const CopyTarget& t : targets) {
        const bool present = std::any_of(out.presentResults.begin(), out.presentResults.end(),
                                         [&](const EngineFileResult& r) { return r.destinationID == t.dest.id; });
        if (!present)
            out.targets.push_back(t);
    }
    // Set even when no candidate matched, since the source has been read by then.
    out.referenceHash = source->xxh;
    return out;
}

EngineFileResult provenInPlace(FileSystem& fs, NameProver& names, const PlannedFile& file, const CopyJob& job,
                               const CopyTarget& target, AlignedBuffer& buffer,
                               const std::function<bool()>& stopRequested, bool& throughDriver)
{
    throughDriver = false;
    const auto lineage = job.rewraps.find(file.id);
    const QString recorded = lineage == job.rewraps.end() ? QString() : lineage->second.outputHash;
    // Without a recorded hash nothing is read, and the result is flagged.
    const auto there = recorded.isEmpty() ? std::nullopt
                                          : readWhole(fs, target.finalPath, buffer, job.deliveryHash, stopRequested);
    if (!there || XXH64::hex(there->xxh) != recorded) {
        // A stop also ends the read early, so it is asked about first to avoid reporting a
        // mismatch that was never established.
        const QString reason = stopRequested && stopRequested() ? CopyWords::stopped : RunWords::rewrapMismatch;
        return EngineFileResult::plain(file.id, target.dest.id, FileStatus::flagged, reason, 1);
    }
    throughDriver = there->throughDriver;
    const auto [proof, stored] = names.proveName(target.finalPath);
    EngineFileResult proven = EngineFileResult::make(file.id, target.dest.id, FileStatus::verified, recorded,
                                                     there->delivery, QString(), 0, proof, stored, true);
    proven.provenModified = modifiedNow(fs, target.finalPath, file.sizeBytes);
    return proven;
}

} // namespace tolvane::PresenceCheck
