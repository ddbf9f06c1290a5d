/*
 * Turns a finished run, or a finished rewrap, into the ReportData behind the papers. fromRun
 * groups the engine's results by file, folds them into one line per planned file and one per
 * destination, then fills the header, speed, card and drive fields around those lines. fromRewrap
 * builds the same structure from unwrap rows plus the job's planned files, with a single
 * destination. fromRun asks the engine's result for its verdict, while fromRewrap has the filled
 * report recompute its own. Clock, zone, machine name, version and disk lookup come in through
 * ReportSurroundings, so a caller can replace them.
 */
#include "report/ReportData.h"

#include "copy/CopyJob.h"
#include "copy/CopyOrigin.h"
#include "foundation/DestinationDrive.h"
#include "foundation/DriveCheck.h"
#include "foundation/SourceCard.h"
#include "naming/RenamerModel.h"
#include "papers/ManifestPlans.h"
#include "papers/ReportHeader.h"
#include "papers/SizeText.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tolvane {

namespace {

// Whole bytes of a drive's gigabytes, truncated; 0 for a value that is not a
// finite, non-negative size.
qint64 truncatedBytes(double gigabytes)
{
    // A gigabyte is 1e9 bytes here, so 1.5 becomes 1,500,000,000.
    const double bytes = std::trunc(gigabytes * 1e9);
    // Converting a double outside qint64's range is undefined, so the limit sits just under 2^63
    // (about 9.22e18). The finite test also catches NaN, which would slip through the comparisons.
    if (!std::isfinite(bytes) || bytes < 0 || bytes >= 9.2e18)
        return 0;
    return qint64(bytes);
}

// Returns a reference into the map, so the map must outlive its use.
const std::vector<EngineFileResult>& resultsOf(const std::map<QUuid, std::vector<EngineFileResult>>& byFile,
                                               const QUuid& fileID)
{
    // Static so that a file without results still yields a reference that stays valid after the
    // return.
    static const std::vector<EngineFileResult> none;
    const auto it = byFile.find(fileID);
    return it == byFile.end() ? none : it->second;
}

// Counts a verified copy whoever put it there, this run or an earlier one. newlyVerifiedOn is the
// narrower test, used where bytes moved are added up.
bool verifiedOn(const std::vector<EngineFileResult>& results, const QUuid& destinationID)
{
    for (const EngineFileResult& r : results)
        if (r.destinationID == destinationID && r.status == FileStatus::verified)
            return true;
    return false;
}

// Put on the destination by this run (its copy or its rewrap) and proven by
// reading it back there.
bool newlyVerifiedOn(const CopyJob& job, const std::vector<EngineFileResult>& results, const QUuid& destinationID)
{
    for (const EngineFileResult& r : results)
        if (r.destinationID == destinationID && deliveredByThisRun(job, r))
            return true;
    return false;
}

// The bytes this run moved to one destination: files it put there and read
// back, each once; files an earlier run left there are not counted.
qint64 bytesNewlyVerified(const CopyJob& job, const std::map<QUuid, std::vector<EngineFileResult>>& byFile,
                          const QUuid& destinationID)
{
    qint64 sum = 0;
    for (const PlannedFile& f : job.files)
        if (newlyVerifiedOn(job, resultsOf(byFile, f.id), destinationID))
            sum += f.sizeBytes;
    return sum;
}

// Folds the results of one file, across its destinations, into a single report line. The line is
// ok only when every result is verified, so one failed destination is enough to mark the file as
// not ok.
ReportFile fileLine(const CopyJob& job, const PlannedFile& planned, const std::vector<EngineFileResult>& results)
{
    ReportFile line;
    line.original = planned.original;
    line.savedAs = planned.savedAs;
    line.gb = double(planned.sizeBytes) / 1e9;
    line.role = planned.role;
    line.format = ReportFile::formatOf(planned.savedAs);
    line.sourceURL = planned.sourceURL;
    line.groupKey = planned.groupKey;

    const EngineFileResult* firstVerified = nullptr;
    const EngineFileResult* firstRenamed = nullptr;
    // A file with no results must start as false: the loop below would not run, and a plain true
    // would report an untouched file as verified.
    bool allVerified = !results.empty();
    // This flag and the next may stay true for a file without results, because both are read only
    // when line.ok holds, and that needs at least one result.
    bool allPresent = true;
    bool allNamesVerified = true;
    for (const EngineFileResult& r : results) {
        const bool verified = r.status == FileStatus::verified;
        if (verified && !firstVerified)
            firstVerified = &r;
        if (verified && r.nameProof == NameProof::altered && !firstRenamed)
            firstRenamed = &r;
        allVerified = allVerified && verified;
        allPresent = allPresent && leftByEarlierRun(job, r);
        allNamesVerified = allNamesVerified && r.nameProof == NameProof::verified;
    }
    // A verified copy's hash is preferred. Without one the first result's hash is shown, and with
    // no results the field keeps its default.
    if (firstVerified)
        line.hash = firstVerified->hash;
    else if (!results.empty())
        line.hash = results.front().hash;
    line.ok = allVerified;
    if (!allVerified) {
        // Takes the first failed result that gives a reason. A failure with an empty reason is
        // passed over, so the cause may belong to a later destination than the first one that
        // failed.
        for (const EngineFileResult& r : results) {
            if (r.status != FileStatus::verified && !r.reason.isEmpty()) {
                line.cause = r.reason;
                break;
            }
        }
    }
    // Uses the destination that also supplied the hash, so link and hash describe the same copy.
    if (firstVerified) {
        if (const auto out = planned.outputs.find(firstVerified->destinationID); out != planned.outputs.end())
            line.landedURL = out->second;
    }
    line.alreadyPresent = line.ok && allPresent;
    // An altered name on a verified copy outranks everything else, even when the line is not ok.
    // With one copy verified under an altered name and another failed, ok is false but nameProof
    // is still altered, and landedName comes from that same copy.
    if (firstRenamed)
        line.nameProof = NameProof::altered;
    else if (line.ok)
        line.nameProof = allNamesVerified ? NameProof::verified : NameProof::unchecked;
    else
        line.nameProof = NameProof::unchecked;
    if (firstRenamed)
        line.landedName = firstRenamed->landedName;
    return line;
}

// How many physical devices hold the copies; 0 when any of them cannot be told.
qint64 physicalDrives(const std::vector<QString>& volumePaths, const ReportSurroundings& world)
{
    if (volumePaths.empty() || !world.diskKey)
        return 0;
    // Volumes on the same disk share a key and collapse in the set: three paths with keys A, A and
    // B count as 2.
    std::set<QString> keys;
    for (const QString& path : volumePaths) {
        const std::optional<QString> key = world.diskKey(path);
        if (!key || key->isEmpty())
            return 0;
        keys.insert(*key);
    }
    return qint64(keys.size());
}

// The engine's own rule, so the papers never clear a card the deck did not
// (copies read back only through a drive's software among them).
RunVerdict runVerdict(const JobResult& result, bool sourceIsCard, const QString& unknownFormatNote)
{
    // Only the presence of a note matters to the verdict, not its wording.
    return result.verdict(!unknownFormatNote.isEmpty(), sourceIsCard, false);
}

} // namespace

// The zone is read once, here. The other members are functions, evaluated each time the report
// code calls them.
ReportSurroundings ReportSurroundings::system()
{
    ReportSurroundings world;
    world.now = [] { return QDateTime::currentDateTimeUtc(); };
    world.zone = QTimeZone::systemTimeZone();
    world.machine = [] { return ReportHeader::machineName(); };
    world.appVersion = [] { return ReportHeader::appVersionText(); };
    world.diskKey = [](const QString& path) { return DriveCheck::diskKey(path); };
    return world;
}

// The full flag wins over the drive's own free figure, which is then left out of the text. An
// unknown drive gives a dash.
QString ReportDestination::spaceTextOf(const DestinationDrive* drive, bool full)
{
    if (!drive)
        return QStringLiteral("—");
    const QString capacity = SizeText::text(drive->totalGB);
    if (full)
        return capacity + QStringLiteral(" drive · full");
    return capacity + QStringLiteral(" drive · ") + SizeText::text(drive->freeGB) + QStringLiteral(" free");
}

// Gives the place of the papers on a destination, relative to its volume where possible: root
// "/media/A/Day1" on volume "/media/A/" becomes "Day1". Empty when no planned file goes to this
// destination or when papersRoot has no answer.
QString ReportDestination::deliveredPathOf(const CopyJob& job, const QUuid& destinationID,
                                         const std::optional<QString>& volumeURL)
{
    const bool receives = std::any_of(job.files.begin(), job.files.end(),
                                      [&](const PlannedFile& f) { return f.outputs.contains(destinationID); });
    if (!receives)
        return {};
    // Only its papers' place is asked for: no drive identity is needed.
    EngineDestination destination(destinationID, DestinationRole{}, QString(), std::nullopt, DriveIdentity{});
    // The job's own entry replaces the bare one built above, which remains only when the job does
    // not list this ID.
    for (const EngineDestination& d : job.destinations)
        if (d.id == destinationID)
            destination = d;
    const std::optional<QString> root = ManifestWriter::papersRoot(job, destination);
    if (!root)
        return {};
    const QString& path = *root;
    if (volumeURL) {
        QString volume = *volumeURL;
        // Trailing slashes go, so "/media/A/" and "/media/A" behave alike, but a lone "/" is kept
        // as the root volume.
        while (volume.size() > 1 && volume.endsWith(QChar('/')))
            volume.chop(1);
        // The closing slash keeps volume "/media/A" from matching "/media/AB/Day1". The root
        // volume already ends in one, and a second would match no ordinary path.
        const QString prefix = volume == QStringLiteral("/") ? volume : volume + QChar('/');
        if (path.startsWith(prefix))
            return path.mid(prefix.size());
    }
    // Reached without a volume, or when the path does not lie under it. Cutting the nine
    // characters of "/Volumes/" leaves the volume name in front: "/Volumes/A/Day1" becomes
    // "A/Day1".
    if (path.startsWith(QStringLiteral("/Volumes/")))
        return path.mid(9);
    return path;
}

// Builds one destination's line. The verified and total counts are the engine's own, while the
// shortfall list and the bytes received are worked out here from the per-file results.
ReportDestination ReportDestination::fromResult(const EngineDestinationResult& result,
                                                const std::map<QUuid, const DestinationDrive*>& drives,
                                                const CopyJob& job,
                                                const std::map<QUuid, std::vector<EngineFileResult>>& byFile,
                                                const std::map<QUuid, QString>& names)
{
    const auto driveIt = drives.find(result.destinationID);
    const DestinationDrive* drive = driveIt == drives.end() ? nullptr : driveIt->second;

    ReportDestination line;
    // The job's name for the destination comes first, and counts even when empty. The drive's name
    // and then a fixed word serve only for an ID the job does not list.
    if (const auto name = names.find(result.destinationID); name != names.end())
        line.name = name->second;
    else if (drive)
        line.name = drive->name;
    else
        line.name = QStringLiteral("Destination");
    line.spaceText = spaceTextOf(drive, result.isFull);
    line.verified = result.verified;
    line.total = result.total;
    line.isFull = result.isFull;
    const std::optional<QString> volumeURL = drive ? drive->volumeURL : std::nullopt;
    line.volumePath = volumeURL.value_or(QString());
    line.deliveredPath = deliveredPathOf(job, result.destinationID, volumeURL);
    line.capacityBytes = drive ? truncatedBytes(drive->totalGB) : 0;
    line.freeBytes = drive ? truncatedBytes(drive->freeGB) : 0;

    bool othersHold = true;
    for (const PlannedFile& f : job.files) {
        // A file never planned for this destination is not missing from it.
        if (!f.outputs.contains(result.destinationID))
            continue;
        const std::vector<EngineFileResult>& results = resultsOf(byFile, f.id);
        // A copy left by an earlier run also passes here if it is verified, so it is no shortfall
        // although it adds nothing to bytesReceived.
        if (verifiedOn(results, result.destinationID))
            continue;
        line.shortfallNames.push_back(f.savedAs);
        const bool elsewhere = std::any_of(results.begin(), results.end(), [&](const EngineFileResult& r) {
            return r.destinationID != result.destinationID && r.status == FileStatus::verified;
        });
        // One missing file without a verified copy elsewhere settles it for the whole destination.
        // If two files are short and only the first is held by another drive, the result is false.
        othersHold = othersHold && elsewhere;
    }
    // With no shortfall the loop leaves othersHold true, so the list is tested as well: the flag
    // is set only when something is missing and all of it is held elsewhere.
    line.othersHold = !line.shortfallNames.empty() && othersHold;
    line.bytesReceived = bytesNewlyVerified(job, byFile, result.destinationID);
    return line;
}

// Copies the renamer's values at this moment. The pattern stays unset while renaming is off, and
// fromRun then leaves the report's namingPattern at its default.
ReportData::Naming ReportData::Naming::of(const RenamerModel& renamer)
{
    Naming naming;
    naming.letter = renamer.alpha();
    naming.client = renamer.client();
    naming.project = renamer.project();
    if (renamer.renameOn())
        naming.pattern = renamer.namingPattern();
    return naming;
}

// Convenience form that reads the names from the renamer and hands everything to the overload
// below, which does the work.
ReportData ReportData::fromRun(const CopyJob& job, const JobResult& result, const SourceCard* card,
                               const std::vector<std::optional<DestinationDrive>>& copies, const RenamerModel& renamer,
                               const QString& cardKind, const QString& unknownFormatNote,
                               const std::optional<QDateTime>& startedAt, const std::optional<QDateTime>& finishedAt,
                               bool jobNamesOn, const ReportSurroundings& world)
{
    return fromRun(job, result, card, copies, Naming::of(renamer), cardKind, unknownFormatNote, startedAt, finishedAt,
                   jobNamesOn, world);
}

ReportData ReportData::fromRun(const CopyJob& job, const JobResult& result, const SourceCard* card,
                               const std::vector<std::optional<DestinationDrive>>& copies, const Naming& naming,
                               const QString& cardKind, const QString& unknownFormatNote,
                               const std::optional<QDateTime>& startedAt, const std::optional<QDateTime>& finishedAt,
                               bool jobNamesOn, const ReportSurroundings& world)
{
    const auto byFile = groupResultsByFile(result.files);
    // Read once, so the date text and the report number refer to the same moment.
    const QDateTime now = world.now ? world.now() : QDateTime::currentDateTimeUtc();
    const QString& letter = naming.letter;

    ReportData d;
    for (const PlannedFile& f : job.files)
        d.files.push_back(fileLine(job, f, resultsOf(byFile, f.id)));

    std::map<QUuid, QString> names;
    for (const EngineDestination& dest : job.destinations)
        names[dest.id] = dest.name;
    // Holds pointers into copies, used only during this call. Empty slots are skipped, and a
    // destination without a matching drive gets the fallbacks in fromResult.
    std::map<QUuid, const DestinationDrive*> drives;
    for (const std::optional<DestinationDrive>& slot : copies)
        if (slot)
            drives[slot->id] = &*slot; // a later slot with the same drive wins
    for (const EngineDestinationResult& r : result.destinations)
        d.destinations.push_back(ReportDestination::fromResult(r, drives, job, byFile, names));

    // Without a card, a name is made from the letter: "A" gives "A001". It also goes into the
    // report number.
    const QString cardText = card ? card->name : letter + QStringLiteral("001");
    // Works on the whole list of file lines, so it has to follow the loop that fills it.
    d.dupNote = markDuplicates(d.files);

    const QString& client = naming.client;
    const QString& project = naming.project;
    // The placeholder appears both when job names are switched off and when the client is empty.
    // The project below follows the same rule.
    d.client = jobNamesOn && !client.isEmpty() ? client : QStringLiteral("—");
    d.project = jobNamesOn && !project.isEmpty() ? project : QStringLiteral("Untitled");
    d.card = cardText;
    d.reel = jobNamesOn ? letter : QString();
    d.cardType = cardKind;
    d.dateText = ReportHeader::dateText(now, world.zone);
    d.reportNo = ReportHeader::reportNumber(cardText, letter, now, world.zone);

    // Only the first slot decides this path. The pointer is null when there are no slots and the
    // optional may be empty, hence the double test; either case ends as "/media/DRIVE".
    const std::optional<DestinationDrive>* first = copies.empty() ? nullptr : &copies.front();
    if (first && *first && (*first)->volumeURL)
        d.volumePath = *(*first)->volumeURL;
    else
        d.volumePath = QStringLiteral("/media/") + (first && *first ? (*first)->name : QStringLiteral("DRIVE"));

    d.essenceVerify = false;
    d.deliveryHash = job.deliveryHash;
    d.mhlFiled = job.mhlManifest;
    d.unknownFormatNote = unknownFormatNote;
    if (result.sourceUnstable)
        d.cardHealthNote = QStringLiteral("The card returned different data when re-read — it may be failing.");
    d.sourceGB = 0;
    d.machine = world.machine ? world.machine() : QString();
    d.appVersion = world.appVersion ? world.appVersion() : QString();
    d.cardUUID = card && card->cardID ? *card->cardID : QString();
    d.startedAt = startedAt;
    d.finishedAt = finishedAt;

    // The average speed counts only the bytes this run wrote and read back:
    // a file found already present, or one never copied (a stopped run, a
    // full drive), moved nothing and would inflate the figure.
    if (startedAt && finishedAt && *finishedAt > *startedAt) {
        // Each file adds its size once, however many destinations received it. A 10 GB file
        // written to two drives in 100 seconds gives 100 MB/s, not 200.
        qint64 moved = 0;
        for (const PlannedFile& f : job.files) {
            const std::vector<EngineFileResult>& results = resultsOf(byFile, f.id);
            if (std::any_of(results.begin(), results.end(), [](const EngineFileResult& r) {
                    return r.status == FileStatus::verified && !r.alreadyPresent;
                }))
                moved += f.sizeBytes;
        }
        // The finish is later than the start by the test above, so this is above zero and the
        // division is sound.
        const double seconds = double(startedAt->msecsTo(*finishedAt)) / 1000.0;
        d.avgMBs = double(moved) / 1e6 / seconds;
    }

    if (naming.pattern)
        d.namingPattern = *naming.pattern;
    if (card && !card->identity.isEmpty())
        d.cardSpaceText = card->identity.join(QStringLiteral(" · "));
    d.cameraName = card && card->cameraName ? *card->cameraName : QString();

    // d.destinations was filled from result.destinations in the same order, one for one, so k
    // means the same destination in both lists.
    for (size_t k = 0; k < result.destinations.size(); ++k) {
        const QString& name = d.destinations[k].name;
        // The map is keyed by name, so an unnamed destination has no key to go under.
        if (name.isEmpty())
            continue;
        d.bytesWritten[name] = bytesNewlyVerified(job, byFile, result.destinations[k].destinationID);
    }

    // A missing card is treated as camera media. This must be set before the verdict, which takes
    // it as input.
    d.sourceIsCard = card ? card->isCameraMedia : true;
    d.sourceWord = sourceWordOf(card);
    d.verdict = runVerdict(result, d.sourceIsCard, unknownFormatNote);
    d.refusedTakesHolding = result.refusedTakesHolding();
    // Reported only when the job asked for it, the source read back stable, and the verdict is one
    // of the four listed. A verdict added later stays out until it is named here.
    d.doubleChecked = job.doubleCheck && !result.sourceUnstable
        && (d.verdict == RunVerdict::safeToFormat || d.verdict == RunVerdict::formatNotRecognized
            || d.verdict == RunVerdict::clipWontPlay || d.verdict == RunVerdict::verifiedCopy);

    std::vector<QString> volumePaths;
    for (const std::optional<DestinationDrive>& slot : copies)
        if (slot && slot->volumeURL)
            volumePaths.push_back(*slot->volumeURL);
    // Counts filled slots that have a volume, not the engine's results. Two volumes on one disk
    // give copiesCount 2 but physicalDriveCount 1.
    d.copiesCount = qint64(volumePaths.size());
    d.physicalDriveCount = physicalDrives(volumePaths, world);
    return d;
}

// Makes a report line from a rewrapped clip. Unlike fileLine it reads a single row, so there are
// no several destinations to weigh against each other.
ReportFile ReportFile::fromUnwrapRow(const UnwrapRow& row)
{
    ReportFile f;
    // A clip joined from several parts says so: "C003" with 3 parts reads "C003 · 3 parts".
    f.original = row.spanned ? QStringLiteral("%1 · %2 parts").arg(row.clipName).arg(row.parts) : row.clipName;
    f.savedAs = row.outName;
    f.gb = row.gb;
    // An unverified row shows a dash even if it carries a hash. A verified row without a hash
    // names what was checked instead.
    if (!row.verified)
        f.hash = QStringLiteral("—");
    else
        f.hash = row.outputHash.isEmpty() ? QStringLiteral("footage + structure ✓") : row.outputHash;
    f.ok = row.verified;
    f.cause = row.cause;
    f.role = FileRole::video;
    f.format = formatOf(row.outName);
    f.recreated = true;
    f.nameProof = NameProof::unchecked;
    return f;
}

// Reports a rewrap: the unwrap rows come first, then the job's planned files. The result may be
// absent, in which case no planned file has results and none of them is ok, while the rows keep
// their own verified flag.
ReportData ReportData::fromRewrap(const std::vector<UnwrapRow>& rows, const CopyJob& job,
                                  const std::optional<JobResult>& result, const SourceCard* card,
                                  const DestinationDrive* drive, const RenamerModel& renamer, const QString& cardKind,
                                  const ReportSurroundings& world)
{
    const QDateTime now = world.now ? world.now() : QDateTime::currentDateTimeUtc();
    const QString letter = renamer.alpha();
    const auto byFile = result ? groupResultsByFile(result->files) : std::map<QUuid, std::vector<EngineFileResult>>{};

    ReportData d;
    for (const UnwrapRow& row : rows)
        d.files.push_back(ReportFile::fromUnwrapRow(row));
    for (const PlannedFile& planned : job.files) {
        const std::vector<EngineFileResult>& results = resultsOf(byFile, planned.id);
        ReportFile f;
        const auto verified = std::find_if(results.begin(), results.end(),
                                           [](const EngineFileResult& r) { return r.status == FileStatus::verified; });
        if (verified != results.end())
            f.hash = verified->hash;
        else if (!results.empty())
            f.hash = results.front().hash;
        // all_of is true for an empty range, so the emptiness test is what keeps a file without
        // results from passing.
        f.ok = !results.empty() && std::all_of(results.begin(), results.end(), [](const EngineFileResult& r) {
            return r.status == FileStatus::verified;
        });
        f.original = planned.original;
        f.savedAs = planned.savedAs;
        f.role = planned.role;
        f.format = ReportFile::formatOf(planned.savedAs);
        f.gb = double(planned.sizeBytes) / 1e9;
        f.sourceURL = planned.sourceURL;
        // The output on the job's first destination that has one, else any.
        for (const EngineDestination& dest : job.destinations) {
            if (const auto out = planned.outputs.find(dest.id); out != planned.outputs.end()) {
                f.landedURL = out->second;
                break;
            }
        }
        // Covers outputs that exist only for destinations the job does not list.
        if (!f.landedURL && !planned.outputs.empty())
            f.landedURL = planned.outputs.begin()->second;
        f.nameProof = NameProof::unchecked;
        d.files.push_back(f);
    }

    ReportDestination dest;
    dest.name = drive ? drive->name : QStringLiteral("COPY 1");
    dest.spaceText = ReportDestination::spaceTextOf(drive, false);
    // Both counts come from d.files, so rows and planned files must already be in it. Five rows
    // and two planned files give a total of 7.
    dest.verified = std::count_if(d.files.begin(), d.files.end(), [](const ReportFile& f) { return f.ok; });
    dest.total = qint64(d.files.size());
    dest.othersHold = true;
    d.destinations.push_back(dest);

    const QString cardText = card ? card->name : letter + QStringLiteral("001");
    const QString client = renamer.client();
    const QString project = renamer.project();
    d.client = client.isEmpty() ? QStringLiteral("—") : client;
    d.project = project.isEmpty() ? QStringLiteral("Untitled") : project;
    d.card = cardText;
    d.cardType = cardKind;
    d.dateText = ReportHeader::dateText(now, world.zone);
    // The suffix keeps this number apart from the one fromRun would form for the same card, letter
    // and moment.
    d.reportNo = ReportHeader::reportNumber(cardText, letter, now, world.zone) + QStringLiteral("-UNWRAP");
    d.volumePath = drive && drive->volumeURL ? *drive->volumeURL : QStringLiteral("/media");
    d.essenceVerify = true;
    if (card)
        for (const MediaClip& clip : card->clips)
            d.sourceGB += clip.sizeGB;
    d.machine = world.machine ? world.machine() : QString();
    d.appVersion = world.appVersion ? world.appVersion() : QString();
    d.cardUUID = card && card->cardID ? *card->cardID : QString();
    d.sourceWord = QStringLiteral("CARD");
    d.sourceIsCard = true;
    // Comes last, after the file lines, the destination and the source fields are in place.
    d.recomputeVerdict();
    return d;
}

} // namespace tolvane
