#include "copy/JobRun.h"

#include "copy/ErrnoWords.h"
#include "copy/FileFlush.h"
#include "copy/LeftoverTemps.h"
#include "copy/LocalCopyEngine.h"
#include "copy/PresenceCheck.h"
#include "copy/VerifyReadAhead.h"
#include "foundation/DriveCheck.h"
#include "foundation/PathText.h"
#include "foundation/SerialQueue.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"
#include "foundation/XXH64.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace tolvane {

namespace {

const std::set<QString>& permanentFailureWords()
{
    static const std::set<QString> words{
        QStringLiteral("Destination is read-only"),
        QStringLiteral("Permission denied"),
        QStringLiteral("File name too long for the destination"),
        QStringLiteral("Storage quota exceeded on the destination"),
        QStringLiteral("Bad destination path"),
        QStringLiteral("Disk full"),
        QStringLiteral("Drive disconnected"),
        QStringLiteral("File too large for the destination's format"),
    };
    return words;
}

// "Disk full" is recognised the same way everywhere: a folder that could not
// be made for lack of space marks its destination full too.
bool saysDiskFull(const QString& reason)
{
    return reason.contains(CopyWords::diskFull);
}

QString hashText(quint64 hash)
{
    return hash == 0 ? QString() : XXH64::hex(hash);
}

} // namespace

JobRun::JobRun(std::shared_ptr<LocalCopyEngine> engine, std::shared_ptr<EventChannel<CopyEvent>> channel, CopyJob job,
               qint64 generation)
    : engine_(std::move(engine)),
      weakEngine_(engine_),
      channel_(std::move(channel)),
      job_(std::move(job)),
      generation_(generation),
      fs_(engine_->fileSystem()),
      names_(fs_),
      folderPresence_(fs_)
{
    progressStep_ = std::max<qint64>(1, engine_->options().progressStep);
    handoffBytes_ = engine_->options().pipelineHandoffBytes;
    // The watch outlives the run in threads a hung drive keeps: its stop test
    // (the run's work in flight is abandoned) holds the engine weakly. A soft
    // stop still wants the copies written so far, so it waits for a drive up
    // to the time-out like any other moment of the run.
    watch_ = std::make_shared<DriveWatch>(
        engine_->options().driveTimeout,
        [weak = weakEngine_, generation = generation_, doubleCheck = job_.doubleCheck] {
            auto engine = weak.lock();
            if (!engine)
                return true;
            const auto s = engine->cancelState();
            return s.cancelledThrough >= generation || (doubleCheck && s.softThrough >= generation);
        },
        engine_->options().driveLag);
}

JobRun::~JobRun()
{
    // Queues first: their tasks use the buffers and boxes below. The publish
    // batch next: what it still holds is delivered into the run state.
    readBehind_.reset();
    verifyQueues_.clear();
    verifyQueueStore_.clear();
    publishBatches_.clear();
    cardReaders_.clear();
    smallLanes_.reset();
    flushPool_.reset();
    fanout_.reset();
}

std::optional<QString> JobRun::awaitFlush(const std::shared_future<FileFlush::Outcome>& flushed, const QUuid& dest)
{
    if (!flushed.valid())
        return std::nullopt;
    // A copy still gathering with others for a flush of its drive is
    // flushed now rather than when the gathering is due.
    if (flushPool_ && flushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        flushPool_->expedite();
    // A flush that a hung drive keeps is waited for only as long as the watch
    // allows; meanwhile the pool lets go of flushes stuck on other drives, so
    // this one is never queued behind them for good.
    while (flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
        if (leftBehind(dest))
            return leftBehindWords(dest);
        if (flushPool_)
            flushPool_->leaveStuck();
    }
    const FileFlush::Outcome out = flushed.get();
    if (out.ok && !out.fullFlush) {
        std::lock_guard lock(flushLock_);
        lateFullFlushUnsupported_.insert(dest);
    }
    if (!out.ok)
        return CopyWords::flushFailureWords(out.error);
    return std::nullopt;
}

bool JobRun::leftBehind(const QUuid& dest)
{
    if (!watch_->givenUp(dest))
        return false;
    if (watch_->dropped(dest)) {
        std::lock_guard lock(droppedLock_);
        if (droppedNoted_.insert(dest).second) {
            QString name = uuidText(dest);
            for (const EngineDestination& d : job_.destinations) {
                if (d.id == dest)
                    name = d.name;
            }
            TPLog::journal(QStringLiteral("DRIVE · ") + name + QStringLiteral(" made no progress for ")
                           + QString::number(watch_->limit().count() / 1000.0) + QStringLiteral(" s — ")
                           + DriveWords::notResponding + QStringLiteral("; dropped from this run"));
        }
    }
    return true;
}

bool JobRun::lagging(const QUuid& dest)
{
    if (!watch_->lagging(dest))
        return false;
    if (laggedNoted_.insert(dest).second) {
        QString name = uuidText(dest);
        for (const EngineDestination& d : job_.destinations) {
            if (d.id == dest)
                name = d.name;
        }
        TPLog::journal(QStringLiteral("DRIVE · ") + name + QStringLiteral(" made no progress for ")
                       + QString::number(watch_->lag().count() / 1000.0)
                       + QStringLiteral(" s — the other drives go on; what it misses is copied once it answers"));
    }
    return true;
}

void JobRun::setAside(const PlannedFile& file, const CopyTarget& target,
                      const std::optional<SourceAttributes>& attributes, std::optional<quint64> referenceHash)
{
    setAsideCopies_[target.dest.id].push_back({&file, target, attributes, referenceHash});
}

QString JobRun::leftBehindWords(const QUuid& dest) const
{
    return watch_->dropped(dest) ? DriveWords::notResponding : CopyWords::stopped;
}

bool JobRun::onLeftBehindDrive(const QString& folder) const
{
    for (const EngineDestination& d : job_.destinations) {
        if (!watch_->leftBehind(d.id))
            continue;
        // The drive's root: its volume, else the deepest folder that holds
        // every output planned on it.
        QString root;
        if (d.volumeURL) {
            root = PathText::standardized(*d.volumeURL);
        } else {
            for (const PlannedFile& f : job_.files) {
                auto out = f.outputs.find(d.id);
                if (out == f.outputs.end())
                    continue;
                const QString at = PathText::deletingLastComponent(PathText::standardized(out->second));
                if (root.isNull()) {
                    root = at;
                    continue;
                }
                while (!root.isEmpty() && root != QLatin1String("/") && at != root
                       && !at.startsWith(root + QLatin1Char('/')))
                    root = PathText::deletingLastComponent(root);
            }
        }
        if (root.isEmpty() || root == QLatin1String("/"))
            continue;
        const QString clean = PathText::standardized(folder);
        if (clean == root || clean.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

void JobRun::markThroughDriver(const QUuid& dest)
{
    std::lock_guard lock(driverLock_);
    readThroughDriver_.insert(dest);
}

bool JobRun::stopRequested() const
{
    auto engine = weakEngine_.lock();
    if (!engine)
        return true;
    const auto s = engine->cancelState();
    return s.cancelledThrough >= generation_ || s.softThrough >= generation_;
}

bool JobRun::mustAbandon() const
{
    auto engine = weakEngine_.lock();
    if (!engine)
        return true;
    const auto s = engine->cancelState();
    return s.cancelledThrough >= generation_ || (job_.doubleCheck && s.softThrough >= generation_);
}

void JobRun::send(CopyEvent event)
{
    channel_->push(std::move(event));
}

void JobRun::record(EngineFileResult result)
{
    results_.push_back(result);
    send(CopyEvents::FileResult{std::move(result)});
}

void JobRun::markFull(const QUuid& destinationID)
{
    if (fullDestinations_.insert(destinationID).second)
        send(CopyEvents::DestinationFull{destinationID});
}

bool JobRun::isPermanentFailure(const QString& reason)
{
    if (reason.isEmpty())
        return false;
    if (reason == CopyWords::disconnected)
        return true;
    if (reason.startsWith(CopyWords::folderPrefix))
        return permanentFailureWords().contains(reason.mid(CopyWords::folderPrefix.size() + 3));
    return permanentFailureWords().contains(reason);
}

void JobRun::refuseAll(EventChannel<CopyEvent>& channel, const CopyJob& job, const QString& reason,
                       bool collectResults)
{
    JobResult result;
    for (const PlannedFile& file : job.files) {
        for (const EngineDestination& dest : job.destinations) {
            auto r = EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, reason, 0);
            if (collectResults)
                result.files.push_back(r);
            channel.push(CopyEvents::FileResult{std::move(r)});
        }
    }
    channel.push(CopyEvents::Finished{std::move(result)});
    channel.finish();
}

bool JobRun::refusedForOwnSource()
{
    statAtStart_.assign(job_.files.size(), std::nullopt);
    for (const PlannedFile& file : job_.files) {
        if (!file.sourceURL)
            continue;
        if (auto lineage = job_.rewraps.find(file.id);
            lineage != job_.rewraps.end() && !lineage->second.outputHash.isEmpty())
            continue;
        const auto inPlace = job_.provenInPlace.find(file.id);
        const QString source = *file.sourceURL;
        const QString sourceName = TextRules::nameKey(PathText::lastComponent(source));
        // The source looked at once for all of its outputs.
        std::optional<Result<FileStat>> sourceStat;
        for (const auto& [destID, output] : file.outputs) {
            // Marked as its own source: proven where it lies, never written.
            if (inPlace != job_.provenInPlace.end() && inPlace->second.contains(destID))
                continue;
            if (TextRules::nameKey(PathText::lastComponent(output)) != sourceName)
                continue;
            // An existing source is its own file: the output is the source
            // only when it is there and is that file (by link or by name).
            // Resolving both paths link by link costs a look at every folder
            // of both, for each of thousands of files; it is left for a
            // source that is not there.
            if (!sourceStat) {
                sourceStat = fs_.stat(source);
                // The same look serves as the file's attributes before it is
                // copied: one look at the card per file, not two.
                if (*sourceStat)
                    statAtStart_[size_t(&file - job_.files.data())] = SourceAttributes{
                        (*sourceStat)->mtimeSec, (*sourceStat)->mtimeNsec, (*sourceStat)->size};
            }
            const auto& b = *sourceStat;
            bool same;
            if (b) {
                // An output its folder cannot hold is not there to be the source.
                if (!folderPresence_.mayHold(output))
                    continue;
                const auto a = fs_.stat(output);
                same = a && a->device == b->device && a->inode == b->inode;
            } else {
                same = PathText::standardized(PathText::resolvingSymlinks(output))
                    == PathText::standardized(PathText::resolvingSymlinks(source));
            }
            if (same) {
                refuseAll(*channel_, job_, RunWords::ownSource, true);
                return true;
            }
        }
    }
    return false;
}

void JobRun::checkDestinationAtStart(const EngineDestination& d)
{
    // A drive pulled before the run leaves its mount point empty, or no
    // folder at all. Either way it is not the drive the user chose: nothing
    // is written there, and nothing is made in its place on the disk beneath.
    // A destination that does not say which drive was seated cannot be told
    // from such a folder, so it is refused the same way.
    QString why;
    if (d.seated.isEmpty()) {
        why = QStringLiteral("the drive that was seated there is not known");
    } else if (d.volumeURL) {
        const auto st = fs_.stat(*d.volumeURL);
        if (!st)
            why = QStringLiteral("its folder is missing");
        else if (!st->isFolder)
            why = QStringLiteral("its path is not a folder");
        else if (fs_.identity(*d.volumeURL) != d.seated)
            why = QStringLiteral("it is no longer the drive that was seated");
    }
    if (!why.isEmpty()) {
        disconnectedDestinations_.insert(d.id);
        TPLog::journal(QStringLiteral("COPY · ") + d.name + QStringLiteral(" is not there at the start — ") + why
                       + QStringLiteral("; nothing is written to ") + d.volumeURL.value_or(d.name));
        return;
    }
    driveIdentities_[d.id] = d.seated;
}

void JobRun::createJobFolders()
{
    for (const auto& [destID, folders] : job_.folders) {
        if (disconnectedDestinations_.contains(destID))
            continue;
        const auto dest = std::find_if(job_.destinations.begin(), job_.destinations.end(),
                                       [&](const EngineDestination& d) { return d.id == destID; });
        const QString within = dest != job_.destinations.end() && dest->volumeURL ? *dest->volumeURL : QString();
        for (const QString& folder : folders) {
            if (stopRequested())
                return;
            std::vector<QString> created;
            const int code = fs_.makeFolders(folder, within, &created);
            createdFolders_.insert(created.begin(), created.end());
            if (code != 0) {
                TPLog::journal(QStringLiteral("EMPTY FOLDER not recreated · ") + PathText::lastComponent(folder)
                               + QStringLiteral(" · ") + qt_error_string(code));
            }
        }
    }
}

namespace {

bool isWithin(const QString& path, const QString& root)
{
    const QString clean = PathText::standardized(path);
    const QString top = PathText::standardized(root);
    return clean == top || clean.startsWith(top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/'));
}

} // namespace

void JobRun::clearLeftovers()
{
    // A run that was killed, or lost its drive, leaves its unverified copies
    // under their temporary names. Kept, they block the next run's names and
    // can fill a drive that would hold the card. Only this engine's own
    // temporaries go, only plain files, only in the folders this run writes,
    // and never while a live run (here or in another process) writes there.
    std::vector<QString> folders;
    std::set<QString> seen;
    // A card's files share a few folders: each is put in standard form and
    // tested against its drive once, not once per file.
    std::vector<QHash<QString, std::optional<QString>>> known(job_.destinations.size());
    for (const PlannedFile& file : job_.files) {
        if (!file.sourceURL)
            continue;
        for (size_t di = 0; di < job_.destinations.size(); ++di) {
            const EngineDestination& d = job_.destinations[di];
            const auto output = file.outputs.find(d.id);
            if (output == file.outputs.end() || disconnectedDestinations_.contains(d.id))
                continue;
            const QString& path = output->second;
            const auto standardFolder = [&]() -> std::optional<QString> {
                QString folder = PathText::deletingLastComponent(PathText::standardized(path));
                if (d.volumeURL && !isWithin(folder, *d.volumeURL))
                    return std::nullopt;
                return folder;
            };
            // An absolute path whose last part is a plain name has the
            // folder of its written parent: that parent is the key.
            const qsizetype cut = path.lastIndexOf(u'/');
            const QStringView name = cut < 0 ? QStringView() : QStringView(path).mid(cut + 1);
            std::optional<QString> folder;
            if (path.startsWith(u'/') && !name.isEmpty() && name != u"." && name != u"..") {
                const QString parent = path.left(cut);
                auto it = known[di].find(parent);
                if (it == known[di].end())
                    it = known[di].insert(parent, standardFolder());
                folder = *it;
            } else {
                folder = standardFolder();
            }
            if (!folder)
                continue;
            if (seen.insert(*folder).second)
                folders.push_back(*folder);
        }
    }
    if (folders.empty() || stopRequested())
        return;
    const QString registry = engine_->options().runRegistry.isEmpty() ? RunClaims::defaultRegistry()
                                                                       : engine_->options().runRegistry;
    claims_ = RunClaims::claim(registry, folders);
    if (!claims_) {
        TPLog::journal(QStringLiteral("COPY · temporaries of earlier runs stay: no run registry at ") + registry);
        return;
    }
    for (const QString& folder : folders) {
        if (stopRequested())
            return;
        if (claims_->claimedByOther(folder))
            continue;
        const std::vector<QString> temps = LeftoverTemps::find(fs_, folder);
        if (temps.empty())
            continue;
        // A run that started since the claims were read, and already wrote
        // here, is seen now: it claimed the folder before it wrote.
        claims_->refresh();
        if (claims_->claimedByOther(folder))
            continue;
        const LeftoverTemps::Cleared cleared = LeftoverTemps::remove(fs_, folder, temps);
        if (!cleared.names.isEmpty())
            TPLog::journal(LeftoverTemps::journalLine(folder, cleared));
    }
}

void JobRun::setUpVerifyQueues()
{
    std::map<QString, std::pair<std::shared_ptr<SerialQueue>, AlignedBuffer*>> byKey;
    const auto& diskKey = engine_->options().diskKey;
    for (const EngineDestination& dest : job_.destinations) {
        QString key = uuidText(dest.id);
        if (dest.volumeURL) {
            const auto found = diskKey ? diskKey(*dest.volumeURL) : physicalDiskKey(*dest.volumeURL);
            if (found)
                key = *found;
        }
        if (dest.volumeURL) {
            const auto& rotational = engine_->options().rotational;
            std::optional<bool> spins;
            if (rotational)
                spins = rotational(*dest.volumeURL);
            else if (const auto facts = VolumeFactsReader::system().facts(*dest.volumeURL))
                spins = facts->rotational;
            if (spins.value_or(false))
                spinning_.insert(dest.id);
        }
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            // "verify." + 8 characters: a thread name Linux can hold whole.
            auto queue = std::make_shared<SerialQueue>(QStringLiteral("verify.") + uuidText(dest.id).left(8));
            verifyBufferStore_.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
            it = byKey.emplace(key, std::make_pair(queue, verifyBufferStore_.back().get())).first;
            verifyQueueStore_.push_back(queue);
        }
        verifyQueues_[dest.id] = it->second.first;
        verifyBuffers_[dest.id] = it->second.second;
        diskKeys_[dest.id] = key;
    }
}

CopyPassContext JobRun::passContext(std::function<void(double)> progress, bool mayLeave)
{
    std::function<bool(const QUuid&)> laggingNow;
    if (mayLeave)
        laggingNow = [watch = watch_](const QUuid& dest) { return watch->lagging(dest); };
    return CopyPassContext{
        fs_,
        driveIdentities_,
        job_.deliveryHash,
        concurrentFanout_,
        [this] { return stopRequested(); },
        *directBuffer_,
        &fanoutPool_,
        bytesLanded_,
        bytesDone_,
        lastReported_,
        progressStep_,
        totalBytes_,
        std::move(progress),
        fullFlushUnsupported_,
        &createdFolders_,
        flushPool_.get(),
        fanout_.get(),
        std::move(laggingNow),
    };
}

void JobRun::addPending(PendingCopy pending)
{
    pending.order = nextOrder_++;
    const QUuid dest = pending.dest.id;
    pending_.push_back(std::move(pending));
    pendingByDestination_[dest].push_back(std::prev(pending_.end()));
}

void JobRun::takeBackPendingOf(const QUuid& fileID, const QString& reason, qint64 attempts)
{
    std::vector<std::list<PendingCopy>::iterator> mine;
    for (auto& [dest, fifo] : pendingByDestination_) {
        // A file's own copies are the newest of each destination: hand-off
        // happens only after the file is done.
        while (!fifo.empty() && fifo.back()->fileID == fileID) {
            mine.push_back(fifo.back());
            fifo.pop_back();
        }
    }
    std::sort(mine.begin(), mine.end(), [](auto a, auto b) { return a->order < b->order; });
    for (auto it : mine) {
        if (!leftBehind(it->dest.id))
            fs_.unlink(it->temp);
        record(EngineFileResult::plain(fileID, it->dest.id, FileStatus::flagged, reason, attempts));
        pending_.erase(it);
    }
}

void JobRun::copyFile(const PlannedFile& file)
{
    if (auto start = startFile(file))
        finishFile(*start, std::nullopt);
}

std::optional<JobRun::FileStart> JobRun::startFile(const PlannedFile& file)
{
    // 1. No source path.
    if (!file.sourceURL) {
        for (const EngineDestination& dest : job_.destinations) {
            if (file.outputs.contains(dest.id))
                record(EngineFileResult::plain(file.id, dest.id, FileStatus::skipped, RunWords::noSourcePath, 1));
        }
        return std::nullopt;
    }
    const QString source = *file.sourceURL;

    // 2, 3.
    send(CopyEvents::ActiveFile{file.savedAs, file.sizeBytes, file.id});
    // Looked at already by the refusal test, at the start of the run: a
    // change since then still shows when the card is looked at again.
    std::optional<SourceAttributes> attributes;
    if (const size_t index = size_t(&file - job_.files.data());
        index < statAtStart_.size() && statAtStart_[index])
        attributes = std::exchange(statAtStart_[index], std::nullopt);
    else
        attributes = readSourceAttributes(fs_, source);
    if (attributes)
        sourcesSeen_.push_back({file.id, source, *attributes});

    // 4. Screening.
    std::vector<CopyTarget> targets;
    for (const EngineDestination& dest : job_.destinations) {
        auto output = file.outputs.find(dest.id);
        if (output == file.outputs.end())
            continue;
        if (const auto inPlace = job_.provenInPlace.find(file.id);
            inPlace != job_.provenInPlace.end() && inPlace->second.contains(dest.id)) {
            // The output already is this file (a rewrapped movie published in
            // the drive's delivery folder): read back against the hash its
            // rewrap recorded, and never a target, so the file is never
            // copied onto itself.
            bool throughDriver = false;
            EngineFileResult proven = PresenceCheck::provenInPlace(
                fs_, names_, file, job_, {dest, output->second}, *directBuffer_, [this] { return stopRequested(); },
                throughDriver);
            if (proven.status == FileStatus::verified) {
                if (throughDriver)
                    markThroughDriver(dest.id);
                verifiedByDestination_[dest.id] += 1;
                send(CopyEvents::Landed{file.id, dest.id});
            }
            record(std::move(proven));
        } else if (fullDestinations_.contains(dest.id)) {
            record(EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, CopyWords::diskFull, 0));
        } else if (disconnectedDestinations_.contains(dest.id)) {
            record(EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, CopyWords::disconnected, 0));
        } else if (leftBehind(dest.id)) {
            record(EngineFileResult::plain(file.id, dest.id, FileStatus::flagged, leftBehindWords(dest.id), 0));
        } else if (!writtenPaths_.insert(TextRules::nameKey(output->second)).second) {
            record(EngineFileResult::plain(file.id, dest.id, FileStatus::skipped, RunWords::alreadyWritten, 1));
        } else if (!catchingUp_ && lagging(dest.id)) {
            // Not fed while it lags: the card goes on for the other drives.
            setAside(file, {dest, output->second}, attributes, std::nullopt);
        } else {
            targets.push_back({dest, output->second});
        }
    }

    // 5. Already present.
    PresenceOutcome presence = PresenceCheck::check(fs_, names_, file, job_, targets, *directBuffer_,
                                                    [this] { return stopRequested(); }, sourceUnstable_,
                                                    &folderPresence_);
    if (presence.rewrapMismatch) {
        for (const CopyTarget& t : targets)
            record(EngineFileResult::plain(file.id, t.dest.id, FileStatus::flagged, RunWords::rewrapMismatch, 1));
        return std::nullopt;
    }
    FileStart start;
    start.file = &file;
    start.source = source;
    start.attributes = attributes;
    start.targets = presence.targets;
    start.presence = std::move(presence);
    start.recordedOutput = [&]() -> std::optional<QString> {
        auto lineage = job_.rewraps.find(file.id);
        if (lineage == job_.rewraps.end() || lineage->second.outputHash.isEmpty())
            return std::nullopt;
        return lineage->second.outputHash;
    }();
    return start;
}

void JobRun::finishFile(FileStart& start, std::optional<CopyPassOutcome> firstPass)
{
    const PlannedFile& file = *start.file;
    const QString& source = start.source;
    const std::optional<SourceAttributes>& attributes = start.attributes;
    std::vector<CopyTarget> targets = std::move(start.targets);
    PresenceOutcome& presence = start.presence;
    std::optional<quint64> referenceHash = presence.referenceHash;
    const std::optional<QString>& recordedOutput = start.recordedOutput;

    // 6. Copy attempts. The first may be made already: its copies are on
    // the drives and are taken in whatever happens now.
    const qint64 bytesAtStart = bytesDone_;
    std::map<QUuid, QString> reasons;
    std::vector<CopyTarget> lost; // on drives left behind: never written again this run
    std::vector<CopyTarget> aside; // on drives that lagged behind the others: made again later
    int attempt = 0;
    bool sourceMissing = false;
    bool unstableHere = false;
    const auto& pauses = engine_->options().retryPauses;
    while (!targets.empty()) {
        const bool made = attempt == 0 && firstPass;
        if (!made && stopRequested())
            break;
        if (attempt > 0) {
            std::this_thread::sleep_for(pauses[size_t(std::min(attempt, 2))]);
            if (stopRequested())
                break;
        }
        CopyPassOutcome outcome;
        if (made) {
            outcome = std::move(*firstPass);
        } else {
            // A copy made again after the others has its drive to itself:
            // nothing to leave it for, and its file's progress is counted.
            CopyPassContext ctx = passContext([this](double p) { send(CopyEvents::Progress{p}); }, !catchingUp_);
            outcome = copyPass(source, file.sizeBytes, attributes, targets, attempt == 0 && !catchingUp_, ctx);
        }
        ++attempt;

        std::optional<QString> takeBack; // the reason every copy of this file is taken back with
        if (outcome.complete) {
            if (!referenceHash) {
                referenceHash = outcome.hash;
            } else if (outcome.hash != *referenceHash) {
                sourceUnstable_ = true;
                unstableHere = true;
                takeBack = RunWords::unstable;
            }
            // A rewrapped output must still be the file its rewrap recorded,
            // whether or not a drive already held a copy of it.
            if (!takeBack && recordedOutput && XXH64::hex(outcome.hash) != *recordedOutput)
                takeBack = RunWords::rewrapMismatch;
        }
        if (takeBack) {
            for (const WrittenCopy& w : outcome.written)
                fs_.unlink(w.tempPath);
            for (const CopyTarget& t : targets)
                reasons[t.dest.id] = *takeBack;
            takeBackPendingOf(file.id, *takeBack, attempt);
            break; // every target of this pass stays a target
        }

        std::set<QUuid> writtenIds;
        for (const WrittenCopy& w : outcome.written) {
            writtenIds.insert(w.dest.id);
            PendingCopy p{file.id, source, file.sizeBytes, w.dest};
            p.temp = w.tempPath;
            p.final = w.finalPath;
            p.srcHash = outcome.hash;
            p.srcDelivery = outcome.deliveryHex;
            p.copyAttempts = attempt;
            p.flushed = w.flushed;
            auto landed = bytesLanded_.find(w.dest.id);
            p.landedAtBytes = landed == bytesLanded_.end() ? 0 : landed->second;
            addPending(std::move(p));
            send(CopyEvents::Landed{file.id, w.dest.id});
        }
        for (const auto& [id, text] : outcome.reasons) {
            if (!writtenIds.contains(id))
                reasons[id] = text;
        }
        std::vector<CopyTarget> remaining;
        for (const CopyTarget& t : targets) {
            if (writtenIds.contains(t.dest.id))
                continue;
            // Not a failed attempt: the drive lagged while the others went on.
            if (outcome.setAside.contains(t.dest.id) && !leftBehind(t.dest.id)) {
                aside.push_back(t);
                continue;
            }
            if (leftBehind(t.dest.id)) {
                reasons[t.dest.id] = leftBehindWords(t.dest.id);
                lost.push_back(t);
            } else {
                remaining.push_back(t);
            }
        }
        targets = std::move(remaining);
        if (outcome.sourceErrno == ENOENT) {
            sourceMissing = true;
            break;
        }
        const bool allPermanent = std::all_of(targets.begin(), targets.end(), [&](const CopyTarget& t) {
            auto r = reasons.find(t.dest.id);
            return isPermanentFailure(r == reasons.end() ? QString() : r->second);
        });
        if (allPermanent || attempt == 3)
            break;
    }

    // Copies set aside are made again once their drive answers; a stop
    // leaves them undone.
    if (!aside.empty()) {
        if (stopRequested() || sourceMissing || unstableHere) {
            targets.insert(targets.end(), aside.begin(), aside.end());
        } else {
            for (const CopyTarget& t : aside)
                setAside(file, t, attributes, referenceHash);
        }
    }

    // 7. Results of the targets not written.
    const qint64 attempts = std::max(attempt, 1);
    targets.insert(targets.end(), lost.begin(), lost.end());
    for (const CopyTarget& t : targets) {
        FileStatus status = FileStatus::flagged;
        QString reason;
        if (sourceMissing) {
            status = FileStatus::skipped;
            reason = RunWords::sourceNotFound;
        } else if (auto r = reasons.find(t.dest.id); r != reasons.end()) {
            reason = r->second;
        } else {
            reason = stopRequested() ? CopyWords::stopped : RunWords::copyFailed;
        }
        if (reason == CopyWords::disconnected)
            disconnectedDestinations_.insert(t.dest.id);
        if (saysDiskFull(reason))
            markFull(t.dest.id);
        record(EngineFileResult::plain(file.id, t.dest.id, status, reason, attempts));
    }

    // 9. Already-present copies.
    for (const QUuid& id : presence.readThroughDriver)
        markThroughDriver(id);
    for (EngineFileResult& r : presence.presentResults) {
        if (unstableHere) {
            record(EngineFileResult::plain(file.id, r.destinationID, FileStatus::flagged, RunWords::unstable, 0));
        } else {
            verifiedByDestination_[r.destinationID] += 1;
            send(CopyEvents::Landed{file.id, r.destinationID});
            record(std::move(r));
        }
    }

    // A copy made again after the others counted its file already; it is
    // verified with the others of its drive, not on a queue.
    if (catchingUp_)
        return;

    // 10. Progress stands at the planned sizes handled so far.
    bytesDone_ = bytesAtStart + file.sizeBytes;
    lastReported_ = bytesDone_;
    send(CopyEvents::Progress{double(bytesDone_) / double(totalBytes_) * 0.5});

    // 11.
    if (readBehind_)
        readBehind(file);
    if (pipelinedVerify_)
        handOff();
}

void JobRun::readBehind(const PlannedFile& file)
{
    if (file.sizeBytes >= SmallCopyLanes::largest)
        return;
    // The file's copies are the newest of each destination, and only now,
    // past every attempt of the file, none of them can be taken back.
    for (auto& [dest, fifo] : pendingByDestination_) {
        if (spinning_.contains(dest))
            continue;
        for (auto it = fifo.rbegin(); it != fifo.rend() && (*it)->fileID == file.id; ++it) {
            PendingCopy& p = **it;
            if (p.readBehind)
                continue;
            p.readBehind = readBehind_->add(
                VerifyReadAhead::Item{p.temp, p.srcDelivery, p.flushed, p.sizeBytes, p.dest.id}, publishStep(p));
        }
    }
}

VerifyReadAhead::PublishStep JobRun::publishStep(const PendingCopy& p) const
{
    // Readers compare and publish what they read: on a card of stills the
    // rename costs the verification as much as the read-back. The step holds
    // its own copies of what it needs: a reader stuck in it on a drive that
    // stopped answering may come back after the run is gone.
    return [fs = engine_->sharedFileSystem(), temp = p.temp, final = p.final, hash = p.srcHash,
            delivery = p.srcDelivery, kind = job_.deliveryHash](const Publisher::ReadBack& read, char* buffer) {
        NameProver names(*fs);
        Publisher publisher(*fs, names, false);
        return std::optional<PublishOutcome>(publisher.publishRead(read, temp, final, hash, delivery, buffer, kind));
    };
}

void JobRun::copyAgain(const SetAsideCopy& copy)
{
    const PlannedFile& file = *copy.file;
    FileStart start;
    start.file = &file;
    start.source = *file.sourceURL;
    start.attributes = copy.attributes;
    start.presence = PresenceCheck::check(fs_, names_, file, job_, {copy.target}, *directBuffer_,
                                          [this] { return stopRequested(); }, sourceUnstable_, &folderPresence_);
    start.targets = start.presence.targets;
    if (start.presence.rewrapMismatch) {
        record(EngineFileResult::plain(file.id, copy.target.dest.id, FileStatus::flagged, RunWords::rewrapMismatch,
                                       1));
        return;
    }
    // The card read now must give what it gave the other drives.
    if (copy.referenceHash && start.presence.referenceHash && *copy.referenceHash != *start.presence.referenceHash) {
        sourceUnstable_ = true;
        record(EngineFileResult::plain(file.id, copy.target.dest.id, FileStatus::flagged, RunWords::unstable, 0));
        return;
    }
    if (copy.referenceHash)
        start.presence.referenceHash = copy.referenceHash;
    if (auto lineage = job_.rewraps.find(file.id);
        lineage != job_.rewraps.end() && !lineage->second.outputHash.isEmpty())
        start.recordedOutput = lineage->second.outputHash;
    finishFile(start, std::nullopt);
}

void JobRun::sendToLanes(FileStart start)
{
    // Reading and hashing a small file costs as much as writing its copies:
    // a few readers do it, so the card has several reads under way while
    // the copy thread screens the next files. Each reader takes a few files
    // at a time and hands their copies to the lanes together: one wake-up of
    // a reader, and of each drive's threads, for the group instead of one
    // for every file and copy.
    constexpr size_t groupFiles = 8;
    constexpr qint64 groupBytes = 2LL * 1024 * 1024;
    auto promise = std::make_shared<std::promise<CardRead>>();
    InFlight flight;
    flight.read = promise->get_future().share();
    const qint64 size = std::max<qint64>(start.file->sizeBytes, 0);
    unread_.push_back({promise, start.source, start.file->sizeBytes, start.targets, start.attributes});
    unreadBytes_ += size;
    inFlightBytes_ += size;
    flight.start = std::move(start);
    inFlight_.push_back(std::move(flight));
    if (unread_.size() >= groupFiles || unreadBytes_ >= groupBytes)
        sendUnread();
}

void JobRun::sendUnread()
{
    if (unread_.empty())
        return;
    SerialQueue& reader = *cardReaders_[nextReader_++ % cardReaders_.size()];
    reader.async([this, group = std::move(unread_)]() mutable {
        std::vector<CardRead> reads(group.size());
        std::vector<SmallCopyLanes::Request> requests;
        std::vector<std::pair<size_t, QUuid>> owners; // the file and drive of each request
        for (size_t i = 0; i < group.size(); ++i) {
            const Unread& u = group[i];
            if (auto bytes = readCard(reads[i], u.source, u.size, u.targets)) {
                for (const CopyTarget& t : u.targets) {
                    requests.push_back({t, *bytes, u.attributes});
                    owners.emplace_back(i, t.dest.id);
                }
            }
        }
        const std::vector<SmallCopyLanes::TicketPtr> tickets = smallLanes_->write(std::move(requests));
        for (size_t k = 0; k < tickets.size(); ++k)
            reads[owners[k].first].copies.emplace_back(owners[k].second, tickets[k]);
        for (size_t i = 0; i < group.size(); ++i)
            group[i].promise->set_value(std::move(reads[i]));
    });
    unread_.clear();
    unreadBytes_ = 0;
}

std::optional<SmallCopyLanes::Bytes> JobRun::readCard(CardRead& read, const QString& source, qint64 size,
                                                      const std::vector<CopyTarget>& targets)
{
    // As the copy pass does, but the copies are written by the lanes: the
    // card read whole (through its cache, dropped again after), hashed, and
    // each destination handed the bytes.
    CopyPassOutcome& out = read.firstPass;
    const auto failAll = [&](const QString& words) {
        for (const CopyTarget& t : targets)
            out.reasons[t.dest.id] = words;
    };
    // Room for one byte more than planned, to see a file that grew.
    const qint64 room = std::max<qint64>(size, 0) + 1;
    SmallCopyLanes::Bytes bytes{std::make_shared_for_overwrite<char[]>(size_t(room)), 0};
    const int fd = fs_.openRead(source, false);
    bool readWell = false;
    if (fd < 0) {
        failAll(errnoWords(-fd));
        out.sourceErrno = -fd;
    } else {
        readWell = true;
        while (bytes.length < room) {
            const qint64 n = fs_.read(fd, bytes.data.get() + bytes.length, room - bytes.length);
            if (n == -EINTR)
                continue;
            if (n < 0) {
                failAll(errnoWords(int(-n)));
                readWell = false;
                break;
            }
            if (n == 0)
                break;
            bytes.length += n;
        }
        fs_.dropCache(fd);
        fs_.close(fd);
    }
    if (readWell && bytes.length != size) {
        failAll(CopyWords::changedWhileCopying);
        readWell = false;
    }
    if (!readWell)
        return std::nullopt;
    out.complete = true;
    out.hash = XXH64::of(bytes.data.get(), size_t(bytes.length));
    if (job_.deliveryHash != HashKind::xxh64) {
        if (auto delivery = DeliveryHasher::make(job_.deliveryHash)) {
            delivery->update(bytes.data.get(), bytes.length);
            out.deliveryHex = delivery->finalize();
        }
    }
    return bytes;
}

bool JobRun::settleOldest(bool onlyIfDone)
{
    if (inFlight_.empty())
        return false;
    // A file still gathered for the readers would never come.
    if (!onlyIfDone)
        sendUnread();
    InFlight& flight = inFlight_.front();
    const auto now = std::chrono::seconds(0);
    if (onlyIfDone) {
        if (flight.read.wait_for(now) != std::future_status::ready)
            return false;
        for (const auto& [dest, ticket] : flight.read.get().copies) {
            if (ticket->copy.wait_for(now) != std::future_status::ready)
                return false;
        }
    }
    // The card is waited for as the copy pass waits for it.
    CardRead read = flight.read.get();
    CopyPassOutcome& out = read.firstPass;
    for (const auto& [dest, ticket] : read.copies) {
        // A copy on a drive that stopped answering is not waited for: its
        // target counts as lost, as in the copy pass. One on a drive that
        // lags behind the others is let go of and made again later.
        bool ready = true;
        while (ticket->copy.wait_for(DriveWatch::slice) != std::future_status::ready) {
            if (leftBehind(dest)) {
                ready = false;
                break;
            }
            if (lagging(dest) && smallLanes_->leave(ticket)) {
                out.setAside.insert(dest);
                ready = false;
                break;
            }
        }
        if (!ready)
            continue;
        const SmallCopyLanes::Copy& c = ticket->copy.get();
        createdFolders_.insert(c.createdFolders.begin(), c.createdFolders.end());
        bytesLanded_[dest] += c.landed;
        if (c.written)
            out.written.push_back(*c.written);
        else if (!c.leftBehind)
            out.reasons[dest] = c.reason;
    }
    inFlightBytes_ -= std::max<qint64>(flight.start.file->sizeBytes, 0);
    FileStart start = std::move(flight.start);
    inFlight_.pop_front();
    finishFile(start, std::move(out));
    return true;
}

void JobRun::settleAllInFlight()
{
    while (settleOldest(false)) {
    }
}

void JobRun::handOff()
{
    std::vector<std::list<PendingCopy>::iterator> ready;
    for (auto& [dest, fifo] : pendingByDestination_) {
        auto landed = bytesLanded_.find(dest);
        const qint64 landedNow = landed == bytesLanded_.end() ? 0 : landed->second;
        if (!verifyQueues_.contains(dest) || !verifyBuffers_.contains(dest))
            continue;
        // Copies of one destination landed in order: the ones ready are a prefix.
        while (!fifo.empty() && landedNow - fifo.front()->landedAtBytes >= handoffBytes_) {
            // One read back behind the copy already is not read again.
            if (!fifo.front()->readBehind)
                ready.push_back(fifo.front());
            fifo.pop_front();
        }
    }
    std::sort(ready.begin(), ready.end(), [](auto a, auto b) { return a->order < b->order; });
    for (auto it : ready) {
        PendingCopy pending = std::move(*it);
        pending_.erase(it);
        const QUuid dest = pending.dest.id;
        AlignedBuffer* buffer = verifyBuffers_[dest];
        verifyQueues_[dest]->async([this, pending = std::move(pending), buffer]() mutable {
            verifyPipelined(std::move(pending), buffer);
        });
    }
}

void JobRun::verifyPipelined(PendingCopy pending, AlignedBuffer* ownBuffer)
{
    const QUuid dest = pending.dest.id;
    // A drive that lags holds up nobody: the copy waits for the catch-up,
    // once the drive answers again.
    const auto park = [&] {
        std::lock_guard lock(verifyLock_);
        laggedPipelined_.push_back(std::move(pending));
    };
    if (pending.flushed.valid() && flushPool_
        && pending.flushed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        flushPool_->expedite();
    while (pending.flushed.valid() && pending.flushed.wait_for(DriveWatch::slice) != std::future_status::ready) {
        if (leftBehind(dest) || mustAbandon())
            break;
        if (watch_->lagging(dest))
            return park();
        if (flushPool_)
            flushPool_->leaveStuck();
    }
    const std::optional<QString> flushFailure = awaitFlush(pending.flushed, dest);
    pending.flushed = {};
    if (mustAbandon()) {
        if (!leftBehind(dest))
            fs_.unlink(pending.temp);
        auto r = EngineFileResult::plain(pending.fileID, dest, FileStatus::flagged, CopyWords::stopped, 1);
        {
            std::lock_guard lock(verifyLock_);
            pipelinedResults_.push_back(r);
        }
        send(CopyEvents::FileResult{std::move(r)});
        return;
    }
    // A copy on a drive left behind is never read (the serial verification
    // flags it); one whose flush failed is written again there.
    if (flushFailure || leftBehind(dest)) {
        if (!leftBehind(dest))
            fs_.unlink(pending.temp);
        pending.earlyReason = flushFailure ? *flushFailure : leftBehindWords(dest);
        std::lock_guard lock(verifyLock_);
        deferredVerifies_.push_back(std::move(pending));
        return;
    }
    if (watch_->lagging(dest))
        return park();
    Publisher publisher(fs_, names_, false);
    PublishOutcome out;
    {
        DriveWatch::Busy busy(watch_.get(), dest);
        out = publisher.verifyAndPublish(
            pending.temp, pending.final, pending.srcHash, pending.srcDelivery, ownBuffer->data(),
            [this, dest](qint64) { watch_->progress(dest); }, job_.deliveryHash, [this] { return mustAbandon(); });
    }
    if (out.throughDriver)
        markThroughDriver(dest);
    if (!out.ok) {
        pending.earlyReason = out.reason;
        std::lock_guard lock(verifyLock_);
        deferredVerifies_.push_back(std::move(pending));
        return;
    }
    auto r = EngineFileResult::make(pending.fileID, dest, FileStatus::verified, XXH64::hex(pending.srcHash),
                                    pending.srcDelivery, QString(), pending.copyAttempts, out.name, out.landed,
                                    out.alreadyPresent);
    const QString folder = PathText::deletingLastComponent(pending.final);
    const bool alreadyPresent = out.alreadyPresent;
    holdPublished(pending, std::move(r), alreadyPresent, [this, dest, folder, alreadyPresent](EngineFileResult r) {
        {
            std::lock_guard lock(verifyLock_);
            if (r.status == FileStatus::verified) {
                if (!alreadyPresent)
                    pipelinedPublishedFolders_.insert(folder);
                pipelinedVerified_[dest] += 1;
            }
            pipelinedResults_.push_back(r);
        }
        send(CopyEvents::FileResult{std::move(r)});
    });
}

void JobRun::holdPublished(const PendingCopy& pending, EngineFileResult result, bool alreadyPresent,
                           std::function<void(EngineFileResult)> deliver)
{
    PublishBatch::Pair pair;
    pair.result = std::move(result);
    pair.finalPath = pending.final;
    pair.driveRoot = pending.dest.volumeURL.value_or(QString());
    pair.renamed = !alreadyPresent;
    pair.bytes = pending.sizeBytes;
    pair.drive = pending.dest.id;
    pair.deliver = std::move(deliver);
    batchFor(pending.dest.id).add(std::move(pair));
}

void JobRun::verifyEntry(PendingCopy& p, bool handedBack, std::optional<Publisher::ReadBack> ahead,
                         std::optional<PublishOutcome> published)
{
    qint64 attempts = p.copyAttempts;
    std::optional<QString> reason;
    NameProof name = NameProof::unchecked;
    QString landed;
    bool alreadyPresent = false;
    bool success = false;
    bool underFinalName = false; // the last publish left the copy under its final name
    Publisher publisher(fs_, names_, false);
    const auto abandon = [this] { return mustAbandon(); };
    const auto take = [&](const PublishOutcome& out) {
        reason = out.reason;
        name = out.name;
        landed = out.landed;
        alreadyPresent = out.alreadyPresent;
        underFinalName = out.ok;
        if (out.throughDriver)
            markThroughDriver(p.dest.id);
    };

    // 1. First verification; nothing is asked of a drive left behind. A copy
    // a reader published already was read back after its flush succeeded;
    // a drive left behind since is met by the publish batch.
    if (published && !handedBack) {
        (void)awaitFlush(p.flushed, p.dest.id); // its flush succeeded; noted if only the weaker one
        p.flushed = {};
        verifyBytesDone_ += p.sizeBytes;
        take(*published);
        success = published->ok;
    } else if (leftBehind(p.dest.id)) {
        p.flushed = {};
        reason = leftBehindWords(p.dest.id);
    } else if (!handedBack) {
        const auto progress = [this](qint64 n) {
            verifyBytesDone_ += n;
            if (verifyBytesDone_ - verifyLastReported_ >= progressStep_) {
                verifyLastReported_ = verifyBytesDone_;
                send(CopyEvents::Progress{
                    std::min(1.0, 0.5 + double(verifyBytesDone_) / double(verifyTotalBytes_) * 0.5)});
            }
        };
        if (auto failure = awaitFlush(p.flushed, p.dest.id)) {
            // A copy whose flush failed is never read back: it is written again.
            if (!leftBehind(p.dest.id))
                fs_.unlink(p.temp);
            reason = failure;
        } else if (ahead) {
            progress(p.sizeBytes);
            const PublishOutcome out = publisher.publishRead(*ahead, p.temp, p.final, p.srcHash, p.srcDelivery,
                                                             directBuffer_->data(), job_.deliveryHash);
            take(out);
            success = out.ok;
        } else {
            DriveWatch::Busy busy(watch_.get(), p.dest.id);
            const PublishOutcome out = publisher.verifyAndPublish(
                p.temp, p.final, p.srcHash, p.srcDelivery, directBuffer_->data(),
                [&](qint64 n) {
                    watch_->progress(p.dest.id);
                    progress(n);
                },
                job_.deliveryHash, abandon);
            take(out);
            success = out.ok;
        }
        p.flushed = {};
    } else {
        reason = p.earlyReason.value_or(PublishWords::mismatch);
    }

    // 2. A copy that did not match is written and verified again while the
    // file's attempts allow.
    while (!success) {
        if (stopRequested() || attempts > 2 || leftBehind(p.dest.id))
            break;
        // A copy that did not match, or whose flush failed behind the copy,
        // gets another copy as long as attempts allow.
        if (!reason || (*reason != PublishWords::mismatch && *reason != CopyWords::flushFailed))
            break;
        const auto attributes = readSourceAttributes(fs_, p.srcURL);
        CopyPassContext ctx = passContext({});
        const CopyPassOutcome outcome
            = copyPass(p.srcURL, p.sizeBytes, attributes, {CopyTarget{p.dest, p.final}}, false, ctx);
        if (outcome.written.empty()) {
            ++attempts;
            if (auto r = outcome.reasons.find(p.dest.id); r != outcome.reasons.end())
                reason = r->second;
            break;
        }
        if (outcome.hash != p.srcHash) {
            sourceUnstable_ = true;
            for (const WrittenCopy& w : outcome.written)
                fs_.unlink(w.tempPath);
            ++attempts;
            reason = RunWords::unstable;
            break;
        }
        if (auto failure = awaitFlush(outcome.written.front().flushed, p.dest.id)) {
            if (!leftBehind(p.dest.id))
                fs_.unlink(p.temp);
            ++attempts;
            reason = failure;
            name = NameProof::unchecked;
            landed.clear();
            alreadyPresent = false;
            continue;
        }
        const PublishOutcome out = publisher.verifyAndPublish(p.temp, p.final, outcome.hash, p.srcDelivery,
                                                              directBuffer_->data(), [](qint64) {},
                                                              job_.deliveryHash, abandon);
        ++attempts;
        take(out);
        success = out.ok;
    }

    // 3. Double Check: the card read once more, once per file.
    if (success && job_.doubleCheck) {
        std::optional<DoubleCheck> verdict;
        if (auto known = doubleCheckVerdicts_.find(p.fileID); known != doubleCheckVerdicts_.end()) {
            verdict = known->second;
        } else {
            DeviceReader reader(fs_);
            XXH64::Streaming xxh(0);
            bool throughToEnd = false;
            if (reader.open(p.srcURL, true) == 0) {
                for (;;) {
                    if (stopRequested())
                        break;
                    const qint64 n = reader.read(directBuffer_->data(), engineBlockSize);
                    if (n < 0)
                        break;
                    if (n == 0) {
                        throughToEnd = true;
                        break;
                    }
                    xxh.update(directBuffer_->data(), n);
                }
            }
            reader.close();
            if (throughToEnd) {
                verdict = xxh.digest() == p.srcHash ? DoubleCheck::same : DoubleCheck::differs;
                doubleCheckVerdicts_[p.fileID] = *verdict;
            } else if (stopRequested()) {
                reason = RunWords::stoppedBeforeDoubleCheck;
                success = false;
            } else {
                verdict = DoubleCheck::unreadable;
                doubleCheckVerdicts_[p.fileID] = *verdict;
            }
        }
        if (verdict && *verdict != DoubleCheck::same) {
            sourceUnstable_ = true;
            reason = *verdict == DoubleCheck::differs ? RunWords::unstable : RunWords::doubleCheckUnreadable;
            success = false;
        }
    }

    EngineFileResult result;
    if (!success) {
        // 4. Give up.
        const QString text = reason.value_or(RunWords::copyFailed);
        if (saysDiskFull(text))
            markFull(p.dest.id);
        result = EngineFileResult::make(p.fileID, p.dest.id, FileStatus::flagged, hashText(p.srcHash), p.srcDelivery,
                                        text, attempts, name, landed, alreadyPresent);
    } else {
        // 5. Success.
        result = EngineFileResult::make(p.fileID, p.dest.id, FileStatus::verified, hashText(p.srcHash),
                                        p.srcDelivery, QString(), attempts, name, landed, alreadyPresent);
    }

    // 6. Report: a copy under its final name once that name is on the drive
    // and proven; it counts as verified only then.
    if (underFinalName) {
        const QUuid dest = p.dest.id;
        const QString folder = PathText::deletingLastComponent(p.final);
        holdPublished(p, std::move(result), alreadyPresent, [this, dest, folder, alreadyPresent](EngineFileResult r) {
            if (r.status == FileStatus::verified) {
                verifiedByDestination_[dest] += 1;
                if (!alreadyPresent)
                    publishedFolders_.insert(folder);
            }
            record(std::move(r));
        });
    } else {
        record(std::move(result));
    }
    verifyBytesSettled_ += p.sizeBytes;
    verifyBytesDone_ = std::max(verifyBytesDone_, verifyBytesSettled_);
    verifyLastReported_ = verifyBytesDone_;
    send(CopyEvents::Progress{std::min(1.0, 0.5 + double(verifyBytesSettled_) / double(verifyTotalBytes_) * 0.5)});
}

PublishBatch& JobRun::batchFor(const QUuid& dest)
{
    // Every destination has its batch from the start and the map never
    // changes after, so the verify queues look it up without a lock.
    return *batchOf_.at(dest);
}

bool JobRun::drainQueues(bool passOverLagging)
{
    bool all = true;
    for (const auto& queue : verifyQueueStore_) {
        std::vector<QUuid> served;
        for (const auto& [dest, q] : verifyQueues_) {
            if (q == queue)
                served.push_back(dest);
        }
        while (!queue->drainFor(DriveWatch::slice)) {
            // A queue is passed over only while every drive it serves lags,
            // or was given up on: its task may be held by the drive.
            const bool held = !served.empty() && std::all_of(served.begin(), served.end(), [&](const QUuid& d) {
                return (passOverLagging && watch_->lagging(d)) || leftBehind(d);
            });
            if (held) {
                // Come back to it once its drives answer again; a queue held
                // by drives given up on is not waited for at all.
                for (const QUuid& d : served) {
                    if (!leftBehind(d))
                        passedOver_.insert(d);
                }
                all = false;
                break;
            }
        }
    }
    return all;
}

void JobRun::mergePipelined()
{
    std::lock_guard lock(verifyLock_);
    results_.insert(results_.end(), pipelinedResults_.begin(), pipelinedResults_.end());
    pipelinedResults_.clear();
    for (const auto& [dest, count] : pipelinedVerified_)
        verifiedByDestination_[dest] += count;
    pipelinedVerified_.clear();
    publishedFolders_.insert(pipelinedPublishedFolders_.begin(), pipelinedPublishedFolders_.end());
    pipelinedPublishedFolders_.clear();
}

void JobRun::settleBatches(bool passOverLagging)
{
    for (const DiskBatch& disk : publishBatches_) {
        // A batch under way on a drive that lags (or was given up on) would
        // hold this thread until the drive answers. One on a drive given up
        // on is settled only when nothing of it is under way there; it is
        // never come back to.
        const auto any = [&](const auto& test) { return std::any_of(disk.drives.begin(), disk.drives.end(), test); };
        if (any([&](const QUuid& d) { return leftBehind(d); })) {
            if (!disk.batch->underWay())
                disk.batch->settleAll();
            continue;
        }
        if (passOverLagging && any([&](const QUuid& d) { return watch_->lagging(d); })) {
            passedOver_.insert(disk.drives.begin(), disk.drives.end());
            continue;
        }
        disk.batch->settleAll();
    }
}

JobRun::VerifyList JobRun::takeVerifyList(const std::optional<QUuid>& only)
{
    VerifyList list;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (only && it->dest.id != *only) {
            ++it;
            continue;
        }
        list.emplace_back(std::move(*it), false);
        it = pending_.erase(it);
    }
    pendingByDestination_.clear();
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        pendingByDestination_[it->dest.id].push_back(it);
    std::lock_guard lock(verifyLock_);
    const auto takeFrom = [&](std::vector<PendingCopy>& box, bool handedBack) {
        std::vector<PendingCopy> kept;
        for (PendingCopy& p : box) {
            if (only && p.dest.id != *only)
                kept.push_back(std::move(p));
            else
                list.emplace_back(std::move(p), handedBack);
        }
        box.swap(kept);
    };
    takeFrom(laggedPipelined_, false);
    takeFrom(deferredVerifies_, true);
    return list;
}

bool JobRun::waitUntilAnswering(const QUuid& dest)
{
    while (watch_->lagging(dest)) {
        if (leftBehind(dest))
            return false;
        std::this_thread::sleep_for(DriveWatch::slice);
    }
    return !leftBehind(dest);
}

void JobRun::verifyRound(VerifyList list, bool mayDefer)
{
    // Copies are read back ahead of their turn, several at once: a small
    // one's read-back is mostly the drive's latency, and the copies of a
    // clip on several drives can be read at the same time.
    std::vector<std::optional<VerifyReadAhead::Item>> aheadItems(list.size());
    // The entry of a copy read behind the copy pass, with those readers.
    const auto behind = [&](size_t i) -> std::optional<size_t> {
        if (list[i].second || !readBehind_)
            return std::nullopt;
        return list[i].first.readBehind;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        const PendingCopy& p = list[i].first;
        if (!list[i].second && !behind(i))
            aheadItems[i] = VerifyReadAhead::Item{p.temp, p.srcDelivery, p.flushed, p.sizeBytes, p.dest.id};
    }
    size_t settled = 0;
    std::vector<bool> settledAhead(list.size(), false); // settled after a stop, out of turn
    std::vector<bool> aside(list.size(), false);        // set aside for a drive that lagged
    const auto setAsideEntry = [&](size_t i) {
        lagging(list[i].first.dest.id);
        // Read afresh once its drive answers again.
        list[i].first.readBehind.reset();
        setAsideVerifies_[list[i].first.dest.id].push_back(std::move(list[i]));
        aside[i] = true;
    };
    {
        // Eight readers and a window of 64 copies for each disk, so that
        // every disk has read-backs of its own under way, and a large copy
        // under way on each disk.
        const int disks = std::max(1, int(verifyQueueStore_.size()));
        VerifyReadAhead::Limits limits;
        limits.threads = std::min(24, 8 * disks);
        limits.window = size_t(64 * disks);
        limits.largeAtOnce = std::min(3, disks);
        limits.passOverLagging = mayDefer;
        const auto publishAhead = [this, &list](size_t i) { return publishStep(list[i].first); };
        VerifyReadAhead readAhead(fs_, job_.deliveryHash, std::move(aheadItems), limits,
                                  [this] { return mustAbandon(); }, watch_, publishAhead,
                                  engine_->sharedFileSystem());
        for (; settled < list.size(); ++settled) {
            if (mustAbandon())
                break;
            for (const DiskBatch& disk : publishBatches_)
                disk.batch->settleIfDue();
            const QUuid dest = list[settled].first.dest.id;
            const std::optional<size_t> early = behind(settled);
            VerifyReadAhead& reader = early ? *readBehind_ : readAhead;
            const size_t entry = early.value_or(settled);
            std::optional<Publisher::ReadBack> ahead;
            bool forgone = false;
            if (reader.covers(entry)) {
                // Progress while a large copy is read: what of it is read so far.
                ahead = reader.take(
                    entry,
                    [this](qint64 read) {
                        const qint64 done = std::max(verifyBytesDone_, verifyBytesSettled_ + read);
                        if (done - verifyLastReported_ >= progressStep_) {
                            verifyLastReported_ = done;
                            send(CopyEvents::Progress{
                                std::min(1.0, 0.5 + double(done) / double(verifyTotalBytes_) * 0.5)});
                        }
                    },
                    std::chrono::milliseconds(250),
                    [this, dest, mayDefer] { return (mayDefer && watch_->lagging(dest)) || leftBehind(dest); });
                forgone = reader.forgone(entry);
            }
            // A copy on a drive that lags behind is not waited for while the
            // other drives' copies wait their turn.
            if (mayDefer && !leftBehind(dest) && (forgone || (!reader.covers(entry) && watch_->lagging(dest)))) {
                setAsideEntry(settled);
                continue;
            }
            verifyEntry(list[settled].first, list[settled].second, std::move(ahead),
                        forgone ? std::nullopt : reader.takePublished(entry));
        }
        // A stop came: copies the readers published already carry their
        // final names, and are reported for what they are. The readers are
        // let finish first (but for one a drive holds), so none publishes
        // behind this look.
        readAhead.stop();
        if (readBehind_ && settled < list.size())
            readBehind_->stop();
        for (size_t i = settled; i < list.size(); ++i) {
            const std::optional<size_t> early = behind(i);
            VerifyReadAhead& reader = early ? *readBehind_ : readAhead;
            const size_t entry = early.value_or(i);
            if (aside[i] || !reader.published(entry))
                continue;
            std::optional<Publisher::ReadBack> ahead = reader.take(entry);
            verifyEntry(list[i].first, list[i].second, std::move(ahead), reader.takePublished(entry));
            settledAhead[i] = true;
        }
    }
    // Every copy published so far is reported, its name on the drive and
    // proven, before what a stop left undone.
    settleBatches(true);

    // 12. Stopped remainder.
    if (stopRequested()) {
        for (size_t i = settled; i < list.size(); ++i) {
            if (settledAhead[i] || aside[i])
                continue;
            const PendingCopy& p = list[i].first;
            // A verified copy that could not be given its final name was kept
            // under its temporary name and the user was told so: it stays.
            if (p.earlyReason && p.earlyReason->contains(PublishWords::keptMarker)) {
                record(EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged, *p.earlyReason,
                                               p.copyAttempts));
                continue;
            }
            // Nothing is asked of a drive that lags: its copy waits for the
            // catch-up, which waits for the drive (or gives up on it).
            if (mayDefer && watch_->lagging(p.dest.id) && !leftBehind(p.dest.id)) {
                setAsideEntry(i);
                continue;
            }
            if (!waitUntilAnswering(p.dest.id)) {
                record(EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged,
                                               leftBehindWords(p.dest.id), p.copyAttempts));
                continue;
            }
            fs_.unlink(p.temp);
            record(EngineFileResult::plain(p.fileID, p.dest.id, FileStatus::flagged, CopyWords::stopped,
                                           p.copyAttempts));
        }
    }
}

void JobRun::catchUp()
{
    catchingUp_ = true;
    for (;;) {
        std::set<QUuid> owing = passedOver_;
        for (const auto& [dest, copies] : setAsideCopies_)
            owing.insert(dest);
        for (const auto& [dest, entries] : setAsideVerifies_)
            owing.insert(dest);
        {
            std::lock_guard lock(verifyLock_);
            for (const PendingCopy& p : laggedPipelined_)
                owing.insert(p.dest.id);
        }
        if (owing.empty())
            break;
        // A drive is caught up once it is idle (its calls back, the clean-up
        // of what was left on it done), or settled once the run gives up on it.
        std::optional<QUuid> next;
        for (const QUuid& dest : owing) {
            if (leftBehind(dest) || watch_->idle(dest)) {
                next = dest;
                break;
            }
        }
        if (!next) {
            std::this_thread::sleep_for(DriveWatch::slice);
            continue;
        }
        settleDrive(*next);
    }
    catchingUp_ = false;
}

void JobRun::settleDrive(const QUuid& dest)
{
    passedOver_.erase(dest);
    drainQueues(false);
    mergePipelined();
    if (!(leftBehind(dest) && batchFor(dest).underWay()))
        batchFor(dest).settleAll();
    mergePipelined();

    std::vector<SetAsideCopy> copies;
    if (auto it = setAsideCopies_.find(dest); it != setAsideCopies_.end()) {
        copies = std::move(it->second);
        setAsideCopies_.erase(it);
    }
    VerifyList list;
    if (auto it = setAsideVerifies_.find(dest); it != setAsideVerifies_.end()) {
        list = std::move(it->second);
        setAsideVerifies_.erase(it);
    }
    // In the order of the card.
    std::map<const PlannedFile*, size_t> order;
    for (size_t i = 0; i < job_.files.size(); ++i)
        order[&job_.files[i]] = i;
    std::stable_sort(copies.begin(), copies.end(),
                     [&](const SetAsideCopy& a, const SetAsideCopy& b) { return order[a.file] < order[b.file]; });
    for (const SetAsideCopy& c : copies) {
        if (stopRequested() || leftBehind(dest)) {
            const QString words = leftBehind(dest) ? leftBehindWords(dest) : CopyWords::stopped;
            record(EngineFileResult::plain(c.file->id, dest, FileStatus::flagged, words, 0));
            continue;
        }
        copyAgain(c);
    }
    VerifyList more = takeVerifyList(dest);
    list.insert(list.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    verifyRound(std::move(list), false);
    if (!(leftBehind(dest) && batchFor(dest).underWay()))
        batchFor(dest).settleAll();
    mergePipelined();
    // Settled for good once the run gave up on it.
    if (leftBehind(dest))
        passedOver_.erase(dest);
}

void JobRun::prefetchAfter(size_t index)
{
    // A card of small stills costs one seek per file; asking for the next
    // small files ahead lets the card serve them while this one copies. Far
    // enough ahead that the card keeps up with a copy of a few hundred
    // microseconds per file, near enough to hold little memory.
    constexpr size_t ahead = 32;
    constexpr qint64 aheadBytes = 64LL * 1024 * 1024;
    constexpr qint64 smallFile = 32LL * 1024 * 1024;
    // Asked for in batches, by a card reader when there are any: each ask
    // costs a few calls into the kernel, and the copy thread has enough.
    if (prefetchedThrough_ > index + 1 + ahead / 2)
        return;
    const size_t until = std::min(job_.files.size(), index + 1 + ahead);
    size_t i = std::max(prefetchedThrough_, index + 1);
    qint64 bytes = 0;
    for (size_t j = index + 1; j < i; ++j)
        bytes += job_.files[j].sizeBytes <= smallFile ? job_.files[j].sizeBytes : 0;
    std::vector<QString> paths;
    for (; i < until && bytes < aheadBytes; ++i) {
        const PlannedFile& f = job_.files[i];
        if (f.sourceURL && f.sizeBytes <= smallFile) {
            paths.push_back(*f.sourceURL);
            bytes += f.sizeBytes;
        }
    }
    prefetchedThrough_ = std::max(prefetchedThrough_, i);
    if (paths.empty())
        return;
    if (cardReaders_.empty()) {
        for (const QString& path : paths)
            fs_.prefetch(path);
        return;
    }
    cardReaders_[nextReader_++ % cardReaders_.size()]->async([this, paths = std::move(paths)] {
        for (const QString& path : paths)
            fs_.prefetch(path);
    });
}

void JobRun::flushFolders()
{
    // Every folder that received a published name, and every folder this run
    // made together with the folder that holds it: a new folder's own entry is
    // durable only once its parent is flushed. All of it before Finished.
    std::set<QString> folders = publishedFolders_;
    for (const QString& made : createdFolders_) {
        folders.insert(made);
        folders.insert(PathText::deletingLastComponent(made));
    }
    for (const QString& folder : folders) {
        // A drive left behind is not asked to flush: that could hang the run.
        if (folder.isEmpty() || onLeftBehindDrive(folder))
            continue;
        if (!FileFlush::flushFolder(fs_, folder).ok) {
            TPLog::runError(QStringLiteral("directory flush failed at ") + folder
                            + QStringLiteral(" — published names ride the journal alone"));
        }
    }
}

void JobRun::lookAtSourcesAgain()
{
    // Double Check reads the card again. Without it, a card written to
    // during the run (a camera or recorder still writing, a share another
    // machine writes to) still shows in the size or modification time of a
    // file: the copies called verified may then hold bytes the card no
    // longer has, which is what a Double Check that read other bytes says.
    // Only files with a verified copy count, as only those are read again
    // by Double Check.
    if (job_.doubleCheck)
        return;
    std::set<QUuid> verified;
    for (const EngineFileResult& r : results_) {
        if (r.status == FileStatus::verified)
            verified.insert(r.fileID);
    }
    qint64 changed = 0;
    for (const SeenSource& seen : sourcesSeen_) {
        if (mustAbandon())
            return;
        if (!verified.contains(seen.fileID))
            continue;
        const auto now = readSourceAttributes(fs_, seen.path);
        if (now && *now == seen.attributes)
            continue;
        sourceUnstable_ = true;
        if (++changed <= 20) {
            TPLog::journal(QStringLiteral("COPY · the card changed during the run · ") + seen.path
                           + (now ? QStringLiteral(" has another size or date than when it was copied")
                                  : QStringLiteral(" can no longer be found")));
        }
    }
    if (changed > 20) {
        TPLog::journal(QStringLiteral("COPY · the card changed during the run · ") + QString::number(changed)
                       + QStringLiteral(" files in all"));
    }
}

void JobRun::execute()
{
    // 1. Set-up.
    qint64 total = 0;
    for (const PlannedFile& f : job_.files)
        total += f.sizeBytes;
    totalBytes_ = std::max<qint64>(total, 1);
    for (const EngineDestination& d : job_.destinations) {
        verifiedByDestination_[d.id] = 0;
        checkDestinationAtStart(d);
    }

    // 2. Refusal test.
    if (refusedForOwnSource())
        return;

    // 3. Folders, and what runs now over left in the folders to be written.
    createJobFolders();
    clearLeftovers();

    // 4.
    directBuffer_ = std::make_unique<AlignedBuffer>(engineBlockSize);
    send(CopyEvents::Phase{CopyPhase::analyzing});
    send(CopyEvents::Phase{CopyPhase::copying});

    // 5, 6.
    pipelinedVerify_ = engine_->pipelinedVerifyEnabled(job_);
    concurrentFanout_ = engine_->concurrentFanoutEnabled();
    setUpVerifyQueues();
    if (concurrentFanout_) {
        // One pool of blocks for every pass of the run, so a card of small
        // files does not allocate its blocks per file. A run with large files
        // gets a deeper pool: while the previous copy flushes, reads of the
        // card stall for tens of milliseconds at a time, and only blocks read
        // ahead keep the writers busy through them. A file of a block or less
        // never has more than one block in flight.
        const bool largeFiles = std::any_of(job_.files.begin(), job_.files.end(), [](const PlannedFile& f) {
            return f.sizeBytes > 2 * engineBlockSize;
        });
        const int blocks = largeFiles ? FanoutWriter::deepPoolBlocks : FanoutWriter::shallowPoolBlocks;
        for (int i = 0; i < blocks; ++i) {
            fanoutBlocks_.push_back(std::make_unique<AlignedBuffer>(engineBlockSize));
            fanoutPool_.push_back(fanoutBlocks_.back().get());
        }
        fanout_ = std::make_unique<FanoutWriter>(fs_, engineBlockSize, blocks, &fanoutPool_);
        fanout_->watchWith(watch_, [this] { return stopRequested(); }, engine_->sharedFileSystem());
    }

    if (engine_->options().flushBehind) {
        // A drive flush waits for the drive's own cache: a card of stills
        // gathers 256 copies a drive for each (fewer when the process may
        // hold fewer files open). A gathered flush keeps one thread, so a few
        // threads serve three drives; each more is one more thread ready to
        // run beside the lanes and the read-backs, and on a card of stills
        // every role already waits longer for a processor than it runs.
        flushPool_ = std::make_shared<FlushPool>(fs_, 6, 768, 256);
        flushPool_->watchWith(watch_, engine_->sharedFileSystem());
        // Copies of small files are written behind the copy thread, about
        // six at a time in all: four on a lone destination, two on each of
        // three. More lanes made no copy faster on three drives, only more
        // threads waiting for a processor.
        if (concurrentFanout_) {
            std::vector<QUuid> drives;
            for (const EngineDestination& d : job_.destinations)
                drives.push_back(d.id);
            const int lanes = std::clamp(6 / std::max(1, int(drives.size())), 2, 4);
            smallLanes_ = std::make_unique<SmallCopyLanes>(fs_, engine_->sharedFileSystem(), watch_, flushPool_,
                                                           driveIdentities_, lanes, drives);
            for (int i = 0; i < 3; ++i)
                cardReaders_.push_back(std::make_unique<SerialQueue>(QStringLiteral("card.") + QString::number(i)));
            const bool anySolid = std::any_of(job_.destinations.begin(), job_.destinations.end(),
                                              [&](const EngineDestination& d) { return !spinning_.contains(d.id); });
            const bool anySmall = std::any_of(job_.files.begin(), job_.files.end(), [](const PlannedFile& f) {
                return f.sizeBytes < SmallCopyLanes::largest;
            });
            if (pipelinedVerify_ && anySolid && anySmall) {
                // Three readers for each disk, eight at least, with no
                // window: what they hold per copy is its hash. Eight for
                // each disk left 24 read-backs on three drives waiting for a
                // processor more than three times as long as they ran.
                const int disks = std::max(1, int(verifyQueueStore_.size()));
                VerifyReadAhead::Limits limits;
                limits.threads = std::min(24, std::max(8, 3 * disks));
                limits.window = size_t(1) << 40;
                limits.largeAtOnce = std::min(3, disks);
                readBehind_ = std::make_unique<VerifyReadAhead>(VerifyReadAhead::Open{}, fs_, job_.deliveryHash,
                                                                limits, [this] { return mustAbandon(); }, watch_,
                                                                VerifyReadAhead::Publish{},
                                                                engine_->sharedFileSystem());
            }
        }
    }
    {
        std::map<QString, size_t> byDisk;
        for (const EngineDestination& d : job_.destinations) {
            const QString key = diskKeys_.contains(d.id) ? diskKeys_[d.id] : uuidText(d.id);
            auto [it, fresh] = byDisk.emplace(key, publishBatches_.size());
            if (fresh) {
                auto batch = std::make_unique<PublishBatch>(fs_, names_);
                batch->skipLeftBehind([this](const QUuid& drive) -> std::optional<QString> {
                    if (!leftBehind(drive))
                        return std::nullopt;
                    return leftBehindWords(drive);
                });
                // Its flushes and listings count as the first drive's: the
                // drives of one disk stop answering together.
                batch->watchWith(watch_, d.id);
                publishBatches_.push_back({std::move(batch), {}});
            }
            publishBatches_[it->second].drives.push_back(d.id);
            batchOf_[d.id] = publishBatches_[it->second].batch.get();
        }
    }

    // 7. File loop.
    // Small files go to the lanes, a few of them in flight; they are settled
    // in the order of the card, before any file copied here.
    constexpr size_t filesInFlight = 128;
    constexpr qint64 bytesInFlight = 64LL * 1024 * 1024;
    for (size_t i = 0; i < job_.files.size(); ++i) {
        if (stopRequested())
            break;
        prefetchAfter(i);
        const PlannedFile& file = job_.files[i];
        if (!smallLanes_ || !file.sourceURL || file.sizeBytes >= SmallCopyLanes::largest) {
            settleAllInFlight();
            copyFile(file);
            continue;
        }
        while (settleOldest(true)) {
        }
        while (inFlight_.size() >= filesInFlight || inFlightBytes_ + file.sizeBytes > bytesInFlight) {
            if (!settleOldest(false))
                break;
        }
        if (auto start = startFile(file)) {
            if (start->targets.empty())
                finishFile(*start, std::nullopt);
            else
                sendToLanes(std::move(*start));
        }
    }
    settleAllInFlight();
    if (readBehind_)
        readBehind_->close();

    // 8. Drain (a queue shared by several destinations is drained once).
    // A drive that lags behind holds up none of it: what it still owes is
    // settled in the catch-up.
    if (flushPool_)
        flushPool_->drain([this](const QUuid& drive) {
            if (watch_->leftBehind(drive))
                return true;
            if (!watch_->lagging(drive))
                return false;
            passedOver_.insert(drive);
            return true;
        });
    drainQueues(true);
    // What the queues published is reported before their results are merged.
    settleBatches(true);

    // 9. Merge.
    mergePipelined();

    // 10.
    send(CopyEvents::Phase{CopyPhase::verifying});

    // 11. Serial verification, then what the drives that lagged behind still
    // need, drive by drive as each answers again.
    VerifyList list = takeVerifyList();
    qint64 listBytes = 0;
    for (const auto& entry : list)
        listBytes += entry.first.sizeBytes;
    for (const auto& [dest, copies] : setAsideCopies_) {
        for (const SetAsideCopy& c : copies)
            listBytes += std::max<qint64>(c.file->sizeBytes, 0);
    }
    {
        std::lock_guard lock(verifyLock_);
        for (const PendingCopy& p : laggedPipelined_)
            listBytes += p.sizeBytes;
    }
    verifyTotalBytes_ = std::max<qint64>(listBytes, 1);
    verifyRound(std::move(list), true);
    // Every copy read behind the copy pass was in that round (or set aside
    // to be read afresh): its readers are done.
    readBehind_.reset();
    catchUp();

    // 13. Folder flush.
    flushFolders();

    // 14. Destination totals.
    {
        std::lock_guard lock(flushLock_);
        fullFlushUnsupported_.insert(lateFullFlushUnsupported_.begin(), lateFullFlushUnsupported_.end());
    }
    std::set<QUuid> throughDriver;
    {
        std::lock_guard lock(driverLock_);
        throughDriver = readThroughDriver_;
    }
    JobResult result;
    for (const EngineDestination& d : job_.destinations) {
        const qint64 planned = std::count_if(job_.files.begin(), job_.files.end(),
                                             [&](const PlannedFile& f) { return f.outputs.contains(d.id); });
        result.destinations.push_back(EngineDestinationResult::make(
            d.id, verifiedByDestination_[d.id], planned, fullDestinations_.contains(d.id),
            fullFlushUnsupported_.contains(d.id), throughDriver.contains(d.id)));
    }

    // 15. Stopped fill-in; also what a drive given up on still held in a
    // call that never came back.
    // Only a stop or a drive given up on leaves pairs unanswered: a clean
    // run does not spell out the key of every result to find none.
    const bool mayOweResults = stopRequested()
        || std::any_of(job_.destinations.begin(), job_.destinations.end(),
                       [&](const EngineDestination& d) { return watch_->leftBehind(d.id); });
    if (mayOweResults) {
        std::set<QString> keys;
        for (const EngineFileResult& r : results_)
            keys.insert(r.key());
        for (const PlannedFile& file : job_.files) {
            for (const EngineDestination& d : job_.destinations) {
                if (!file.outputs.contains(d.id) || keys.contains(EngineFileResult::key(file.id, d.id)))
                    continue;
                if (stopRequested()) {
                    keys.insert(EngineFileResult::key(file.id, d.id));
                    record(EngineFileResult::plain(file.id, d.id, FileStatus::flagged, CopyWords::stopped, 0));
                } else if (watch_->leftBehind(d.id)) {
                    keys.insert(EngineFileResult::key(file.id, d.id));
                    record(EngineFileResult::plain(file.id, d.id, FileStatus::flagged, leftBehindWords(d.id), 0));
                }
            }
        }
    }

    // Without Double Check, the card's sizes and dates once more.
    lookAtSourcesAgain();

    // 16.
    send(CopyEvents::Phase{CopyPhase::done});
    result.files = results_;
    result.sourceUnstable = sourceUnstable_;
    if (job_.census) {
        result.unreadableSource = job_.census->unreadable;
        result.clearanceWithheld = job_.census->rewrapFailed;
    }
    // Nothing more is written: the folders are free for the next run to clear.
    claims_.reset();
    send(CopyEvents::Finished{std::move(result)});
    channel_->finish();

    // 17. Buffers, queues and writer threads go with the run.
    verifyQueues_.clear();
    verifyQueueStore_.clear();
    cardReaders_.clear();
    smallLanes_.reset();
    fanout_.reset();
}

} // namespace tolvane
