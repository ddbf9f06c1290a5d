/*
 * Re-aims a freshly planned copy job at the paths an interrupted run already used, as told by the
 * manifest found on one of the drives. rebuild leads: it finds the destination the papers lie on,
 * has mismatch check that they describe this card, gives each destination a root, and then
 * rewrites outputs, and folders too if every file was taken. When the papers do not apply, the job
 * comes back unchanged with taken at 0, and a refusal also carries its reason. keptNames and
 * takeUpNames carry the earlier run's file names and naming fields over, and journalLine words the
 * outcome. Card paths are matched in NFC form throughout.
 */
#include "records/ResumeFromPapers.h"

#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/TextRules.h"
#include "naming/RenamerModel.h"

#include <QHash>
#include <QSet>

#include <sys/stat.h>

#include <map>

namespace tolvane::ResumeFromPapers {

namespace {

// The delivered path with empty components left out ("a//b" is "a/b").
QString cleaned(const QString& delivered)
{
    // Slashes at either end go as well: "/a//b/" becomes "a/b", and "/" becomes an empty string.
    return delivered.split(QChar(u'/'), Qt::SkipEmptyParts).join(QChar(u'/'));
}

// rel is empty when the manifest lies at the volume's root; a slash put in front then would make
// the result look absolute.
QString joinRelative(const QString& rel, const QString& tail)
{
    return rel.isEmpty() ? tail : rel + QChar(u'/') + tail;
}

// The name a delivered path lands under.
QString deliveredName(const QString& delivered)
{
    return cleaned(delivered).section(QChar(u'/'), -1);
}

// The regular file's size at path, not following a final link.
std::optional<qint64> regularFileSize(const QString& path)
{
    struct stat st {};
    // lstat describes a link itself, so a link fails the regular-file test. Missing, unreadable
    // and non-regular all give the same empty result, which mismatch takes as nothing to compare.
    if (::lstat(PathText::native(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

// Hands back the job as it was passed in, so the caller can run it as planned. The other early
// returns in rebuild leave the reason empty and write no journal line.
Rebuilt refuse(const CopyJob& job, const QString& why)
{
    TPLog::journal(QStringLiteral("RESUME · ") + why + QStringLiteral(" — an ordinary run"));
    return Rebuilt{job, 0, why};
}

// The papers' entries keyed by the canonical form of the card path, so a
// manifest written on a system that spells accents apart still matches.
QHash<QString, QString> canonicalDelivered(const ManifestWriter::InterruptedOnDrive& papers)
{
    QHash<QString, QString> out;
    // Should two entries have the same canonical form, one replaces the other. rebuild therefore
    // tries the exact spelling first.
    for (auto it = papers.delivered.constBegin(); it != papers.delivered.constEnd(); ++it)
        out.insert(TextRules::nfc(it.key()), it.value());
    return out;
}

// The fresh plan's stand-in for the papers' folder on one destination: the
// folder every planned output sits in at the same relative path the papers
// name for it. Else, when the fresh plan lays its files out otherwise, the
// deepest folder its outputs share.
std::optional<QString> freshDeliveryFolder(const CopyJob& job, const QUuid& destinationID,
                                           const ManifestWriter::InterruptedOnDrive& papers)
{
    const QHash<QString, QString> delivered = canonicalDelivered(papers);
    std::optional<QString> agreed;
    bool agree = true;
    QStringList outputs;
    for (const PlannedFile& f : job.files) {
        const auto o = f.outputs.find(destinationID);
        if (o == f.outputs.end())
            continue;
        const QString output = PathText::standardized(o->second);
        outputs << output;
        // The leading slash makes the match cover whole components. Output "/V/Job/C1/x.mov" with
        // delivered "C1/x.mov" gives the tail "/C1/x.mov" and the folder "/V/Job". A file the
        // papers do not name leaves just "/", which the size test below catches.
        const QString tail = QChar(u'/') + cleaned(delivered.value(TextRules::nfc(f.original)));
        if (tail.size() < 2 || !output.endsWith(tail)) {
            agree = false;
            // The loop goes on after a disagreement because commonFolder needs the full list of
            // outputs.
            continue;
        }
        const QString folder = output.chopped(tail.size());
        if (agreed && *agreed != folder)
            agree = false;
        agreed = folder;
    }
    if (agree && agreed && !agreed->isEmpty())
        return agreed;
    return ManifestWriter::commonFolder(outputs);
}

} // namespace

// This judges the text alone; links on the disk are left to safeJoin. Whole components are
// compared, so "a..b" passes while "a/../b" does not. A NUL is turned away because it would end
// the path early in a system call.
bool isSafeDeliveredPath(const QString& text)
{
    if (text.isEmpty() || text.startsWith(QChar(u'/')) || text.contains(QChar(u'\0')))
        return false;
    for (const QString& part : text.split(QChar(u'/'), Qt::SkipEmptyParts))
        if (part == u"." || part == u"..")
            return false;
    return !cleaned(text).isEmpty();
}

// An empty result means the papers fit. Names are compared first, then the size of each copy that
// is already on the drive.
std::optional<QString> mismatch(const CopyJob& job, const ManifestWriter::InterruptedOnDrive& papers)
{
    const QHash<QString, QString> delivered = canonicalDelivered(papers);
    QSet<QString> plan;
    for (const PlannedFile& f : job.files)
        plan.insert(TextRules::nfc(f.original));
    const QSet<QString> named(delivered.keyBegin(), delivered.keyEnd());
    // The sets must be equal both ways, so one extra or one missing file is enough. The two
    // numbers in the message can be the same when only the names differ.
    if (named != plan)
        return QStringLiteral("the papers on the drive list other files than this card holds (%1 named, %2 on the card)")
            .arg(named.size())
            .arg(plan.size());
    // Delivered paths are relative to the folder the manifest lies in.
    const QString folder = PathText::deletingLastComponent(papers.manifest);
    for (const PlannedFile& f : job.files) {
        const QString path = delivered.value(TextRules::nfc(f.original));
        // An unusable path does not refuse the papers; rebuild leaves that one file on its planned
        // path.
        if (!isSafeDeliveredPath(path))
            continue;
        const Result<QString> copy = PathText::safeJoin(folder, cleaned(path));
        // Nothing is decided here; rebuild joins the path again under the volume and refuses if
        // that fails.
        if (!copy)
            continue;
        const std::optional<qint64> size = regularFileSize(*copy);
        // A copy not yet on the drive is normal for a stopped run and passes. One that is present
        // with another size, even just shorter, rejects the papers as a whole. Contents are not
        // read here.
        if (size && *size != f.sizeBytes)
            return QStringLiteral("the copy of %1 on the drive is not this card's file (%2 bytes, the card's is %3)")
                .arg(f.original)
                .arg(*size)
                .arg(f.sizeBytes);
    }
    return std::nullopt;
}

// lane is the root of the volume the papers were found on and must equal the volume of one of the
// job's destinations. A job with rewraps, or papers naming no files, comes back unchanged.
Rebuilt rebuild(const CopyJob& job, const ManifestWriter::InterruptedOnDrive& papers, const QString& lane)
{
    if (!job.rewraps.empty() || papers.delivered.isEmpty())
        return Rebuilt{job, 0, std::nullopt};

    const QString laneRoot = PathText::standardized(lane);
    const QString manifestFolder = PathText::deletingLastComponent(papers.manifest);
    const QString manifestFolderPath = PathText::standardized(manifestFolder);

    const EngineDestination* laneDestination = nullptr;
    for (const EngineDestination& d : job.destinations) {
        if (d.volumeURL && PathText::standardized(*d.volumeURL) == laneRoot) {
            laneDestination = &d;
            break;
        }
    }
    if (!laneDestination)
        return Rebuilt{job, 0, std::nullopt};

    QString rel;
    // With the slash, "/Volumes/D" does not match "/Volumes/D2/Job". A manifest in
    // "/Volumes/D/Job/Day1" gives rel "Job/Day1", which is then applied on every claimed volume.
    const QString lanePrefix = laneRoot.endsWith(QChar(u'/')) ? laneRoot : laneRoot + QChar(u'/');
    if (manifestFolderPath == laneRoot)
        rel.clear();
    else if (manifestFolderPath.startsWith(lanePrefix))
        rel = manifestFolderPath.mid(lanePrefix.size());
    else
        return Rebuilt{job, 0, std::nullopt};

    if (const std::optional<QString> why = mismatch(job, papers))
        return refuse(job, laneDestination->name + QStringLiteral("'s papers are not this card's run: ") + *why);

    // Each destination's stand-in for the interrupted delivery folder, and the
    // volume root every path on it must stay under. Two destinations on one
    // volume would get the same folder: the later one keeps its own planned
    // folder and is copied afresh.
    struct Root {
        QString folder;
        QString volume;
    };
    std::map<QUuid, Root> roots;
    std::map<QString, QString> claimedBy; // resolved folder -> destination name
    const auto claim = [&](const EngineDestination& d, const QString& folder, const QString& volume) {
        // Links are resolved so that two spellings of one folder count as the same claim. A
        // destination turned away here gets no entry in roots, and the later steps read that as
        // "keep what was planned".
        const QString resolved = PathText::resolvingSymlinks(PathText::standardized(folder));
        if (const auto it = claimedBy.find(resolved); it != claimedBy.end()) {
            TPLog::journal(QStringLiteral("RESUME · %1 shares its volume with %2 — its copy goes to its own planned folder, not the stopped job's")
                               .arg(d.name, it->second));
            return;
        }
        claimedBy.emplace(resolved, d.name);
        roots[d.id] = Root{folder, volume};
    };
    // The drive that holds the papers claims first, so in a clash it keeps the interrupted folder
    // and the other destination gives way.
    claim(*laneDestination, manifestFolder, laneRoot);
    for (const EngineDestination& d : job.destinations) {
        if (&d == laneDestination || !d.volumeURL)
            continue;
        const QString volume = PathText::standardized(*d.volumeURL);
        claim(d, rel.isEmpty() ? volume : PathText::appending(volume, rel), volume);
    }

    const QHash<QString, QString> delivered = canonicalDelivered(papers);
    std::vector<PlannedFile> files;
    files.reserve(job.files.size());
    qint64 taken = 0;
    for (const PlannedFile& f : job.files) {
        // The exact spelling is tried before the canonical one, so that two card files differing
        // only in how accents are composed can each find their own entry.
        auto entry = papers.delivered.constFind(f.original);
        const QString path = entry != papers.delivered.constEnd() ? entry.value() : delivered.value(TextRules::nfc(f.original));
        if (path.isEmpty() || !isSafeDeliveredPath(path)) {
            // Such a file is kept but not counted in taken, which also turns off the folder move
            // further down.
            files.push_back(f);
            continue;
        }
        PlannedFile moved = f;
        for (auto& [destinationID, output] : moved.outputs) {
            const auto root = roots.find(destinationID);
            if (root == roots.end())
                continue;
            // Joined under the volume itself: a link anywhere on the way that
            // leads off the volume refuses the papers.
            const Result<QString> target = PathText::safeJoin(root->second.volume, joinRelative(rel, cleaned(path)));
            // Returning in mid-loop is harmless to the plan: changes so far sit in local copies,
            // and refuse returns the original job.
            if (!target)
                return refuse(job, QStringLiteral("%1's papers lead %2 off its drive (%3)")
                                       .arg(laneDestination->name, f.original, target.error().message));
            output = *target;
        }
        // The file keeps the name its copy wears on the drives.
        moved.savedAs = deliveredName(path);
        files.push_back(std::move(moved));
        // Counts files and not copies: a file going to three destinations adds one.
        ++taken;
    }
    if (taken == 0)
        return Rebuilt{job, 0, std::nullopt};

    CopyJob rebuilt = job.replacingFiles(files);
    // After a partial take some files still go to the freshly planned folders, so those folders
    // have to stay as they are.
    if (taken == qint64(job.files.size())) {
        // Every file was delivered before: the plan's folders move to the
        // interrupted run's folders as well.
        std::map<QUuid, std::vector<QString>> folders;
        for (const auto& [destinationID, list] : job.folders) {
            const auto root = roots.find(destinationID);
            if (root == roots.end()) {
                folders[destinationID] = list;
                continue;
            }
            // Worked out from the original job, since the outputs in rebuilt have already moved
            // and would no longer show the fresh layout.
            const std::optional<QString> shared = freshDeliveryFolder(job, destinationID, papers);
            if (!shared) {
                folders[destinationID] = list;
                continue;
            }
            const QString oldRoot = PathText::standardized(*shared);
            std::vector<QString> mapped;
            for (const QString& folder : list) {
                const QString path = PathText::standardized(folder);
                // The added slash keeps "/V/New2" from counting as inside "/V/New". With "/V/Old"
                // as the new root, "/V/New/C1" leaves the rest "C1" and becomes "/V/Old/C1", and
                // "/V/New" itself becomes "/V/Old".
                if (path == oldRoot || path.startsWith(oldRoot + QChar(u'/'))) {
                    QString rest = path.mid(oldRoot.size());
                    while (rest.startsWith(QChar(u'/')))
                        rest.remove(0, 1);
                    mapped.push_back(rest.isEmpty() ? root->second.folder
                                                    : PathText::appending(root->second.folder, rest));
                } else {
                    // A folder outside the shared one has no counterpart in the earlier run and
                    // stays where it was planned.
                    mapped.push_back(folder);
                }
            }
            folders[destinationID] = std::move(mapped);
        }
        rebuilt.folders = std::move(folders);
        rebuilt.cardFolderSuffix.clear();
        // Its papers go where the stopped run's are, the live manifest
        // there replaced by this run's, and they carry the moment that job
        // began.
        for (const auto& [destinationID, root] : roots)
            rebuilt.papersRoot[destinationID] = rel.isEmpty() ? root.volume : PathText::appending(root.volume, rel);
        // The earlier start is taken over only if a day can be read from it; otherwise the job
        // keeps its own stamp.
        if (ManifestWriter::stampDay(papers.started))
            rebuilt.startedStamp = papers.started;
    }
    return Rebuilt{std::move(rebuilt), taken, std::nullopt};
}

// Uses the same all-or-nothing name test as mismatch but does not look at sizes. The keys keep the
// spelling of cardFiles, so a caller can look names up with the strings it passed in.
QHash<QString, QString> keptNames(const ManifestWriter::InterruptedOnDrive& papers, const QStringList& cardFiles)
{
    const QHash<QString, QString> delivered = canonicalDelivered(papers);
    QSet<QString> card;
    card.reserve(cardFiles.size());
    for (const QString& file : cardFiles)
        card.insert(TextRules::nfc(file));
    if (card != QSet<QString>(delivered.keyBegin(), delivered.keyEnd()))
        return {};
    QHash<QString, QString> names;
    names.reserve(cardFiles.size());
    for (const QString& file : cardFiles) {
        const QString path = delivered.value(TextRules::nfc(file));
        // A file whose delivered path is unusable is left out, so the result can be smaller than
        // cardFiles.
        if (isSafeDeliveredPath(path))
            names.insert(file, deliveredName(path));
    }
    return names;
}

// Changes naming in place and returns only the fields that really changed. A field that is unset
// in names, or equal to the current one, stays empty in the result.
ManifestWriter::Naming takeUpNames(RenamerModel& naming, const ManifestWriter::Naming& names)
{
    ManifestWriter::Naming taken;
    // Letters are compared by their key, so two spellings with the same key count as no change.
    if (names.letter && RenamerModel::letterKey(*names.letter) != RenamerModel::letterKey(naming.alpha())) {
        naming.setAlpha(*names.letter);
        taken.letter = names.letter;
    }
    if (names.day && *names.day != naming.namingDay()) {
        naming.setNamingDay(*names.day);
        taken.day = names.day;
    }
    if (names.client && *names.client != naming.client()) {
        naming.setClient(*names.client);
        taken.client = names.client;
    }
    if (names.project && *names.project != naming.project()) {
        naming.setProject(*names.project);
        taken.project = names.project;
    }
    return taken;
}

QString journalLine(const QString& driveName, const Rebuilt& rebuilt, qint64 presentOnDrive)
{
    // With nothing taken the run goes ahead as planned, and the counts are left out of the line.
    if (rebuilt.taken == 0)
        return QStringLiteral("RESUME · %1's papers name none of this plan's files — an ordinary run").arg(driveName);
    return QStringLiteral("RESUME · the stopped job on %1 finishes the way it started — %2 of %3 files take the paths its papers name (%4 already proven there)")
        .arg(driveName)
        .arg(rebuilt.taken)
        .arg(rebuilt.job.files.size())
        .arg(presentOnDrive);
}

} // namespace tolvane::ResumeFromPapers
