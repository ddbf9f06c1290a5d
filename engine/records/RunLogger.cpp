/*
 * Measures one offload and turns its outcome into a stored record, log lines and learned speeds.
 * start() resets the per-run state, progress() turns growing fractions of the planned bytes into a
 * peak and curve points, and finish() joins plan, engine results and drive facts into a RunRecord.
 * They share the clock marks, byte total, peak and curve kept in the object, so start() has to
 * come first for the figures to mean anything. finish() logs and saves the record, then teaches
 * drive speeds, and hands record and curve to the ledger port last. save() and load() use
 * Ledger::store() directly, not a port.
 */
#include "records/RunLogger.h"

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "foundation/FileRole.h"
#include "foundation/KeptFile.h"
#include "foundation/SourceCard.h"
#include "foundation/SupportFolder.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"
#include "foundation/VolumeFacts.h"
#include "history/FileLedger.h"
#include "history/Ledger.h"
#include "history/LedgerBodyCodec.h"
#include "papers/HostInfo.h"
#include "records/LedgerRecording.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tolvane {

namespace {

// save() and load() both address the store by this name; changing it puts the records already
// stored out of load()'s reach.
const QString runRecords = QStringLiteral("run_records");

double secondsBetween(RunLogger::Instant from, RunLogger::Instant to)
{
    return std::chrono::duration<double>(to - from).count();
}


// These words are stored as a destination's kind, so renaming one splits new records from old.
QString kindWord(DriveKind kind)
{
    switch (kind) {
    case DriveKind::ssd: return QStringLiteral("ssd");
    case DriveKind::hdd: return QStringLiteral("hdd");
    case DriveKind::sd: return QStringLiteral("sd");
    case DriveKind::network: return QStringLiteral("network");
    case DriveKind::generic: return QStringLiteral("generic");
    }
    return QStringLiteral("generic");
}

// Gigabytes as the deck holds them, in whole bytes; 0 when the value makes
// no sense as a byte count.
qint64 bytesOf(double gigabytes)
{
    // Decimal gigabytes: 0.5 becomes 500000000. The bound sits just under the largest qint64,
    // because converting a double beyond that range is undefined.
    const double bytes = std::trunc(gigabytes * 1e9);
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9.2e18)
        return 0;
    return qint64(bytes);
}

// The deck's drive of a destination: its lane, counted from 1.
const DestinationDrive* driveOf(const EngineDestination& destination,
                                const std::vector<std::optional<DestinationDrive>>& drives)
{
    // Role numbers start at 1 and places at 0, so number 2 reads drives[1]. Number 0 gives -1 and
    // is turned away before the cast to size_t could make it a huge index. The pointer returned
    // leads into drives and is good only while that vector is unchanged.
    const qint64 place = destination.role.number - 1;
    if (place < 0 || place >= qint64(drives.size()) || !drives[size_t(place)])
        return nullptr;
    return &*drives[size_t(place)];
}

QString wholeNumber(double value)
{
    // Drops the fraction instead of rounding: 187.9 reads 187. NaN has to leave here, since the
    // clamp would let it through to the integer cast.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    return QString::number(qint64(std::clamp(std::trunc(value), -9.2e18, 9.2e18)));
}

} // namespace

RunLogger::Ports RunLogger::Ports::standard()
{
    Ports p;
    p.monotonic = [] { return std::chrono::steady_clock::now(); };
    p.wall = [] { return QDateTime::currentDateTimeUtc(); };
    p.observe = [](const QString& path) { return DeviceObservation::observe(path); };
    p.formatName = [](const QString& path) {
        const std::optional<VolumeFacts> facts = VolumeFactsReader::system().facts(path);
        return facts ? facts->formatName : QString();
    };
    p.volumeUUID = [](const QString& path) { return Ledger::volumeUUID(path); };
    // The system log's run category; the journal file never sees RUN lines.
    p.log = [](const QString& line, bool error) { error ? TPLog::runError(line) : TPLog::run(line); };
    p.ledger = [](const RunRecord& record, const SourceCard* source, const std::vector<CurvePoint>& curve) {
        LedgerRecording::record(Ledger::shared(), record, source, curve);
    };
    p.learnSpeed = [](const QString& measure, const std::optional<QString>& volume, const QString& kind, double mbs) {
        Ledger::learnSpeed(measure, volume, kind, mbs);
    };
    return p;
}

RunLogger::RunLogger()
    : RunLogger(Ports::standard())
{
}

// The ports are called without a check for an empty function, so each one has to be set.
RunLogger::RunLogger(Ports ports)
    : ports_(std::move(ports))
{
}

QString RunLogger::sourceWordOf(const SourceCard* source)
{
    return source ? source->sourceWord() : QStringLiteral("CARD");
}

QString RunLogger::startLine(const QString& jobID, qint64 files, qint64 totalBytes, qint64 destinations)
{
    return QStringLiteral("RUN START %1 · %2 files · %3 GB · %4 dest(s)")
        .arg(jobID)
        .arg(files)
        .arg(QString::number(double(totalBytes) / 1e9, 'f', 1))
        .arg(destinations);
}

QString RunLogger::doneLine(const RunRecord& r)
{
    // A finished line reads like "RUN DONE (job) · SD · CLEAN · 12v/0f/0s · avg 187 peak 240 MB/s
    // · retries 0 · 64.2s"; an unset or empty card kind drops out with its separator.
    QString line = QStringLiteral("RUN DONE ") + r.jobID;
    if (r.cardKind && !r.cardKind->isEmpty())
        line += QStringLiteral(" · ") + r.cardKind->toUpper();
    line += r.allFilesVerified() ? QStringLiteral(" · CLEAN") : QStringLiteral(" · FLAGGED");
    line += QStringLiteral(" · %1v/%2f/%3s").arg(r.verified).arg(r.flagged).arg(r.skipped);
    line += QStringLiteral(" · avg %1 peak %2 MB/s").arg(wholeNumber(r.avgMBs), wholeNumber(r.peakMBs));
    line += QStringLiteral(" · retries %1 · %2s").arg(r.totalRetries).arg(QString::number(r.durationSec, 'f', 1));
    return line;
}

std::optional<QString> RunLogger::causesLine(const RunRecord& r)
{
    if (r.causes.empty())
        return std::nullopt;
    QStringList items;
    for (const auto& [cause, count] : r.causes)
        items << cause + QChar(u'×') + QString::number(count);
    // Both texts go in through one arg() call, so a cause that itself contains something like %2
    // is not taken for a placeholder.
    return QStringLiteral("RUN CAUSES %1 · %2").arg(r.jobID, items.join(QStringLiteral(", ")));
}

std::optional<QString> RunLogger::readHealthLine(const RunRecord& r)
{
    if (!r.readHealth || r.readHealth->tier < 1)
        return std::nullopt;
    return QStringLiteral("RUN READHEALTH %1 · tier %2 · %3").arg(r.jobID).arg(r.readHealth->tier).arg(r.readHealth->note);
}

void RunLogger::start(const CopyJob& job)
{
    // Everything progress() builds on is reset here, or a second run on the same logger would
    // inherit the first one's peak, curve and position. lastRecord_ stays until the next finish().
    jobID_ = newUuidText();
    started_ = ports_.wall();
    startedAt_ = ports_.monotonic();
    totalBytes_ = 0;
    // Each planned file is summed once, however many destinations it has, so the speeds are card
    // bytes per second and not bytes written to all drives together.
    for (const PlannedFile& f : job.files)
        totalBytes_ += f.sizeBytes;
    peakMBs_ = 0;
    lastAt_.reset();
    lastBytes_ = 0;
    curve_.clear();
    curveInterval_ = 2;
    lastCurveAt_.reset();
    ports_.log(startLine(jobID_, qint64(job.files.size()), totalBytes_, qint64(job.destinations.size())), false);
}

void RunLogger::progress(double fraction)
{
    if (totalBytes_ <= 0)
        return;
    // clamp cannot tame a NaN, so it is taken as 1.0 before the integer cast. A fraction of 0.25
    // of 8000000000 bytes puts the position at 2000000000.
    const double clamped = std::isnan(fraction) ? 1.0 : std::clamp(fraction, 0.0, 1.0);
    const qint64 position = qint64(std::trunc(clamped * double(totalBytes_)));
    const Instant now = ports_.monotonic();
    // The first report only sets the mark to measure from, as a speed needs two positions.
    if (!lastAt_) {
        lastAt_ = now;
        lastBytes_ = position;
        return;
    }
    const double dt = secondsBetween(*lastAt_, now);
    // Reports 50 ms apart or closer are passed over, since a tiny divisor would inflate the peak.
    // The mark stays put, so their bytes count in the next sample.
    if (dt <= 0.05)
        return;
    const double speed = double(position - lastBytes_) / dt / 1e6;
    if (peakMBs_ < speed)
        peakMBs_ = speed;
    lastAt_ = now;
    lastBytes_ = position;

    // The first measured speed is due at once, later ones after curveInterval_ seconds. A point
    // holds the speed since the previous accepted report, not the interval's average.
    const bool due = !lastCurveAt_ || secondsBetween(*lastCurveAt_, now) >= curveInterval_;
    if (due && startedAt_) {
        curve_.push_back({secondsBetween(*startedAt_, now), speed});
        lastCurveAt_ = now;
        if (curve_.size() >= 256) {
            // Keep every other point and double the spacing: the curve covers
            // the whole run in bounded memory however long it lasts.
            std::vector<CurvePoint> thinned;
            // Of 256 points the even places 0 to 254 stay, leaving 128, and the spacing goes from
            // 2 to 4 seconds, then to 8 and so on.
            thinned.reserve(curve_.size() / 2 + 1);
            for (size_t i = 0; i < curve_.size(); i += 2)
                thinned.push_back(curve_[i]);
            curve_ = std::move(thinned);
            curveInterval_ *= 2;
        }
    }
}

void RunLogger::finish(const CopyJob& job, const JobResult& result, const SourceCard* source, const QString& cardKind,
                       const std::vector<std::optional<DestinationDrive>>& drives, std::optional<double> benchMBs,
                       bool benchSustained)
{
    const QDateTime end = ports_.wall();
    const Instant endAt = ports_.monotonic();
    // Without a start() the end also stands in as the start. The one-millisecond floor below keeps
    // the division for avgMBs from being by zero.
    const QDateTime start = started_.value_or(end);
    const double duration = std::max(0.001, startedAt_ ? secondsBetween(*startedAt_, endAt) : 0.0);

    std::map<QUuid, const PlannedFile*> planned;
    for (const PlannedFile& f : job.files)
        planned[f.id] = &f;
    std::map<QUuid, const EngineDestination*> destinationByID;
    for (const EngineDestination& d : job.destinations)
        destinationByID[d.id] = &d;

    RunRecord r;
    r.jobID = jobID_;
    r.started = start;
    r.ended = end;
    r.durationSec = duration;
    r.appVersion = HostInfo::appVersion();
    r.appBuild = HostInfo::appBuild();
    r.osVersion = HostInfo::osVersion();
    r.macModel = HostInfo::macModel();
    r.sourceName = source ? source->name : QStringLiteral("—");
    r.cameraModel = source && source->cameraName ? *source->cameraName : QString();
    r.cardKind = cardKind;
    if (source)
        r.sourceIdentity = source->identity;
    r.fileCount = qint64(job.files.size());
    r.totalBytes = totalBytes_;

    // One line per file per destination, in the engine's order.
    std::map<QUuid, std::vector<const EngineFileResult*>> byFile;
    for (const EngineFileResult& res : result.files) {
        byFile[res.fileID].push_back(&res);
        const auto p = planned.find(res.fileID);
        const PlannedFile* file = p == planned.end() ? nullptr : p->second;
        const auto d = destinationByID.find(res.destinationID);
        // A result whose file or destination is not in the plan still gets its line, with dashes
        // for the names, size 0 and the role "video".
        r.files.push_back(FileRecord::make(
            file ? file->savedAs : QStringLiteral("—"), file ? std::optional<QString>(file->original) : std::nullopt,
            file ? file->sizeBytes : 0, file ? FileRoles::raw(file->role) : QStringLiteral("video"),
            d == destinationByID.end() ? QStringLiteral("—") : d->second->name, FileStatuses::raw(res.status), res.attempts,
            res.reason, res.hash));
        // Attempts include the first try: 3 attempts are 2 retries, and 0 attempts count as 0, not
        // -1.
        r.totalRetries += std::max<qint64>(0, res.attempts - 1);
        if (!res.reason.isEmpty())
            r.causes[res.reason] += 1;
    }
    // Each planned file counts once, by all of its results together.
    for (const PlannedFile& f : job.files) {
        // A file without any result enters none of the three counts, so they can add up to less
        // than fileCount.
        const auto it = byFile.find(f.id);
        if (it == byFile.end())
            continue;
        const auto& results = it->second;
        // Verified and skipped both need every destination to agree: a file verified on one drive
        // and skipped on another is flagged.
        const bool allVerified = std::all_of(results.begin(), results.end(),
                                             [](const EngineFileResult* x) { return x->status == FileStatus::verified; });
        const bool allSkipped = std::all_of(results.begin(), results.end(),
                                            [](const EngineFileResult* x) { return x->status == FileStatus::skipped; });
        if (allVerified)
            ++r.verified;
        else if (allSkipped)
            ++r.skipped;
        else
            ++r.flagged;
    }

    for (const EngineDestination& d : job.destinations) {
        const DestinationDrive* drive = driveOf(d, drives);
        const auto res = std::find_if(result.destinations.begin(), result.destinations.end(),
                                      [&](const EngineDestinationResult& x) { return x.destinationID == d.id; });
        const bool hasResult = res != result.destinations.end();
        std::optional<DeviceObservation> device;
        QString filesystem;
        if (drive && drive->volumeURL) {
            filesystem = ports_.formatName(*drive->volumeURL);
            device = ports_.observe(*drive->volumeURL);
        }
        // A destination the engine gave no result for is recorded as 0 verified out of the whole
        // plan's file count.
        r.destinations.push_back(DestRecord::make(
            d.name, drive ? kindWord(drive->kind) : QStringLiteral("generic"), filesystem,
            drive ? bytesOf(drive->totalGB) : 0, drive ? bytesOf(drive->freeGB) : 0, drive ? drive->writeSpeedMBs : 0,
            hasResult ? res->verified : 0, hasResult ? res->total : qint64(job.files.size()),
            hasResult && res->isFull, hasResult && res->fullFlushUnsupported, device));
    }

    // Reads r.files and r.totalRetries, so it has to follow the loop that fills them.
    r.readHealth = ReadHealth::assess(r.files, r.totalRetries);
    r.avgMBs = double(r.totalBytes) / duration / 1e6;
    // A run too short for two usable reports has a peak of 0; the average then stands in for it.
    r.peakMBs = std::max(r.avgMBs, peakMBs_);
    r.readBenchMBs = benchMBs;
    if (benchMBs)
        r.readBenchSustained = benchSustained;
    if (source) {
        if (source->rootURL)
            r.sourceDevice = ports_.observe(*source->rootURL);
        r.sourceWord = sourceWordOf(source);
        r.cameraMedia = source->isCameraMedia;
    }

    lastRecord_ = r;
    ports_.log(doneLine(r), false);
    if (const std::optional<QString> causes = causesLine(r))
        ports_.log(*causes, true);
    if (const std::optional<QString> health = readHealthLine(r))
        ports_.log(*health, false);

    save(r);

    // Only drives this run wrote to learn its speed; a lane seated beside
    // the run took no part in it.
    if (duration > 30 && r.allFilesVerified()) {
        for (const EngineDestination& d : job.destinations) {
            const DestinationDrive* drive = driveOf(d, drives);
            if (!drive)
                continue;
            // A drive without a volume path is still learned from, under no UUID. 60 GB in 300 s
            // teach each drive 200 MB/s.
            const std::optional<QString> volume = drive->volumeURL ? ports_.volumeUUID(*drive->volumeURL) : std::nullopt;
            ports_.learnSpeed(QStringLiteral("copy"), volume, cardKind, r.avgMBs);
        }
    }

    // Flagged and short runs get here too, unlike the learning above.
    ports_.ledger(r, source, curve_);
}

void RunLogger::save(const RunRecord& record)
{
    // An encoding failure ends before the store is touched, so a record already kept for this job
    // stays as it was.
    const Result<QByteArray> bytes = record.encode();
    if (!bytes)
        return;
    Ledger::store().putBody(runRecords, record.jobID, record.started, *bytes);
}

std::optional<RunRecord> RunLogger::load(const QString& jobID)
{
    if (jobID.isEmpty())
        return std::nullopt;
    if (const std::optional<QByteArray> body = Ledger::store().body(runRecords, jobID)) {
        // A stored body that does not decode does not end the search; the old files get their
        // turn.
        if (Result<RunRecord> record = RunRecord::decode(*body))
            return *record;
    }
    // Old files are named by their job: only an identifier in the form of a
    // UUID may become part of that name, so nothing like "../x" ever does.
    if (!isUuidText(jobID))
        return std::nullopt;
    const QString base = SupportFolder::path() + QStringLiteral("/runs/") + jobID + QStringLiteral(".json");
    const KeptFile::Kind oldRecord{QStringLiteral("MEMORA"), QStringLiteral("run record")};
    // Once the plain file yields bytes it decides: if they do not decode, the answer is none and
    // the packed file is not tried.
    if (const std::optional<QByteArray> plain = KeptFile::read(base, oldRecord).bytes) {
        const Result<RunRecord> record = RunRecord::decode(*plain);
        return record ? std::optional<RunRecord>(*record) : std::nullopt;
    }
    const std::optional<QByteArray> packed = KeptFile::read(base + QStringLiteral(".lzfse"), oldRecord).bytes;
    if (!packed)
        return std::nullopt;
    const Result<RunRecord> record = RunRecord::decode(LedgerBodyCodec::unpack(*packed));
    return record ? std::optional<RunRecord>(*record) : std::nullopt;
}

} // namespace tolvane
