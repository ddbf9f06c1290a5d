#include "proofs/OwedPaperFiling.h"

#include "foundation/PlaceAgreement.h"

#include "clipcheck/TreeVerify.h"
#include "devices/CardWatcher.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/VolumeFacts.h"
#include "proofs/ClipReportPaper.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace tolvane {

namespace {

void journal(const PendingPaper& record, const QString& words)
{
    TPLog::journal(QStringLiteral("PENDING ") + record.data.reportNo + QStringLiteral(" · ") + words);
}

bool isWithin(const QString& path, const QString& folder)
{
    const QString p = PathText::standardized(path);
    const QString f = PathText::standardized(folder);
    return p == f || p.startsWith(f.endsWith(u'/') ? f : f + u'/');
}

QString driveName(const QString& path)
{
    const QString name = PathText::lastComponent(path);
    return name.isEmpty() ? path : name;
}

// The folder inside, with its separator.
QString inside(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// A path below one mount point, moved below another.
QString rebased(const QString& path, const QString& from, const QString& to)
{
    const QString p = PathText::standardized(path);
    const QString f = PathText::standardized(from);
    if (p == f)
        return PathText::standardized(to);
    if (!p.startsWith(inside(f)))
        return path;
    return PathText::appending(PathText::standardized(to), p.mid(inside(f).size()));
}

} // namespace

OwedPaperFiling::OwedPaperFiling(PendingStore store, Ports ports, ScanwiseActivity& activity)
    : store_(std::move(store)), ports_(std::move(ports)), activity_(activity)
{
    if (!ports_.fileClipReports)
        ports_.fileClipReports = [](const ReportData& data, const ScreeningReport& check, bool decode,
                                    const std::vector<SeatedDrive>& vols) {
            PaperOutcome out;
            const auto filed = ClipReportPaper::fileClipReport(data, check, decode, vols,
                                                               QDateTime::currentDateTimeUtc(), ReportLook::current());
            out.pdfs = qint64(filed.size());
            for (const QString& path : filed) {
                for (const SeatedDrive& v : vols) {
                    if (path.startsWith(PathText::appending(v.root(), QStringLiteral("Reports")) + u'/'))
                        out.filedOn.insert(v.root());
                }
            }
            return out;
        };
    if (!ports_.isBack)
        ports_.isBack = [](const OwedVolume& v) { return isBackOn(v, VolumeFactsReader::system()); };
    if (!ports_.driveBack)
        ports_.driveBack = [isBack = ports_.isBack](const OwedVolume& v) -> std::optional<SeatedDrive> {
            const QString& mountPoint = v.identity.mountPoint;
            const auto before = DriveIdentity::ofFolder(mountPoint);
            if (!before || !isBack(v))
                return std::nullopt;
            // A mount's identity is its own: the same one on both sides means
            // the drive said to be back stood there throughout.
            const auto after = DriveIdentity::ofFolder(mountPoint);
            if (!after || *after != *before)
                return std::nullopt;
            return SeatedDrive(v.path, *before);
        };
    if (!ports_.mountedWith)
        ports_.mountedWith = [](const QString& uuid) { return DriveCheck::mountedWithUUID(uuid); };
}

void OwedPaperFiling::moveDrive(PendingPaper& record, size_t index, const DriveCheck::SeatedVolume& now)
{
    if (index >= record.vols.size())
        return;
    OwedVolume& v = record.vols[index];
    const QString from = v.identity.mountPoint;
    const QString to = now.mountPoint;
    v.path = PathText::standardized(rebased(v.path, from, to));
    if (v.lists)
        v.lists->folder = rebased(v.lists->folder, from, to);
    if (v.destination)
        for (CopyTree& tree : record.trees) {
            if (tree.destination != *v.destination)
                continue;
            if (tree.volume)
                tree.volume = rebased(*tree.volume, from, to);
            if (!tree.papersRoot.isEmpty())
                tree.papersRoot = rebased(tree.papersRoot, from, to);
            for (QString& folder : tree.plannedFolders)
                folder = rebased(folder, from, to);
        }
    // A copy the run landed there is read there.
    for (ReportFile& file : record.data.files)
        if (file.landedURL)
            file.landedURL = rebased(*file.landedURL, from, to);
    v.identity = now;
}

std::vector<ReportFile> OwedPaperFiling::onDrives(std::vector<ReportFile> files, const std::vector<CopyTree>& trees,
                                                  const std::vector<OwedVolume>& vols)
{
    // The copies on the drives being filed, in the record's order, with what
    // the run verified on each.
    std::vector<std::pair<const CopyTree*, std::set<QString>>> wanted;
    for (const OwedVolume& v : vols) {
        if (!v.destination)
            continue;
        for (const CopyTree& tree : trees)
            if (tree.destination == *v.destination && !tree.papersRoot.isEmpty())
                wanted.emplace_back(&tree, std::set<QString>(tree.delivered.begin(), tree.delivered.end()));
    }
    if (wanted.empty())
        return files;
    std::vector<ReportFile> out;
    out.reserve(files.size());
    for (ReportFile& file : files) {
        std::optional<QString> rel;
        if (file.landedURL)
            for (const CopyTree& tree : trees)
                if (!tree.papersRoot.isEmpty() && file.landedURL->startsWith(inside(tree.papersRoot))) {
                    rel = file.landedURL->mid(inside(tree.papersRoot).size());
                    break;
                }
        bool gone = false;
        if (rel)
            for (const auto& [tree, held] : wanted)
                if (held.count(*rel)) {
                    const QString there = PathText::appending(tree->papersRoot, *rel);
                    // A copy no longer on the drive is not read at all: its
                    // tree says it is missing, and no other drive's copy
                    // answers for it.
                    gone = !QFileInfo::exists(there);
                    file.landedURL = there;
                    break;
                }
        if (!gone)
            out.push_back(std::move(file));
    }
    return out;
}

std::optional<PendingPaper> OwedPaperFiling::located(const PendingPaper& record) const
{
    PendingPaper here = record;
    for (size_t i = 0; i < here.vols.size(); ++i) {
        const OwedVolume& v = here.vols[i];
        if (ports_.isBack(v))
            continue;
        // Not where it was: perhaps mounted at another folder, known by the
        // UUID of its file system. A drive recorded without one waits.
        if (!v.identity.uuid || v.identity.uuid->isEmpty() || !ports_.mountedWith)
            return std::nullopt;
        const auto now = ports_.mountedWith(*v.identity.uuid);
        if (!now || now->mountPoint == v.identity.mountPoint)
            return std::nullopt;
        PendingPaper moved = here;
        moveDrive(moved, i, *now);
        // Nothing is filed at the new folder before the volume holding it
        // there is read as that very drive.
        if (!ports_.isBack(moved.vols[i]))
            return std::nullopt;
        journal(record, driveName(v.path) + QStringLiteral(" is back at ") + now->mountPoint);
        here = std::move(moved);
    }
    return here;
}

QDateTime OwedPaperFiling::papersOwedCutoff()
{
    return tolvane::papersOwedCutoff();
}

bool OwedPaperFiling::isBackOn(const OwedVolume& volume, const VolumeFactsReader& reader)
{
    const DriveCheck::SeatedVolume& was = volume.identity;
    // A drive whose file system had no UUID when the run finished cannot be
    // told from another: its papers wait rather than go to a stranger.
    if (was.mountPoint.isEmpty() || was.mountPoint == u"/" || !was.uuid || was.uuid->isEmpty())
        return false;
    if (!isWithin(volume.path, was.mountPoint))
        return false;
    const auto now = reader.facts(volume.path);
    if (!now)
        return false;
    // The folder at the old path may be the empty mount folder the drive
    // left behind, on the system disk: only the same mount of the same file
    // system counts.
    return DriveCheck::isSameVolume(was, *now);
}

bool OwedPaperFiling::isBackAs(const OwedVolume& volume, const std::optional<DriveCheck::SeatedVolume>& now)
{
    const DriveCheck::SeatedVolume& was = volume.identity;
    if (was.mountPoint.isEmpty() || was.mountPoint == u"/" || !was.uuid || was.uuid->isEmpty())
        return false;
    if (!isWithin(volume.path, was.mountPoint) || !now)
        return false;
    return now->mountPoint == was.mountPoint && now->uuid && now->uuid->compare(*was.uuid, Qt::CaseInsensitive) == 0;
}

OwedVolume OwedPaperFiling::owedVolume(const QString& path)
{
    OwedVolume v;
    v.path = PathText::standardized(path);
    if (const auto seated = DriveCheck::seatedVolume(v.path))
        v.identity = *seated;
    return v;
}

void OwedPaperFiling::mergeDone(ScreeningReport& report, const std::map<QString, std::vector<ScreeningFinding>>& done)
{
    const std::vector<ScreeningFinding> own = report.findings;
    for (const auto& [key, findings] : done) {
        for (const ScreeningFinding& f : findings) {
            const QString identity = f.key.value_or(f.name);
            const bool again = std::any_of(own.begin(), own.end(), [&](const ScreeningFinding& o) {
                return o.key.value_or(o.name) == identity && o.note == f.note;
            });
            if (!again)
                report.findings.push_back(f);
        }
    }
    const qint64 decoded = qint64(done.size());
    report.decoded = decoded;
    report.stoppedAt = decoded;
    report.decodeTargets = std::max(report.clips.value_or(report.checked), decoded);
}

void OwedPaperFiling::claim(const QUuid& id)
{
    std::lock_guard lock(liveLock_);
    liveRuns_.insert(id);
}

void OwedPaperFiling::release(const QUuid& id)
{
    std::lock_guard lock(liveLock_);
    liveRuns_.remove(id);
}

bool OwedPaperFiling::claimed(const QUuid& id) const
{
    std::lock_guard lock(liveLock_);
    return liveRuns_.contains(id);
}

void OwedPaperFiling::startWatching(CardWatcher& watcher)
{
    if (watching_)
        return;
    watching_ = true;
    watcher.onMount = [this](const QString&) { fileNextOwed(); };
    fileNextOwed();
}

void OwedPaperFiling::fileNextOwed()
{
    // A mount reported while a chain runs (from inside a writer) makes no
    // second chain: the running one looks at every record again.
    if (chaining_)
        return;
    chaining_ = true;
    QSet<QUuid> tried;
    while (attempt(tried)) {
    }
    chaining_ = false;
}

bool OwedPaperFiling::attempt(QSet<QUuid>& triedThisChain)
{
    const std::vector<PendingPaper> records = store_.loadAll();
    if (records.empty() || !inFlight_.isEmpty())
        return false;
    for (const PendingPaper& record : records) {
        if (triedThisChain.contains(record.id))
            continue;
        // Still its run's own: the run files it itself.
        if (claimed(record.id) || activity_.hasTask(record.id))
            continue;
        std::optional<PendingPaper> here = located(record);
        if (!here) {
            journal(record, QStringLiteral("waiting for its drive(s)"));
            continue;
        }
        triedThisChain.insert(record.id);
        inFlight_.insert(record.id);
        journal(record, QStringLiteral("resuming — %1 clip(s) already decoded").arg(record.done.size()));
        activity_.addTask(record.id, {});
        fileOwed(std::move(*here));
        return true;
    }
    return false;
}

void OwedPaperFiling::fileOwed(PendingPaper record)
{
    ReportData data = record.data;
    // Each drive as it is back now; papers go to it or nowhere, and a drive
    // that left again keeps them owed.
    std::vector<SeatedDrive> vols;
    std::set<QString> away;
    for (const OwedVolume& v : record.vols) {
        if (const auto drive = ports_.driveBack(v))
            vols.push_back(*drive);
        else
            away.insert(v.path);
    }

    const bool papersOwed = record.papersOwed.value_or(papersOwedWhenUnsaid(record.created));
    // A check made while one of these drives was away read none of its
    // clips: it is made again from the drives' own copies, and the papers
    // wait for it and carry it as they would have carried the one kept.
    const bool awayAtCheck = std::any_of(record.vols.begin(), record.vols.end(), [](const OwedVolume& v) { return v.away; });
    const bool readAgain = record.checkKept && data.screening.has_value() && awayAtCheck;
    const bool keptCheck = record.checkKept && data.screening.has_value() && !readAgain;
    const bool checkOwed = keptCheck || readAgain || record.qcOwed.value_or(true);
    const bool papersAfterCheck = papersOwed && record.enabled && record.decode && checkOwed;
    const bool papersAfterReading = papersOwed && readAgain && !papersAfterCheck;
    if (readAgain)
        data.screening.reset();

    // The drives that still lack something asked of them.
    std::set<QString> lacking = away;
    const auto noteOutcome = [&](const PaperOutcome& outcome) {
        for (const SeatedDrive& v : vols) {
            if (!outcome.filedOn.count(v.root()))
                lacking.insert(v.root());
        }
    };

    // A drive that was away when its run finished gets the hash lists it
    // missed, once: a record kept for a later mount no longer owes them.
    for (OwedVolume& v : record.vols) {
        if (!v.lists)
            continue;
        const auto drive = std::find_if(vols.begin(), vols.end(), [&](const SeatedDrive& d) { return d.root() == v.path; });
        if (drive != vols.end() && isWithin(v.lists->folder, v.path)) {
            const QStringList lists =
                MHLWriter::writeLists(*drive, *v.lists, data.reportNo, QDateTime::currentDateTimeUtc());
            journal(record, QStringLiteral("hash lists filed on %1 · %2 list(s)").arg(driveName(v.path)).arg(lists.size()));
        }
        v.lists.reset();
    }
    // The papers describe the drives as they are now: each copy whose drive
    // is back is looked at again (one that was away when the run finished
    // could not be), the others as the run's finish found them.
    if (!record.trees.empty() && data.treeVerify) {
        std::set<QUuid> back;
        QStringList names;
        for (const OwedVolume& v : record.vols)
            if (v.destination && back.insert(*v.destination).second)
                names << driveName(v.path);
        data.treeVerify = TreeVerify::lookAgain(
            record.trees, [&](const CopyTree& copy) { return back.count(copy.destination) > 0; }, *data.treeVerify);
        if (!names.isEmpty())
            journal(record, QStringLiteral("delivered tree read again on ") + names.join(QStringLiteral(", ")) + QStringLiteral(" · %1 of %2 paths where they belong")
                                .arg(data.treeVerify->pathsChecked - qint64(data.treeVerify->pathIssues.size()))
                                .arg(data.treeVerify->pathsChecked));
    }

    if (ports_.holdSleep)
        ports_.holdSleep(true);
    bool sleepHeld = true;
    const auto endHold = [&] {
        if (sleepHeld && ports_.holdSleep)
            ports_.holdSleep(false);
        sleepHeld = false;
    };

    if (papersOwed && !papersAfterCheck && !papersAfterReading) {
        const PaperOutcome out = ports_.writeReports(data, vols, record.enabled, record.safeCopy, std::nullopt);
        journal(record, QStringLiteral("papers owed — filed %1 PDF(s)").arg(out.pdfs));
        if (record.enabled)
            noteOutcome(out);
    }

    std::optional<ScreeningReport> check;
    qint64 clipReports = 0;
    if (checkOwed) {
        if (keptCheck) {
            check = data.screening;
        } else {
            check = ports_.runCheck(onDrives(data.mediaFiles(), record.trees, record.vols));
            if (record.decode && !readAgain)
                mergeDone(*check, record.done);
        }
        endHold();
        data.screening = check;
        // Made now from these drives' own copies: a later attempt for a
        // drive that still lacks its papers keeps it.
        if (!keptCheck)
            for (OwedVolume& v : record.vols)
                v.away = false;
        if (!keptCheck) {
            if (ports_.recordFindings)
                ports_.recordFindings(*check, record.jobID.value_or(QString()));
            QString line = QStringLiteral("QC · ") + check->summaryLine() + QStringLiteral(" · resumed");
            if (const auto decodeLine = check->decodeLine())
                line += QStringLiteral(" · Scanwise ") + *decodeLine;
            TPLog::journal(line);
        }
        if (papersAfterCheck) {
            ReportData withCheck = data;
            withCheck.qcDeferred = false;
            const PaperOutcome out = ports_.writeReports(withCheck, vols, record.enabled, record.safeCopy, check);
            journal(record, QStringLiteral("papers owed with the clip check — filed %1 PDF(s), the Clip Check inside")
                                .arg(out.pdfs));
            noteOutcome(out);
        } else if (papersAfterReading) {
            const PaperOutcome out = ports_.writeReports(data, vols, record.enabled, record.safeCopy, std::nullopt);
            journal(record, QStringLiteral("papers owed — filed %1 PDF(s)").arg(out.pdfs));
            if (record.enabled)
                noteOutcome(out);
        } else if (record.enabled && record.decode) {
            const PaperOutcome out = ports_.fileClipReports(data, *check, true, vols);
            clipReports = out.pdfs;
            noteOutcome(out);
        }
    }
    endHold();

    if (lacking.empty()) {
        store_.remove(record);
        inFlight_.remove(record.id);
        if (filed_)
            filed_(record.id);
        if (!checkOwed) {
            journal(record, QStringLiteral("filed (QC was off for this run)"));
        } else {
            QString line = QStringLiteral("filed");
            if (clipReports > 0)
                line += QStringLiteral(" · %1 Clip Report(s)").arg(clipReports);
            if (record.decode)
                line += QStringLiteral(" · Scanwise stopped by a quit — not retried");
            journal(record, line);
        }
    } else {
        // The drives that received their papers are done; the others keep
        // them owed, with the check's result, for their next mount.
        std::vector<OwedVolume> still;
        QStringList names;
        for (const OwedVolume& v : record.vols) {
            if (lacking.count(v.path)) {
                still.push_back(v);
                names << driveName(v.path);
            }
        }
        PendingPaper kept = record;
        kept.vols = std::move(still);
        kept.data = data;
        kept.papersOwed = papersOwed;
        if (checkOwed) {
            kept.checkKept = true;
            kept.qcOwed = true;
        }
        store_.save(kept);
        inFlight_.remove(record.id);
        journal(record, QStringLiteral("not filed on ") + names.join(QStringLiteral(", "))
                            + QStringLiteral(" — kept for the drive's next mount"));
    }
    activity_.endRead(record.id);
}

} // namespace tolvane
