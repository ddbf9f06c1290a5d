/*
 * Turns what the drive watch reports into decisions for the run: pass a drive over, wait for it,
 * or give it up. The watch holds the live state, while the sets here remember what was already
 * journalled or sent, so repeated questions stay quiet. Findings from other threads gather in sets
 * behind their own locks, and the late flush findings reach the public set only when gathered.
 */
#include "copy/RunDrives.h"

#include "copy/LocalCopyEngine.h"
#include "copy/RunContext.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"

#include <thread>

namespace tolvane {

RunDrives::RunDrives(RunContext& ctx)
    : ctx_(ctx)
{
    // The watch outlives the run in threads a hung drive keeps: its stop test
    // (the run's work in flight is abandoned) holds the engine weakly. A soft
    // stop still wants the copies written so far, so it waits for a drive up
    // to the time-out like any other moment of the run.
    watch = std::make_shared<DriveWatch>(
        ctx_.options().driveTimeout,
        [weak = ctx_.weakEngine, generation = ctx_.generation, doubleCheck = ctx_.job.doubleCheck] {
            // The generation and the Double Check flag are captured by value, so this test touches
            // neither the context nor this object, which may be gone by then. It repeats
            // RunContext::mustAbandon, and the two must change together.
            auto engine = weak.lock();
            if (!engine)
                return true;
            const auto s = engine->cancelState();
            return s.cancelledThrough >= generation || (doubleCheck && s.softThrough >= generation);
        },
        ctx_.options().driveLag, ctx_.options().stopGrace);
}

bool RunDrives::leftBehind(const QUuid& dest)
{
    if (!watch->givenUp(dest))
        return false;
    if (watch->dropped(dest)) {
        std::lock_guard lock(droppedLock_);
        // Threads may ask at the same moment; the insert under the lock lets one of them write the
        // line. A drive given up but not dropped returns true with no line.
        if (droppedNoted_.insert(dest).second)
            journalNoProgress(dest, watch->limit(),
                              DriveWords::notResponding + QStringLiteral("; dropped from this run"));
    }
    return true;
}

bool RunDrives::lagging(const QUuid& dest)
{
    if (!watch->lagging(dest))
        return false;
    // This set has no lock, unlike the one for drops, so calls must stay on one thread. It is not
    // emptied here: a second lag of the same drive adds no line.
    if (laggedNoted_.insert(dest).second)
        journalNoProgress(dest, watch->lag(),
                          QStringLiteral("the other drives go on; what it misses is copied once it answers"));
    return true;
}

void RunDrives::journalNoProgress(const QUuid& dest, std::chrono::milliseconds quiet, const QString& what) const
{
    QString name = uuidText(dest);
    for (const EngineDestination& d : ctx_.job.destinations) {
        if (d.id == dest)
            name = d.name;
    }
    TPLog::journal(QStringLiteral("DRIVE · ") + name + QStringLiteral(" made no progress for ")
                   + QString::number(quiet.count() / 1000.0) + QStringLiteral(" s — ") + what);
}

void RunDrives::setAside(const PlannedFile& file, const CopyTarget& target,
                         const std::optional<SourceAttributes>& attributes, std::optional<quint64> referenceHash)
{
    // The entry keeps the file's address, not a copy, so the planned file must stay in place until
    // the entry is used.
    setAsideCopies[target.dest.id].push_back({&file, target, attributes, referenceHash});
}

QString RunDrives::leftBehindWords(const QUuid& dest) const
{
    return watch->dropped(dest) ? DriveWords::notResponding : CopyWords::stopped;
}

bool RunDrives::onLeftBehindDrive(const QString& folder) const
{
    for (const EngineDestination& d : ctx_.job.destinations) {
        if (!watch->leftBehind(d.id))
            continue;
        // The drive's root: its volume, else the deepest folder that holds
        // every output planned on it.
        QString root;
        if (d.volumeURL) {
            root = PathText::standardized(*d.volumeURL);
        } else {
            for (const PlannedFile& f : ctx_.job.files) {
                auto out = f.outputs.find(d.id);
                if (out == f.outputs.end())
                    continue;
                const QString at = PathText::deletingLastComponent(PathText::standardized(out->second));
                if (root.isNull()) {
                    root = at;
                    continue;
                }
                // Climbs until the root holds this output's folder too: /V/A/1 and then /V/A/2
                // give /V/A. The added slash keeps /V/A from passing for the parent of /V/AB.
                while (!root.isEmpty() && root != QLatin1String("/") && at != root
                       && !at.startsWith(root + QLatin1Char('/')))
                    root = PathText::deletingLastComponent(root);
            }
        }
        // An empty root would match every absolute path in the test below, so a drive with no
        // usable root is passed over.
        if (root.isEmpty() || root == QLatin1String("/"))
            continue;
        const QString clean = PathText::standardized(folder);
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool RunDrives::waitUntilAnswering(const QUuid& dest)
{
    while (watch->lagging(dest)) {
        if (leftBehind(dest))
            return false;
        std::this_thread::sleep_for(DriveWatch::slice);
    }
    // Asked once more because the lag can also end by the drive being given up between two looks.
    return !leftBehind(dest);
}

void RunDrives::markFull(const QUuid& destinationID)
{
    if (fullDestinations.insert(destinationID).second)
        ctx_.send(CopyEvents::DestinationFull{destinationID});
}

void RunDrives::markThroughDriver(const QUuid& dest)
{
    std::lock_guard lock(driverLock_);
    readThroughDriver_.insert(dest);
}

std::set<QUuid> RunDrives::throughDriver() const
{
    // The copy is made under the lock, so the caller can walk it while other threads add drives.
    std::lock_guard lock(driverLock_);
    return readThroughDriver_;
}

void RunDrives::noteLateFullFlushUnsupported(const QUuid& dest)
{
    std::lock_guard lock(flushLock_);
    lateFullFlushUnsupported_.insert(dest);
}

void RunDrives::gatherLateFullFlushUnsupported()
{
    // The late set is kept, so gathering again only adds what is new.
    std::lock_guard lock(flushLock_);
    fullFlushUnsupported.insert(lateFullFlushUnsupported_.begin(), lateFullFlushUnsupported_.end());
}

} // namespace tolvane
