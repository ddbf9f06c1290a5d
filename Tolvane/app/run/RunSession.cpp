/*
 * Holds the state of a run: the job with its lookups, the marks per file and lane, the manifest
 * lines, the speed and the flags around a stop. Results come in through recordResult, which keeps
 * the list and the hashes, and applyFileResult, which moves the marks. Several derived values are
 * cached beside the version of the field they were made from and are made again once it differs.
 * Manifest lines pass through stampManifestState into a table shared with the background rewrite,
 * and ManifestRewriteGate lets in one rewrite at a time.
 */
#include "app/run/RunSession.h"

#include "planner/OffloadPlanner.h"
#include "proofs/OwedPaperFiling.h"

#include <QDir>
#include <QSet>
#include <QTimeZone>

#include <cmath>
#include <tuple>

namespace tolvane::app {

ManifestRewriteGate& ManifestRewriteGate::shared()
{
    // Never destroyed: a rewrite may still leave the gate at exit.
    static ManifestRewriteGate* gate = new ManifestRewriteGate;
    return *gate;
}

// Puts every rewrite that entered earlier out of date. Such a rewrite compares its number before
// each plan, so it may finish the plan in hand but starts no other. Whoever raises and then takes
// the write lock therefore knows that no older rewrite will write after that.
qint64 ManifestRewriteGate::raise()
{
    std::lock_guard guard(lock_);
    return ++generation_;
}

qint64 ManifestRewriteGate::generation() const
{
    std::lock_guard guard(lock_);
    return generation_;
}

qint64 ManifestRewriteGate::inFlight() const
{
    std::lock_guard guard(lock_);
    return inFlight_;
}

// Admission and generation are read under one lock, so a raise cannot fall between them. An empty
// answer means that a rewrite is under way. With a number the caller owes one leave(); without it
// no later rewrite gets in.
std::optional<qint64> ManifestRewriteGate::enter()
{
    std::lock_guard guard(lock_);
    if (inFlight_ >= 1)
        return std::nullopt;
    ++inFlight_;
    return generation_;
}

void ManifestRewriteGate::leave()
{
    std::lock_guard guard(lock_);
    if (inFlight_ > 0)
        --inFlight_;
}

RunSession::RunSession(Clock& clock, Background& background, OwedPaperFiling* owedFiling)
    : clock_(clock), owedFiling_(owedFiling), background_(background)
{
    manifestRewriteAt.assign(distantPast());
    checkpointAt.assign(distantPast());
}

QDateTime RunSession::distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

namespace {

// Several ids may share one source path, so the two path tables hold lists. /card/a/../b.mov is
// filed under /card/b.mov in byClean and as given in byRaw. A file without a source path is in
// none of the tables.
RunSession::PathIndex indexPaths(const std::map<QUuid, PlannedFile>& files)
{
    RunSession::PathIndex index;
    index.pathsOf.reserve(qsizetype(files.size()));
    index.byClean.reserve(qsizetype(files.size()));
    index.byRaw.reserve(qsizetype(files.size()));
    for (const auto& [id, file] : files) {
        if (!file.sourceURL)
            continue;
        const QString clean = QDir::cleanPath(*file.sourceURL);
        index.pathsOf.insert(id, {clean, *file.sourceURL});
        index.byClean[clean].push_back(id);
        index.byRaw[*file.sourceURL].push_back(id);
    }
    return index;
}

} // namespace

namespace {

// What a job adds up to, and its files by id; the first of a shared id stays.
std::pair<qint64, std::map<QUuid, PlannedFile>> lookupsOf(const CopyJob& job)
{
    std::pair<qint64, std::map<QUuid, PlannedFile>> made{0, {}};
    for (const PlannedFile& file : job.files) {
        made.first += file.sizeBytes;
        made.second.emplace(file.id, file);
    }
    return made;
}

} // namespace

// Does the costly part of a job change ahead of time, without touching the session's state, so
// that setJob has only to move the parts in. The path index is made from fileByID, which must be
// filled first.
RunSession::PreparedJob RunSession::prepare(const CopyJob& job)
{
    PreparedJob prepared{job, 0, {}, {}, std::make_shared<const CopyJob>(job)};
    std::tie(prepared.totalBytes, prepared.fileByID) = lookupsOf(job);
    prepared.paths = indexPaths(prepared.fileByID);
    return prepared;
}

void RunSession::reserveResultsFor(const CopyJob& job)
{
    // A result per file and drive lands during the run: room for all of
    // them is taken now, so the list never moves whole mid-run.
    if (liveResults.get().empty())
        liveResults.mutate([&](std::vector<EngineFileResult>& all) {
            // 500 files on 3 drives take 1500 places. The lower bound of 1 still gives a job
            // without destinations a place per file.
            all.reserve(job.files.size() * std::max<size_t>(job.destinations.size(), 1));
        });
}

void RunSession::setJob(std::optional<CopyJob> job)
{
    std::pair<qint64, std::map<QUuid, PlannedFile>> made;
    if (job) {
        // The job is read here, before it is moved into job_ below. Without a job the total
        // becomes 0 and the map empty. The shared copy is left alone: job_ has a new version, so
        // sharedJob() copies afresh.
        made = lookupsOf(*job);
        reserveResultsFor(*job);
    }
    job_.assign(std::move(job));
    totalBytes.set(made.first);
    fileByID.set(std::move(made.second));
}

void RunSession::setJob(PreparedJob prepared)
{
    reserveResultsFor(prepared.job);
    job_.assign(std::move(prepared.job));
    sharedJob_ = std::move(prepared.shared);
    // Read after the assign, since the snapshot belongs to the version job_ has just been given.
    // The largest value stands for no snapshot held.
    sharedJobVersion_ = sharedJob_ ? job_.version() : ~0ULL;
    totalBytes.set(prepared.totalBytes);
    // Stored without a comparison with the plan before: comparing two big
    // plans costs about what making the lookup did. The path index is
    // current before any observer of the files reads it.
    const unsigned long long next = fileByID.version() + 1;
    pathIndex_ = std::move(prepared.paths);
    // Counts on the assign below moving the version by exactly one. With any other step
    // pathIndex() would see a mismatch and build the index again, which costs time but gives the
    // same answer.
    pathIndexVersion_ = next;
    fileByID.assign(std::move(prepared.fileByID));
}

// The scopes share the middle part and differ at the ends. A launch keeps the job and the last
// result, and returns before the clip check and the folder stepped aside to are dropped. Only
// Scope::card also forgets the finished card's name.
void RunSession::startOver(Scope scope)
{
    const bool launch = scope == Scope::launch;
    // A launch sets its own job next; a deck that shows no run holds none.
    if (!launch) {
        setJob(std::nullopt);
        jobCardID.set(std::nullopt);
        result.assign(std::nullopt);
        verdict.set(std::nullopt);
    }
    // The marks, counts and pending checkpoint of the run before.
    verifiedFileIDs.set({});
    flaggedFileIDs.set({});
    refusedFileIDs.set({});
    copiedFileIDs.set({});
    laneVerified.set({});
    laneWritten.set({});
    laneFull.set({});
    laneFlagged.set({});
    standingNotice.set(std::nullopt);
    liveResults.assign({});
    verifiedHashByFile.set({});
    verifiedDrives.set({});
    checkpointPending.set({});
    checkpointAt.set(distantPast());
    reportURL.set(std::nullopt);
    if (launch) {
        // The new run's own readings start from nothing: its drives, its
        // speed, its papers and when its copy ended.
        onePhysicalDrive.set(false);
        clearSpeed();
        lastDoubleChecked.set(false);
        papersFiled.set(false);
        copyPhaseEndedAt_.reset();
        return;
    }
    // The clip check of the run before, and the folder it stepped aside to.
    screening.assign(std::nullopt);
    scanwiseProgress.assign(std::nullopt);
    screeningFindingsIn.set(ScreeningFacts::FindingsIn::papers);
    notSteppedAside();
    if (scope == Scope::card)
        doneCardName_.clear();
}

void RunSession::shareSweep(double copyFrac)
{
    copyFrac_ = copyFrac;
}

// Clears what an earlier stop left behind, so the new run does not begin as one already asked to
// stop. The launch number is moved separately, by countLaunch.
void RunSession::launched(bool keepsLanded)
{
    stopCause_.reset();
    sentryUnfinished_ = false;
    stopRequested_ = false;
    stopKeepsLanded_ = keepsLanded;
}

qint64 RunSession::countLaunch()
{
    return ++generation_;
}

void RunSession::launchedOn(std::map<QUuid, DriveCheck::SeatedVolume> volumes)
{
    launchVolumes_ = std::move(volumes);
}

void RunSession::copyPhaseEnded(const QDateTime& at)
{
    copyPhaseEndedAt_ = at;
}

void RunSession::formatCheckLate()
{
    sentryUnfinished_ = true;
}

void RunSession::rewrapFloor(std::optional<double> floor)
{
    rewrapProgressFloor_ = floor;
}

void RunSession::steppedAside(const CopyJob& job, const QString& suffix)
{
    folderSteppedAside_ = suffix;
    // The suffix is kept even when the planner gives no folder for it; the landing name is then
    // empty.
    folderLandsAs_ = OffloadPlanner::steppedAsideFolder(job, suffix).value_or(QString());
}

void RunSession::notSteppedAside()
{
    folderSteppedAside_.clear();
    folderLandsAs_.clear();
}

void RunSession::stopCausedBy(const QString& cause)
{
    stopCause_ = cause;
}

void RunSession::softStopAsked()
{
    stopRequested_ = true;
}

void RunSession::streamEnded()
{
    stopKeepsLanded_ = false;
}

void RunSession::bannerAwaited(bool awaited)
{
    awaitingReportBanner_ = awaited;
}

void RunSession::doneRun(const std::optional<QString>& cardName, bool copyClone)
{
    doneRunWasCopyClone_ = copyClone;
    if (cardName)
        doneCardName_ = *cardName;
}

void RunSession::cardLeft(const QString& name)
{
    doneCardName_ = name;
}

void RunSession::cloneSettled()
{
    doneRunWasCopyClone_ = false;
}

void RunSession::forgetDoneCard()
{
    doneCardName_.clear();
}

// Each claim gets a fresh id, and earlier ones stay in claimedOwed_ until they are released by id.
// The papers of one run can thus still be claimed while the next run claims its own.
void RunSession::claimOwedPapers()
{
    liveOwedID_ = QUuid::createUuid();
    claimedOwed_.insert(liveOwedID_);
    if (owedFiling_)
        owedFiling_->claim(liveOwedID_);
}

// The id is taken by value on purpose of the lines below: a reference to liveOwedID_ would turn
// null as soon as that is cleared, and the erase would miss. The filing is told only if the erase
// found the id, so a second release does nothing.
void RunSession::releaseOwedPapers(QUuid id)
{
    if (id.isNull())
        return;
    if (id == liveOwedID_)
        liveOwedID_ = QUuid();
    if (claimedOwed_.erase(id) && owedFiling_)
        owedFiling_->release(id);
}

void RunSession::clearSpeed()
{
    liveMBs.set(0);
    lastSpeedSample_.reset();
    speedLo.set(std::nullopt);
    speedHi.set(std::nullopt);
}

// The sets can also be replaced whole, as startOver does, and then neither the count nor the log
// can be carried on. A version other than the noted one shows this: the count is made anew, the
// log emptied, and the new epoch turns old cursors away. With 10 verified files, 2 of them flagged
// too, the count is 8.
void RunSession::followMarks() const
{
    if (markVerifiedVersion_ == verifiedFileIDs.version() && markFlaggedVersion_ == flaggedFileIDs.version())
        return;
    ++markEpoch_;
    markLog_.clear();
    markVerifiedVersion_ = verifiedFileIDs.version();
    markFlaggedVersion_ = flaggedFileIDs.version();
    qint64 n = 0;
    for (const QUuid& id : verifiedFileIDs.get())
        n += flaggedFileIDs.get().count(id) ? 0 : 1;
    verifiedCount_ = n;
}

qint64 RunSession::verifiedCount() const
{
    followMarks();
    return verifiedCount_;
}

qint64 RunSession::provenOfJob() const
{
    // The scan costs files times destinations, so its answer is kept until the job or the states
    // change. The versions are noted before the early return, which makes the 0 for no job a kept
    // answer as well.
    const std::pair versions{job_.version(), manifestStates.version()};
    if (versions == provenVersions_)
        return provenCount_;
    provenVersions_ = versions;
    provenCount_ = 0;
    if (!job())
        return 0;
    const QHash<QString, QString>& states = manifestStates.get();
    // A file counts when it has at least one planned output and the line of each one starts with
    // ✓. Destinations without an output for it are passed over; without the any flag, a file
    // planned for no drive would count as proven.
    for (const PlannedFile& file : job()->files) {
        bool any = false;
        bool all = true;
        for (const EngineDestination& d : job()->destinations) {
            if (!file.outputs.contains(d.id))
                continue;
            any = true;
            if (!states.value(EngineFileResult::key(file.id, d.id)).startsWith(u'✓')) {
                all = false;
                break;
            }
        }
        provenCount_ += any && all ? 1 : 0;
    }
    return provenCount_;
}

// False means that the caller cannot catch up step by step and has to read the sets whole; its
// cursor already stands at the present, so the next call can succeed. True appends to changed
// without clearing it, and a file verified first and flagged later can appear twice.
bool RunSession::markChangesSince(MarkCursor& cursor, std::vector<QUuid>& changed) const
{
    followMarks();
    if (cursor.epoch != markEpoch_ || cursor.filesVersion != fileByID.version() || cursor.at > markLog_.size()) {
        cursor = {markEpoch_, fileByID.version(), markLog_.size()};
        return false;
    }
    changed.insert(changed.end(), markLog_.begin() + std::ptrdiff_t(cursor.at), markLog_.end());
    cursor.at = markLog_.size();
    return true;
}

std::shared_ptr<const CopyJob> RunSession::sharedJob() const
{
    if (!job())
        return nullptr;
    // A holder keeps the plan it was given: a changed job leads to a new copy, and the old one is
    // never altered.
    if (!sharedJob_ || sharedJobVersion_ != job_.version()) {
        sharedJob_ = std::make_shared<const CopyJob>(*job());
        sharedJobVersion_ = job_.version();
    }
    return sharedJob_;
}

// The reference leads to a member that the next rebuild or setJob overwrites, so it must not be
// kept across a change of the files.
const RunSession::PathIndex& RunSession::pathIndex() const
{
    if (pathIndexVersion_ == fileByID.version())
        return pathIndex_;
    pathIndex_ = indexPaths(fileByID.get());
    pathIndexVersion_ = fileByID.version();
    return pathIndex_;
}

QString RunSession::failureCause(bool runFailed) const
{
    const auto& r = result.get();
    if (!r)
        return {};
    if (r->deliveredClean() && !runFailed)
        return {};
    QStringList reasons;
    for (const EngineFileResult& file : r->files) {
        // Reasons are compared in full, before the cut below, so two that differ only after the
        // dash already give "See report". A single "Disk full — 2 GB short" comes out as "Disk
        // full".
        if (file.status != FileStatus::verified && !file.reason.isEmpty() && !reasons.contains(file.reason))
            reasons.append(file.reason);
    }
    if (reasons.isEmpty())
        return {};
    if (reasons.size() > 1)
        return QStringLiteral("See report");
    const qsizetype cut = reasons.front().indexOf(QStringLiteral(" — "));
    return cut < 0 ? reasons.front() : reasons.front().left(cut);
}

void RunSession::noteProgress(double fraction)
{
    const QDateTime now = clock_.now();
    if (!lastSpeedSample_) {
        lastSpeedSample_ = SpeedSample{fraction, now};
        return;
    }
    const double dt = lastSpeedSample_->at.msecsTo(now) / 1000.0;
    // A call that comes too soon leaves the older sample in place, so quick calls add up to one
    // longer interval instead of a rate taken over a few milliseconds. A clock set back gives a
    // negative dt and ends here too.
    if (dt < 0.4)
        return;
    const SpeedSample previous = *lastSpeedSample_;
    lastSpeedSample_ = SpeedSample{fraction, now};
    // With 10 GB in total, a step from 0.10 to 0.12 in 0.5 s gives 0.02 * 2 * 10000 MB / 0.5 = 800
    // MB/s. If 700 was showing, the smoothing below makes it 0.7 * 800 + 0.3 * 700 = 770. A
    // fraction that falls counts as no progress.
    double rate = std::max(fraction - previous.fraction, 0.0) * 2.0 * double(totalBytes.get()) / dt / 1000000.0;
    // The sample has already moved on, so a reading this high is dropped whole and the next one is
    // measured from here.
    if (rate >= 8000)
        return;
    if (liveMBs.get() != 0)
        rate = 0.7 * rate + 0.3 * double(liveMBs.get());
    liveMBs.set(qint64(std::llround(std::max(rate, 0.0))));
    const qint64 mbs = liveMBs.get();
    if (mbs < 1)
        return;
    speedLo.set(std::min(speedLo.get().value_or(mbs), mbs));
    speedHi.set(std::max(speedHi.get().value_or(mbs), mbs));
}

void RunSession::stampFileState(const QUuid& fileID, const QString& state)
{
    if (!job())
        return;
    for (const EngineDestination& d : job()->destinations)
        stampWork(EngineFileResult::key(fileID, d.id), state);
}

void RunSession::stampWork(const QString& key, const QString& state)
{
    // Work on the file does not touch a copy already proven on a drive
    // (proven by this run elsewhere, or by the run this one takes up, found
    // there again): that line keeps its proof until a result of its own
    // replaces it, so a stop or a pull before then leaves the mark the copy
    // on the drive still earns.
    if (manifestStates.get().value(key).startsWith(u'✓'))
        return;
    stampManifestState(key, state);
}

void RunSession::followStates()
{
    if (rewriteStates_ && statesFollowed_ == manifestStates.version())
        return;
    // The states were set other than by stamps (a new run's empty table):
    // the rewrites' table starts again from the deck's.
    rewriteStates_ = std::make_shared<RewriteStates>();
    if (!manifestStates.get().isEmpty())
        rewriteStates_->whole = manifestStates.get();
    statesFollowed_ = manifestStates.version();
}

void RunSession::stampManifestState(const QString& key, const QString& state)
{
    // Has to come before the change. The stamp moves the version, and followStates would then take
    // it for a change from elsewhere and copy the whole table. Noting the version at the end
    // spares the next stamp the same copy.
    followStates();
    manifestStates.mutate([&](QHash<QString, QString>& states) { states.insert(key, state); });
    {
        std::lock_guard guard(rewriteStates_->lock);
        rewriteStates_->stamped.emplace_back(key, state);
    }
    statesFollowed_ = manifestStates.version();
}

void RunSession::rewriteManifestsIfDue()
{
    if (manifestURLs.get().empty() || manifestPlan.get().empty())
        return;
    const QDateTime now = clock_.now();
    // At most one rewrite starts in two seconds, however often this is called. The distant past
    // set at construction makes the first call due at once.
    if (manifestRewriteAt.get().msecsTo(now) < 2000)
        return;
    manifestRewriteAt.set(now);
    if (rewritePlansVersion_ != manifestPlan.version() || !rewritePlans_) {
        rewritePlans_ = std::make_shared<const std::vector<ManifestWriter::Plan>>(manifestPlan.get());
        rewritePlansVersion_ = manifestPlan.version();
    }
    const std::optional<qint64> generation = ManifestRewriteGate::shared().enter();
    if (!generation) {
        // Put off, not queued: the first call after the running rewrite ends
        // finds the next one due at once.
        manifestRewriteAt.set(distantPast());
        return;
    }
    followStates();
    // The task holds the plans, the table and the generation by itself and no pointer to the
    // session, so it does not depend on how long the session lives.
    background_.start([plans = rewritePlans_, g = *generation, table = rewriteStates_] {
        std::vector<std::pair<QString, QString>> stamped;
        {
            std::lock_guard guard(table->lock);
            // The whole table goes in first and the stamps after it, because they are newer. Later
            // rewrites apply only what came since: 5 stamps on a table of 10000 lines cost 5
            // inserts. The lock covers just this hand-over, so a new stamp never waits for the
            // writing.
            if (table->whole) {
                table->states = std::move(*table->whole);
                table->whole.reset();
            }
            stamped.swap(table->stamped);
        }
        // Only the rewrite in the gate reads or changes the table's states.
        for (auto& [key, state] : stamped)
            table->states.insert(std::move(key), std::move(state));
        rewriteManifests(*plans, g, table->states);
    });
}

void RunSession::rewriteManifests(const std::vector<ManifestWriter::Plan>& plans, qint64 generation,
                                  const QHash<QString, QString>& states)
{
    ManifestRewriteGate& gate = ManifestRewriteGate::shared();
    {
        std::lock_guard whole(gate.writeLock());
        for (const ManifestWriter::Plan& plan : plans) {
            // Checked before each plan, so that a raise in the middle of the list stops the rest
            // from being written with outdated states.
            if (gate.generation() != generation)
                break;
            ManifestWriter::write({plan}, states);
        }
    }
    gate.leave();
}

void RunSession::recordResult(const EngineFileResult& r)
{
    liveResults.mutate([&](std::vector<EngineFileResult>& all) { all.push_back(r); });
    // The hash of the first verified copy stays; a later drive's result does not replace it. The
    // marks are not touched here.
    if (r.status == FileStatus::verified && !verifiedHashByFile.get().count(r.fileID))
        verifiedHashByFile.mutate([&](std::map<QUuid, QString>& hashes) { hashes.emplace(r.fileID, r.hash); });
}

void RunSession::flagFile(const QUuid& fileID)
{
    // The count and the log move with the sets, inside each change, so an
    // observer told of it already reads them true.
    followMarks();
    flaggedFileIDs.mutate([&](std::set<QUuid>& ids) {
        if (ids.insert(fileID).second) {
            // A verified file leaves the count when it is flagged but stays in verifiedFileIDs,
            // the same rule by which followMarks counts. Flagging it again changes neither count
            // nor log.
            if (verifiedFileIDs.get().count(fileID))
                --verifiedCount_;
            markLog_.push_back(fileID);
        }
        markFlaggedVersion_ = flaggedFileIDs.version();
    });
}

// Flags the file alone; unlike applyFileResult it does not mark the destination's lane.
void RunSession::markCutOff(const EngineFileResult& r)
{
    if (r.status != FileStatus::verified)
        flagFile(r.fileID);
}

void RunSession::applyFileResult(const EngineFileResult& r)
{
    if (r.status != FileStatus::verified) {
        flagFile(r.fileID);
        laneFlagged.mutate([&](std::set<QUuid>& ids) { ids.insert(r.destinationID); });
        return;
    }
    followMarks();
    verifiedAt.mutate([&](QHash<QString, QDateTime>& at) { at.insert(r.key(), clock_.now()); });
    qint64 drives = 0;
    verifiedDrives.mutate([&](std::map<QUuid, qint64>& counts) { drives = ++counts[r.fileID]; });
    // Compared with equality, so the file joins the pending checkpoint at the moment its count
    // reaches the number of destinations. With 2 drives the first verified result brings it to 1
    // and nothing happens; the second brings it to 2 and the file is marked verified.
    if (job() && drives == qint64(job()->destinations.size())) {
        checkpointPending.mutate([&](std::vector<QUuid>& ids) { ids.push_back(r.fileID); });
        verifiedFileIDs.mutate([&](std::set<QUuid>& ids) {
            if (ids.insert(r.fileID).second) {
                // A file flagged earlier still enters the set and the log but not the count.
                if (!flaggedFileIDs.get().count(r.fileID))
                    ++verifiedCount_;
                markLog_.push_back(r.fileID);
            }
            markVerifiedVersion_ = verifiedFileIDs.version();
        });
    }
    laneVerified.mutate([&](std::map<QUuid, qint64>& counts) { ++counts[r.destinationID]; });
}

} // namespace tolvane::app
