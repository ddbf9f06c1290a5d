/*
 * Derives the report's figures, wording and final verdict from the lists of files and
 * destinations. The queries recount on every call, so they follow later changes to those lists,
 * while the lists of files they return are copies. The verdict rests on the all-verified test,
 * then on the card's notes and on whether a drive filled up. Two operations write instead:
 * refreshing a drive's free space and marking duplicate files.
 */
#include "report/ReportData.h"

#include "foundation/PathText.h"
#include "foundation/SizeText.h"
#include "foundation/SourceCard.h"

#include <cmath>

#include <sys/statvfs.h>

namespace tolvane {

namespace {

// Splits the files in two for mediaFiles() and supportingFiles(), so each file lands in exactly
// one of them. A role not named here counts as supporting.
bool isMediaRole(FileRole role)
{
    return role == FileRole::video || role == FileRole::image || role == FileRole::audio;
}

} // namespace

QString ReportFile::formatOf(const QString& name)
{
    // Cutting to the last path part first keeps a dot in a folder name from being read as an
    // extension: "A.B/clip" gives an empty result, "A.B/clip.mov" gives "MOV". A name ending in a
    // dot is empty too.
    const QString last = name.section(QChar('/'), -1);
    const qsizetype dot = last.lastIndexOf(QChar('.'));
    if (dot < 0 || dot + 1 >= last.size())
        return {};
    return last.mid(dot + 1).toUpper();
}

// Held at zero, so a verified count above the total does not give a negative number.
qint64 ReportDestination::missingCount() const { return std::max<qint64>(0, total - verified); }

std::optional<double> ReportDestination::usedFraction() const
{
    // Rules out division by zero and fractions outside 0 to 1. A capacity of 1000 with 250 free
    // gives 0.75.
    if (capacityBytes < 1 || freeBytes < 0 || freeBytes > capacityBytes)
        return std::nullopt;
    return double(capacityBytes - freeBytes) / double(capacityBytes);
}

void ReportDestination::roomNow(qint64 free)
{
    // Stored ahead of the early return, so usedFraction() sees the new figure even for a full
    // drive whose text stays as it was.
    freeBytes = std::max<qint64>(0, free);
    // A drive the run found full stays told as full: that is what the run met.
    if (isFull || capacityBytes <= 0)
        return;
    spaceText = SizeText::text(capacityBytes) + QStringLiteral(" drive · ") + SizeText::text(freeBytes)
                + QStringLiteral(" free");
}

void ReportData::readRoomOn(const SeatedDrive& drive)
{
    const QString root = PathText::standardized(drive.root());
    for (ReportDestination& d : destinations) {
        if (d.volumePath.isEmpty())
            continue;
        // Both paths are put in standardized form before comparing, and the delivered folder is
        // added when there is one, since the drive's root may be that folder and not the volume
        // itself.
        const QString papers = PathText::standardized(
            d.deliveredPath.isEmpty() ? d.volumePath : PathText::appending(d.volumePath, d.deliveredPath));
        if (papers != root)
            continue;
        const auto folder = drive.openFolder(drive.root(), false);
        struct statvfs st {};
        // The free space is asked of the opened folder, and if opening or asking fails the earlier
        // figures stay. Both factors are widened to 64 bits before multiplying: 2,000,000 blocks
        // of 4096 bytes are already 8,192,000,000.
        if (folder && ::fstatvfs(folder->get(), &st) == 0)
            d.roomNow(qint64(st.f_bavail) * qint64(st.f_frsize));
        // Stops at the first matching destination, whether or not its space could be read.
        return;
    }
}

std::vector<ReportFile> ReportData::mediaFiles() const
{
    std::vector<ReportFile> out;
    for (const ReportFile& f : files)
        if (isMediaRole(f.role))
            out.push_back(f);
    return out;
}

std::vector<ReportFile> ReportData::supportingFiles() const
{
    std::vector<ReportFile> out;
    for (const ReportFile& f : files)
        if (!isMediaRole(f.role))
            out.push_back(f);
    return out;
}

double ReportData::totalGB() const
{
    double sum = 0;
    for (const ReportFile& f : files)
        sum += f.gb;
    return sum;
}

std::optional<QString> ReportData::durationText() const
{
    // A finish equal to or before the start counts as no duration.
    if (!startedAt || !finishedAt || !(*finishedAt > *startedAt))
        return std::nullopt;
    const double seconds = double(startedAt->msecsTo(*finishedAt)) / 1000.0;
    // Rounding comes before the unit is chosen, so 59.6 seconds reads "1m 0s" and not "60s". From
    // an hour up the seconds are dropped: 3725 reads "1h 2m".
    const qint64 s = qint64(std::llround(seconds));
    if (s <= 59)
        return QStringLiteral("%1s").arg(s);
    if (s <= 3599)
        return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1h %2m").arg(s / 3600).arg((s / 60) % 60);
}

// Together with filesAlreadyPresent() this splits the files verified by the run; a file the run
// did not verify is in neither count.
qint64 ReportData::filesCopied() const
{
    qint64 n = 0;
    for (const ReportFile& f : files)
        n += (f.verifiedByRun() && !f.alreadyPresent) ? 1 : 0;
    return n;
}

qint64 ReportData::filesAlreadyPresent() const
{
    qint64 n = 0;
    for (const ReportFile& f : files)
        n += (f.verifiedByRun() && f.alreadyPresent) ? 1 : 0;
    return n;
}

std::vector<ReportFile> ReportData::filesWithAlteredNames() const
{
    std::vector<ReportFile> out;
    for (const ReportFile& f : files)
        if (f.ok && f.nameProof == NameProof::altered)
            out.push_back(f);
    return out;
}

qint64 ReportData::namesUnchecked() const
{
    qint64 n = 0;
    for (const ReportFile& f : files)
        n += (f.ok && f.nameProof == NameProof::unchecked) ? 1 : 0;
    return n;
}

bool ReportData::allVerified() const
{
    // Without this, a run with no files or no destinations would pass the loops below and count as
    // fully verified.
    if (files.empty() || destinations.empty())
        return false;
    for (const ReportDestination& d : destinations)
        if (d.isFull || d.verified != d.total)
            return false;
    for (const ReportFile& f : files)
        if (!f.ok)
            return false;
    return true;
}

std::optional<ReportDestination> ReportData::firstFullDestination() const
{
    for (const ReportDestination& d : destinations)
        if (d.isFull)
            return d;
    return std::nullopt;
}

// The order decides which message wins. A card health note outranks everything, so a failing card
// with a full drive gives cardFailingIncomplete, not driveFull. An unrecognized format matters
// only once all is verified and the source is a card.
RunVerdict ReportData::verdictFromFacts() const
{
    const bool all = allVerified();
    if (!cardHealthNote.isEmpty())
        return all ? RunVerdict::cardMayBeFailing : RunVerdict::cardFailingIncomplete;
    if (all) {
        if (!sourceIsCard)
            return RunVerdict::verifiedCopy;
        return unknownFormatNote.isEmpty() ? RunVerdict::safeToFormat : RunVerdict::formatNotRecognized;
    }
    return firstFullDestination() ? RunVerdict::driveFull : RunVerdict::didNotVerify;
}

QString ReportData::markDuplicates(std::vector<ReportFile>& files)
{
    std::map<QString, std::vector<size_t>> groups;
    for (size_t i = 0; i < files.size(); ++i) {
        const ReportFile& f = files[i];
        // Files that failed or lack a full 16-character hash stay out; otherwise files with an
        // empty hash would be grouped as duplicates of each other.
        if (f.ok && f.hash.size() == 16 && !f.hash.contains(QChar(' ')))
            groups[f.hash].push_back(i);
    }
    qint64 extra = 0;
    for (const auto& [hash, members] : groups) {
        if (members.size() < 2)
            continue;
        // One file in each group counts as the original, yet all of them are marked. Three files
        // with the same hash add 2 to the count and set three marks.
        extra += qint64(members.size()) - 1;
        for (size_t i : members)
            files[i].dup = true;
    }
    if (extra == 0)
        return {};
    return QStringLiteral("%1 file%2 of other files on this card (marked ▪ DUP) — copied faithfully, exactly as the card holds them.")
        .arg(extra)
        .arg(extra == 1 ? QStringLiteral(" is an exact duplicate") : QStringLiteral("s are exact duplicates"));
}

QString ReportData::sourceWordOf(const SourceCard* card)
{
    return card ? card->sourceWord() : QStringLiteral("CARD");
}

// Results keep their incoming order within each file. A file without results has no entry, so
// callers must allow for a missing key.
std::map<QUuid, std::vector<EngineFileResult>> groupResultsByFile(const std::vector<EngineFileResult>& results)
{
    std::map<QUuid, std::vector<EngineFileResult>> out;
    for (const EngineFileResult& r : results)
        out[r.fileID].push_back(r);
    return out;
}

} // namespace tolvane
