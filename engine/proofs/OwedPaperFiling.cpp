#include "proofs/OwedPaperFiling.h"

#include "foundation/PlaceAgreement.h"

#include "clipcheck/TreeVerify.h"
#include "devices/CardWatcher.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/VolumeFacts.h"
#include "proofs/ClipReportPaper.h"
#include "report/ReportDocument.h"
#include "report/ReportSeal.h"

#include <QFileInfo>

#include <algorithm>
#include <set>
#include <utility>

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

// The names a record's drives go by, in the journal and on the deck: the
// name its run gave the copy on it, else the folder the drive is mounted at
// (never the run's folder on it), else the last folder of its path. Made
// once for the record, so that naming every drive takes one pass.
class DriveNames {
public:
    explicit DriveNames(const PendingPaper& record)
    {
        for (const CopyTree& tree : record.trees)
            if (!tree.name.isEmpty())
                copies_.emplace(tree.destination, tree.name);
    }
    QString of(const OwedVolume& v) const
    {
        if (v.destination)
            if (const auto named = copies_.find(*v.destination); named != copies_.end())
                return named->second;
        const QString& mount = v.identity.mountPoint;
        if (!mount.isEmpty() && mount != u"/" && isWithin(v.path, mount))
            return driveName(mount);
        return driveName(v.path);
    }

private:
    std::map<QUuid, QString> copies_; // the first name given to each destination's copy
};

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
            for (const SeatedDrive& v : vols)
                out.stillOwed[v.root()] =
                    out.filedOn.count(v.root()) ? ReportPapers{} : ReportPapers{ReportPaper::clipReport};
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
    if (v.receipt)
        v.receipt->root = rebased(v.receipt->root, from, to);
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
    // A copy the run landed there is read there, and the drive's room is
    // read where the drive is now.
    for (ReportFile& file : record.data.files)
        if (file.landedURL)
            file.landedURL = rebased(*file.landedURL, from, to);
    for (ReportDestination& d : record.data.destinations)
        if (!d.volumePath.isEmpty())
            d.volumePath = rebased(d.volumePath, from, to);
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
        // Nothing is filed at the new folder before the volume holding it
        // there is read as that very drive.
        PendingPaper moved;
        moved.vols = {v};
        moveDrive(moved, 0, *now);
        if (!ports_.isBack(moved.vols[0]))
            return std::nullopt;
        journal(record, DriveNames(record).of(v) + QStringLiteral(" is back at ") + now->mountPoint);
        moveDrive(here, i, *now);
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

std::vector<QString> OwedPaperFiling::owedDriveNames(const PendingPaper& record)
{
    std::vector<QString> names;
    if (!record.papersOwed.value_or(papersOwedWhenUnsaid(record.created)))
        return names;
    // One pass however many drives the record names.
    const DriveNames named(record);
    QSet<QString> seen;
    for (const OwedVolume& v : record.vols) {
        QString name = named.of(v);
        if (!seen.contains(name)) {
            seen.insert(name);
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<OwedPaperFiling::StillOwed> OwedPaperFiling::stillOwed() const
{
    std::vector<StillOwed> out;
    for (const PendingPaper& record : store_.loadAll()) {
        // A live run's record is told by its run.
        if (claimed(record.id))
            continue;
        if (std::vector<QString> drives = owedDriveNames(record); !drives.empty())
            out.push_back({record.id, std::move(drives)});
    }
    return out;
}

std::set<QString> OwedPaperFiling::finishedManifests() const
{
    std::set<QString> out;
    for (const PendingPaper& record : store_.loadAll())
        for (const OwedVolume& v : record.vols)
            if (v.receipt)
                out.insert(PathText::standardized(PathText::appending(
                    v.receipt->root,
                    v.receipt->manifestName.isEmpty() ? ManifestWriter::manifestName() : v.receipt->manifestName)));
    return out;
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

namespace {

// One owed record's filing, stage by stage: the record, the run's facts as
// they stand now, the drives back, and what is still owed on them.
struct Filing {
    PendingPaper record{};
    ReportData data{};
    // Each drive as it is back now; papers go to it or nowhere.
    std::vector<SeatedDrive> vols{};
    // The drives that still lack something asked of them.
    std::set<QString> lacking{};
    bool papersOwed = false;
    bool readAgain = false;
    bool keptCheck = false;
    bool checkOwed = false;
    bool papersAfterCheck = false;
    bool papersAfterReading = false;
    // The copies of each drive back (by its folder) that no longer stand as
    // the run verified them, read from that drive.
    std::map<QString, std::vector<ManifestWriter::CopyChange>> changes{};
    // The check kept from an earlier look, whether or not it still holds.
    std::optional<ScreeningReport> keptScreening{};
    // The check each drive's papers carry, the drives that carry the same
    // one together, in the record's order.
    std::vector<std::pair<ScreeningReport, std::vector<SeatedDrive>>> checks{};
    qint64 clipReports = 0;

    const OwedVolume* owedOf(const SeatedDrive& drive) const
    {
        for (const OwedVolume& v : record.vols)
            if (v.path == drive.root())
                return &v;
        return nullptr;
    }
    OwedVolume* owedOf(const SeatedDrive& drive)
    {
        return const_cast<OwedVolume*>(std::as_const(*this).owedOf(drive));
    }
    // What each of these drives is still owed of the report's papers, for
    // the drives an earlier filing said it of; the others are owed all.
    std::map<QString, ReportPapers> owedOn(const std::vector<SeatedDrive>& drives) const
    {
        std::map<QString, ReportPapers> out;
        for (const SeatedDrive& drive : drives)
            if (const OwedVolume* v = owedOf(drive); v && v->reportsOwed)
                out.emplace(drive.root(), *v->reportsOwed);
        return out;
    }
    // Every one of these drives has every report paper it was owed.
    bool reportsFiledOn(const std::vector<SeatedDrive>& drives) const
    {
        const auto owed = owedOn(drives);
        return owed.size() == drives.size()
               && std::all_of(owed.begin(), owed.end(), [](const auto& o) { return o.second.empty(); });
    }
    bool changedOn(const OwedVolume& v) const
    {
        const auto found = changes.find(v.path);
        return found != changes.end() && !found->second.empty();
    }

    // What landed comes off what each drive is owed; a drive still owed a
    // paper keeps the record for its next mount.
    void noteOutcome(const PaperOutcome& outcome) { noteOutcome(outcome, vols); }
    void noteOutcome(const PaperOutcome& outcome, const std::vector<SeatedDrive>& on)
    {
        for (const SeatedDrive& v : on) {
            OwedVolume* owed = owedOf(v);
            const auto still = outcome.stillOwed.find(v.root());
            if (owed && still != outcome.stillOwed.end())
                owed->reportsOwed = still->second;
            else if (owed && outcome.filedOn.count(v.root()))
                owed->reportsOwed = ReportPapers{};
            if (!outcome.filedOn.count(v.root()))
                lacking.insert(v.root());
        }
    }
};

// Keeps the machine from idle sleep from the first paper until the check
// has run; end() lets it go, once, and every way out of the filing calls it.
class SleepHold {
public:
    explicit SleepHold(const std::function<void(bool)>& hold) : hold_(hold)
    {
        if (hold_)
            hold_(true);
    }
    void end()
    {
        if (held_ && hold_)
            hold_(false);
        held_ = false;
    }

private:
    const std::function<void(bool)>& hold_;
    bool held_ = true;
};

// The papers describe each drive back as its copies are: every copy the run
// verified there is read again on that drive (its size and modification
// time), and one that no longer stands as verified is named on every paper
// filed now, counted out of its drive's tally and left out of its hash lists.
void lookAtCopies(Filing& f)
{
    PendingPaper& record = f.record;
    ReportData& data = f.data;
    const DriveNames names(record);
    std::vector<ManifestWriter::DriveReceipt*> changed;
    for (const SeatedDrive& drive : f.vols) {
        OwedVolume* v = f.owedOf(drive);
        if (!v || !v->receipt)
            continue;
        ManifestWriter::DriveReceipt& receipt = *v->receipt;
        const std::vector<ManifestWriter::CopyChange> changes = ManifestWriter::changedCopies(drive, receipt);
        if (changes.empty())
            continue;
        changed.push_back(&receipt);
        QStringList named;
        std::set<QString> gone;
        std::vector<QString> originals;
        for (const ManifestWriter::CopyChange& change : changes) {
            const ManifestWriter::DriveReceipt::Line& line = receipt.lines[change.line];
            const QString words = change.wordsOn(receipt);
            for (ReportFile& file : data.files)
                if (file.original == line.original) {
                    file.changedSince = file.changedSince || file.ok;
                    file.ok = false;
                    file.cause = file.cause.isEmpty() ? words : file.cause + QStringLiteral(" · ") + words;
                }
            gone.insert(PathText::appending(receipt.root, line.delivered));
            originals.push_back(line.original);
            named << PathText::lastComponent(line.delivered);
        }
        for (ReportDestination& d : data.destinations)
            if (d.name == receipt.driveName)
                d.verified = std::max<qint64>(0, d.verified - qint64(changes.size()));
        if (record.sealFacts)
            record.sealFacts->copiesChanged(receipt.driveName, originals);
        // Its hash lists name only the copies that still hold the run's hashes.
        if (v->lists)
            std::erase_if(v->lists->entries, [&](const MHLWriter::Entry& e) {
                return gone.count(PathText::appending(v->lists->folder, e.relativePath)) > 0;
            });
        for (const ManifestWriter::CopyChange& change : changes)
            receipt.markChanged(change.line, change.words(receipt));
        f.changes[v->path] = changes;
        journal(record, QStringLiteral("%1 · %2 of its copies no longer as verified — ")
                            .arg(names.of(*v))
                            .arg(changes.size())
                        + named.join(QStringLiteral(", ")));
    }
    if (changed.empty())
        return;
    // The papers filed now say another verdict and other counts than the
    // run's: they carry the seal of what they say (a record of an earlier
    // version keeps the run's), and the receipt of each drive whose copies
    // changed says the same verdict under the same seal.
    const RunVerdict verdict = ReportDocument::supportedVerdict(data);
    data.verdict = verdict;
    if (record.sealFacts) {
        record.sealFacts->verdict = verdict;
        data.seal = ReportSeal::seal(*record.sealFacts);
    }
    for (ManifestWriter::DriveReceipt* receipt : changed) {
        receipt->verdict = verdict;
        if (record.sealFacts)
            receipt->seal = data.seal;
    }
}

// A drive that was away when its run's receipts were written gets its
// own, the same one it would have had; a drive whose receipt is there
// already loses its live manifest, as a drive that stayed did. A receipt
// that cannot be filed keeps the drive owed.
void fileMissedReceipts(Filing& f)
{
    PendingPaper& record = f.record;
    const DriveNames named(record);
    for (const SeatedDrive& drive : f.vols) {
        for (OwedVolume& v : record.vols) {
            if (v.path != drive.root() || !v.receipt)
                continue;
            if (v.receipt->filed) {
                ManifestWriter::removeManifest(drive, *v.receipt);
                continue;
            }
            if (const auto filed = ManifestWriter::fileReceipt(drive, *v.receipt)) {
                v.receipt->filed = true;
                journal(record, QStringLiteral("receipt filed on %1 · %2").arg(named.of(v), PathText::lastComponent(*filed)));
            } else {
                f.lacking.insert(v.path);
            }
        }
    }
}

// The record with its drives as they are back now, and what it owes them.
Filing filingOf(PendingPaper record, const OwedPaperFiling::Ports& ports)
{
    Filing f;
    f.data = record.data;
    ReportData& data = f.data;
    // Each drive as it is back now; papers go to it or nowhere, and a drive
    // that left again keeps them owed.
    for (const OwedVolume& v : record.vols) {
        if (const auto drive = ports.driveBack(v))
            f.vols.push_back(*drive);
        else
            f.lacking.insert(v.path);
    }

    f.papersOwed = record.papersOwed.value_or(papersOwedWhenUnsaid(record.created));
    f.record = std::move(record);
    lookAtCopies(f);
    const PendingPaper& owed = f.record;
    // A check made while one of these drives was away read none of its
    // clips, and one made before a drive's copies changed read them as they
    // were: it is made again from that drive's own copies, and the papers
    // wait for it and carry it as they would have carried the one kept.
    const bool awayAtCheck = std::any_of(owed.vols.begin(), owed.vols.end(), [&](const OwedVolume& v) {
        return v.away || f.changedOn(v);
    });
    if (owed.checkKept)
        f.keptScreening = data.screening;
    f.readAgain = owed.checkKept && data.screening.has_value() && awayAtCheck;
    f.keptCheck = owed.checkKept && data.screening.has_value() && !f.readAgain;
    f.checkOwed = f.keptCheck || f.readAgain || owed.qcOwed.value_or(true);
    f.papersAfterCheck = f.papersOwed && owed.enabled && owed.decode && f.checkOwed;
    f.papersAfterReading = f.papersOwed && f.readAgain && !f.papersAfterCheck;
    if (f.readAgain)
        data.screening.reset();
    return f;
}

// A drive that did not get its run's hash lists gets them, each list once:
// what lands is no longer owed, and what does not (the drive left again, is
// full) stays owed to it for its next mount.
void fileMissedLists(Filing& f)
{
    PendingPaper& record = f.record;
    const DriveNames named(record);
    for (OwedVolume& v : record.vols) {
        if (!v.lists)
            continue;
        const auto drive = std::find_if(f.vols.begin(), f.vols.end(), [&](const SeatedDrive& d) { return d.root() == v.path; });
        if (drive == f.vols.end())
            continue;
        if (!isWithin(v.lists->folder, v.path)) {
            // Lists whose folder is not on the drive can never be written there.
            v.lists.reset();
            continue;
        }
        MHLWriter::ListsFiled filed =
            MHLWriter::writeLists(*drive, *v.lists, f.data.reportNo, QDateTime::currentDateTimeUtc());
        if (!filed.written.isEmpty())
            journal(record, QStringLiteral("hash lists filed on %1 · %2 list(s)").arg(named.of(v)).arg(filed.written.size()));
        v.lists = std::move(filed.owed);
        if (v.lists) {
            f.lacking.insert(v.path);
            journal(record, QStringLiteral("hash lists not filed on %1 · %2 list(s) kept for its next mount")
                                .arg(named.of(v))
                                .arg(int(v.lists->asked.v11) + int(v.lists->asked.asc)));
        }
    }
}

// The papers describe the drives as they are now: each copy whose drive
// is back is looked at again (one that was away when the run finished
// could not be), the others as the run's finish found them.
void lookAtTreesAgain(Filing& f)
{
    PendingPaper& record = f.record;
    ReportData& data = f.data;
    if (record.trees.empty() || !data.treeVerify)
        return;
    std::set<QUuid> back;
    QStringList names;
    const DriveNames named(record);
    for (const OwedVolume& v : record.vols)
        if (v.destination && back.insert(*v.destination).second)
            names << named.of(v);
    data.treeVerify = TreeVerify::lookAgain(
        record.trees, [&](const CopyTree& copy) { return back.count(copy.destination) > 0; }, *data.treeVerify);
    if (!names.isEmpty())
        journal(record, QStringLiteral("delivered tree read again on ") + names.join(QStringLiteral(", ")) + QStringLiteral(" · %1 of %2 paths where they belong")
                            .arg(data.treeVerify->pathsChecked - qint64(data.treeVerify->pathIssues.size()))
                            .arg(data.treeVerify->pathsChecked));
}

// The papers that wait for no check.
void filePapersNow(Filing& f, const OwedPaperFiling::Ports& ports)
{
    const PendingPaper& record = f.record;
    if (!f.papersOwed || f.papersAfterCheck || f.papersAfterReading || f.reportsFiledOn(f.vols))
        return;
    const PaperOutcome out =
        ports.writeReports(f.data, f.vols, record.enabled, record.safeCopy, std::nullopt, f.owedOn(f.vols));
    journal(record, QStringLiteral("papers owed — filed %1 PDF(s)").arg(out.pdfs));
    if (record.enabled)
        f.noteOutcome(out);
}

// The clip check each drive's papers carry: the one kept, where it still
// holds for the drive (it was there when the check was made, and its copies
// have not changed since), or one made now from that drive's own copies,
// with an interrupted read's findings carried in. The machine may sleep
// again as soon as the checks have run.
void makeCheck(Filing& f, const OwedPaperFiling::Ports& ports, SleepHold& sleep)
{
    PendingPaper& record = f.record;
    ReportData& data = f.data;
    const bool named = f.vols.size() > 1;
    // A record that names no drive is checked once, where its run landed.
    std::vector<std::optional<SeatedDrive>> targets(f.vols.begin(), f.vols.end());
    if (targets.empty())
        targets.emplace_back();
    for (const std::optional<SeatedDrive>& drive : targets) {
        const OwedVolume* v = drive ? f.owedOf(*drive) : nullptr;
        std::optional<ScreeningReport> check;
        if (f.keptScreening && v && !v->away && !f.changedOn(*v)) {
            check = f.keptScreening;
        } else {
            const std::vector<OwedVolume> own = v ? std::vector<OwedVolume>{*v} : record.vols;
            check = ports.runCheck(OwedPaperFiling::onDrives(data.mediaFiles(), record.trees, own));
            if (record.decode && !record.checkKept)
                OwedPaperFiling::mergeDone(*check, record.done);
            if (ports.recordFindings)
                ports.recordFindings(*check, record.jobID.value_or(QString()));
            QString line = QStringLiteral("QC · ") + check->summaryLine() + QStringLiteral(" · resumed");
            if (const auto decodeLine = check->decodeLine())
                line += QStringLiteral(" · Scanwise ") + *decodeLine;
            // Each drive's copies were read for its own papers.
            if (named && drive)
                line += QStringLiteral(" · ") + (v ? DriveNames(record).of(*v) : driveName(drive->root()));
            TPLog::journal(line);
        }
        const auto same = std::find_if(f.checks.begin(), f.checks.end(), [&](const auto& c) { return c.first == *check; });
        if (same != f.checks.end()) {
            if (drive)
                same->second.push_back(*drive);
        } else {
            f.checks.emplace_back(*check, drive ? std::vector<SeatedDrive>{*drive} : std::vector<SeatedDrive>{});
        }
    }
    sleep.end();
    // The check of the first drive stands in the record's facts; a drive
    // whose own check differs reads its copies again at its next mount.
    if (!f.checks.empty())
        data.screening = f.checks.front().first;
    for (OwedVolume& v : record.vols) {
        const bool first = !f.checks.empty() && std::any_of(f.checks.front().second.begin(), f.checks.front().second.end(),
                                                             [&](const SeatedDrive& d) { return d.root() == v.path; });
        if (first)
            v.away = false;
        else if (std::any_of(f.vols.begin(), f.vols.end(), [&](const SeatedDrive& d) { return d.root() == v.path; }))
            v.away = true;
    }
}

// The papers that waited for the check (carrying it, or only for the
// reading), or else the stand-alone Clip Reports: each drive's with the
// check of its own copies.
void filePapersWithCheck(Filing& f, const OwedPaperFiling::Ports& ports)
{
    const PendingPaper& record = f.record;
    qint64 pdfs = 0;
    for (const auto& [check, all] : f.checks) {
        ReportData data = f.data;
        data.screening = check;
        // A drive that holds every report paper already is filed none again.
        std::vector<SeatedDrive> drives;
        for (const SeatedDrive& drive : all) {
            const OwedVolume* v = f.owedOf(drive);
            const bool clipReportOwed = !v || !v->reportsOwed || v->reportsOwed->has(ReportPaper::clipReport);
            const bool anyOwed = !f.reportsFiledOn({drive});
            if ((f.papersAfterCheck || f.papersAfterReading) ? anyOwed : clipReportOwed)
                drives.push_back(drive);
        }
        if (drives.empty() && !all.empty())
            continue;
        if (f.papersAfterCheck) {
            data.qcDeferred = false;
            const PaperOutcome out =
                ports.writeReports(data, drives, record.enabled, record.safeCopy, check, f.owedOn(drives));
            pdfs += out.pdfs;
            f.noteOutcome(out, drives);
        } else if (f.papersAfterReading) {
            const PaperOutcome out =
                ports.writeReports(data, drives, record.enabled, record.safeCopy, std::nullopt, f.owedOn(drives));
            pdfs += out.pdfs;
            if (record.enabled)
                f.noteOutcome(out, drives);
        } else if (record.enabled && record.decode) {
            const PaperOutcome out = ports.fileClipReports(data, check, true, drives);
            f.clipReports += out.pdfs;
            f.noteOutcome(out, drives);
        }
    }
    if (f.papersAfterCheck)
        journal(record, QStringLiteral("papers owed with the clip check — filed %1 PDF(s), the Clip Check inside").arg(pdfs));
    else if (f.papersAfterReading)
        journal(record, QStringLiteral("papers owed — filed %1 PDF(s)").arg(pdfs));
}

// The journal's word for a record filed on every drive it owed.
QString filedWords(const Filing& f)
{
    if (!f.checkOwed)
        return QStringLiteral("filed (QC was off for this run)");
    QString line = QStringLiteral("filed");
    if (f.clipReports > 0)
        line += QStringLiteral(" · %1 Clip Report(s)").arg(f.clipReports);
    if (f.record.decode)
        line += QStringLiteral(" · Scanwise stopped by a quit — not retried");
    return line;
}

// The drives that received their papers are done; the others keep them
// owed, with the check's result, for their next mount.
PendingPaper keptFor(const Filing& f)
{
    std::vector<OwedVolume> still;
    for (const OwedVolume& v : f.record.vols) {
        if (f.lacking.count(v.path))
            still.push_back(v);
    }
    PendingPaper kept = f.record;
    kept.vols = std::move(still);
    kept.data = f.data;
    kept.papersOwed = f.papersOwed;
    if (f.checkOwed) {
        kept.checkKept = true;
        kept.qcOwed = true;
    }
    return kept;
}

} // namespace

void OwedPaperFiling::fileOwed(PendingPaper record)
{
    Filing f = filingOf(std::move(record), ports_);
    fileMissedReceipts(f);
    fileMissedLists(f);
    lookAtTreesAgain(f);

    SleepHold sleep(ports_.holdSleep);
    filePapersNow(f, ports_);
    if (f.checkOwed) {
        makeCheck(f, ports_, sleep);
        filePapersWithCheck(f, ports_);
    }
    sleep.end();

    if (f.lacking.empty()) {
        store_.remove(f.record);
        inFlight_.remove(f.record.id);
        if (filed_)
            filed_(f.record.id);
        journal(f.record, filedWords(f));
    } else {
        const PendingPaper kept = keptFor(f);
        QStringList names;
        const DriveNames named(kept);
        for (const OwedVolume& v : kept.vols)
            names << named.of(v);
        store_.save(kept);
        inFlight_.remove(f.record.id);
        journal(f.record, QStringLiteral("not filed on ") + names.join(QStringLiteral(", "))
                              + QStringLiteral(" — kept for the drive's next mount"));
    }
    activity_.endRead(f.record.id);
}

} // namespace tolvane
