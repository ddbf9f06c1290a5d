/*
 * Builds the plain-text receipt of a run for each destination drive, files it in that drive's
 * Reports folder and later checks or corrects it. driveReceipt() gathers job, result and facts
 * into a DriveReceipt, composeReceipt() turns that into text, and fileReceipt() writes it and then
 * retires the run's live manifest, in that order, so a failed write leaves the manifest in place.
 * fileRunReceipts() does this for each drive and keeps the receipts in memory, where
 * changedCopies() can compare them with the drive and markChanged() can amend them.
 * restampVerdict() works on receipts already filed and rewrites their verdict line alone.
 */
#include "papers/Receipt.h"

#include "copy/CopyOrigin.h"
#include "foundation/DateText.h"
#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"
#include "papers/ManifestPlans.h"
#include "papers/ManifestWriter.h"
#include "papers/PaperFile.h"
#include "papers/PaperPath.h"
#include "papers/RunVerdictWords.h"
#include "papers/SizeText.h"
#include "planner/TopStepWords.h"

#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <set>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::ManifestWriter {

namespace {

// These separators are part of the receipt's text format. The arrow also joins the two names in
// pairs(), which removeManifest() hands to isSameRun(), so changing it changes those keys as well
// as the printed lines.
const QString arrow = QStringLiteral(" → ");
const QString dot = QStringLiteral(" · ");
const QString nl = QStringLiteral("\n");
const QString quote = QStringLiteral("\"");

// A kind outside the three cases gives an empty word, so outcome() would print the delivery hash
// with no name before it.
QString hashWord(HashKind kind)
{
    switch (kind) {
    case HashKind::xxh64: return QStringLiteral("xxhash64be");
    case HashKind::md5: return QStringLiteral("md5");
    case HashKind::sha256: return QStringLiteral("sha256");
    }
    return {};
}

// Needs at least one rewrap, which readingLines() checks first. A lineage with two or more
// originals counts as reassembled (m), the rest as rewrapped (w). Three lineages, one of them with
// two originals, give m = 1 and w = 2: "REWRAPPED + REASSEMBLED", then "2 takes were rewrapped · 1
// was reassembled from the card's own sections".
QString rewrapLine(const CopyJob& job)
{
    qint64 m = 0;
    std::set<QString> checks;
    for (const auto& [id, lineage] : job.rewraps) {
        if (lineage.originals.size() >= 2)
            ++m;
        // Collected in a set, so ten takes checked in the same way name that check once in the
        // closing brackets.
        checks.insert(lineage.check);
    }
    const qint64 r = qint64(job.rewraps.size());
    const qint64 w = r - m;
    const QString word = m == 0 ? QStringLiteral("REWRAPPED")
                         : w == 0 ? QStringLiteral("REASSEMBLED")
                                  : QStringLiteral("REWRAPPED + REASSEMBLED");
    QStringList phrases;
    if (w > 0)
        phrases.append(QString::number(w) + QStringLiteral(" take")
                       + (w == 1 ? QStringLiteral(" was") : QStringLiteral("s were")) + QStringLiteral(" rewrapped"));
    if (m > 0) {
        // The noun is left out when the rewrapped phrase before it has already said "take" or
        // "takes"; standing alone, the phrase must bring its own.
        QString verb;
        if (w > 0)
            verb = m == 1 ? QStringLiteral("was") : QStringLiteral("were");
        else
            verb = m == 1 ? QStringLiteral("take was") : QStringLiteral("takes were");
        phrases.append(QString::number(m) + QStringLiteral(" ") + verb
                       + QStringLiteral(" reassembled from the card's own sections"));
    }
    QStringList methods;
    for (const QString& check : checks) // std::set: ascending, without repeats
        methods.append(check);
    return QStringLiteral("✓ ") + word + QStringLiteral(" · CHECKED — ") + phrases.join(dot)
           + QStringLiteral(", checked against the originals (") + methods.join(dot) + QStringLiteral(").");
}

// Words the result of one file on one drive. The key must be built by EngineFileResult::key from
// file and destination, as driveReceipt() does; a key without a result means the run never got to
// that file, and the line says so instead of being dropped.
QString outcome(const CopyJob& job, const std::map<QString, EngineFileResult>& results, const ReceiptFacts& facts,
                const QString& key)
{
    const auto found = results.find(key);
    if (found == results.end())
        return QStringLiteral("⚠ no result — the run ended before this file");
    const EngineFileResult& r = found->second;
    switch (r.status) {
    case FileStatus::verified: {
        QString text = QStringLiteral("✓ verified");
        // Tells how a verified copy came to be there. A copy plainly written by this run gets no
        // extra words, so a bare "✓ verified" followed by its hashes is the ordinary case.
        switch (copyOrigin(job, r)) {
        case CopyOrigin::landedByRewrap:
            text += QStringLiteral(" · landed by this run's rewrap, read back");
            break;
        case CopyOrigin::landedByStoppedRun:
            text += QStringLiteral(" · landed by the stopped run this one takes up, read back");
            break;
        case CopyOrigin::leftByEarlierRun:
            text += QStringLiteral(" · already here (not written)");
            break;
        case CopyOrigin::written:
        case CopyOrigin::unverified:
            break;
        }
        // Printed only when the name was altered and the stored name is known, so the reader can
        // find the file under a name other than the planned one.
        if (r.nameProof == NameProof::altered && !r.landedName.isEmpty())
            text += QStringLiteral(" · stored as ") + quote + r.landedName + quote;
        if (!r.deliveryHex.isEmpty())
            text += dot + hashWord(job.deliveryHash) + QStringLiteral(" ") + r.deliveryHex;
        if (!r.hash.isEmpty())
            text += QStringLiteral(" · xxh64 ") + r.hash;
        // The time comes from the facts, not from the file's result; a file without an entry there
        // simply has no "at" part.
        if (const auto when = facts.verificationTimes.constFind(key); when != facts.verificationTimes.constEnd())
            text += QStringLiteral(" · at ") + DateText::iso8601(*when);
        return text;
    }
    case FileStatus::flagged:
        return QStringLiteral("⚠ flagged") + (r.reason.isEmpty() ? QString() : QStringLiteral(" — ") + r.reason);
    case FileStatus::skipped:
        return QStringLiteral("· skipped") + (r.reason.isEmpty() ? QString() : QStringLiteral(" — ") + r.reason);
    case FileStatus::didntFit:
        return QStringLiteral("⚠ didn't fit — drive full");
    }
    return {};
}

// How the source was read: twice, or unsteadily; the takes rewrapped and
// checked, and those that went out as their originals.
QStringList readingLines(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts)
{
    QStringList t;
    const QString keep = RunVerdictWords::keepWord(facts.fromCard);
    const QString noun = facts.fromCard ? QStringLiteral("The card") : QStringLiteral("The source");
    // The Double Check line claims two identical reads, so it is held back unless the verdict is
    // one of these four. Asking for a double check in the job is not enough to print it.
    const bool doubleCheckHolds = facts.verdict == RunVerdict::safeToFormat
                                  || facts.verdict == RunVerdict::formatNotRecognized
                                  || facts.verdict == RunVerdict::clipWontPlay
                                  || facts.verdict == RunVerdict::verifiedCopy;
    // An unstable source is tested first: the warning and the Double Check line can't both appear,
    // even if the job asked for the check.
    if (result.sourceUnstable)
        t << QStringLiteral("⚠ ") + noun + QStringLiteral(" returned different bytes on re-read — it may be failing. ")
                 + keep + QStringLiteral(".");
    else if (job.doubleCheck && doubleCheckHolds)
        t << QStringLiteral("✓ Double Check: ") + noun.toLower() + QStringLiteral(" was read twice — both reads identical.");
    if (!job.rewraps.empty()) {
        t << rewrapLine(job);
        // One recorded hash among all the originals is enough to choose the fingerprint sentence;
        // the other sentence appears when not a single original has one. originalParts() prints
        // those hashes on the file lines.
        const bool anyPrint = std::any_of(job.rewraps.begin(), job.rewraps.end(), [](const auto& entry) {
            const auto& hashes = entry.second.originalHashes;
            return std::any_of(hashes.begin(), hashes.end(), [](const QString& h) { return !h.isEmpty(); });
        });
        t << QStringLiteral("Originals were not kept (UNWRAP delivers clean takes)")
                 + (anyPrint ? QStringLiteral(" — each staged original's fingerprint is recorded on its line below.")
                             : QStringLiteral(" — each take was checked directly against the card's own file."));
    }
    // These takes did arrive, but as their originals, so the line names each one and repeats the
    // advice to keep the source.
    if (job.census && !job.census->rewrapFailed.empty()) {
        const auto& failed = job.census->rewrapFailed;
        QStringList names(failed.begin(), failed.end());
        t << QStringLiteral("⚠ ") + QString::number(failed.size()) + QStringLiteral(" take")
                 + (failed.size() == 1 ? QString() : QStringLiteral("s"))
                 + QStringLiteral(" couldn't be rewrapped — delivered as the ORIGINAL instead: ")
                 + names.join(QStringLiteral(", ")) + QStringLiteral(". ") + keep + QStringLiteral(".");
    }
    return t;
}

// The notes on what this drive did or could not do.
QStringList noteLines(const CopyJob& job, const ReceiptFacts& facts, bool weakFlush, bool throughDriver)
{
    QStringList t;
    // The suffix is trimmed for display because it may carry the space that sets it off from the
    // folder name. Nothing is noted when the top folder kept its own name.
    if (!job.cardFolderSuffix.isEmpty())
        t << QStringLiteral("a different ") + facts.sourceName
                 + QStringLiteral(" was already on this drive — this copy's top folder took the suffix ") + quote
                 + job.cardFolderSuffix.trimmed() + quote + QStringLiteral("; nothing inside it was renamed");
    for (const QString& note : TopStepWords::paperLines(job.topSteps))
        t << note;
    if (weakFlush)
        t << QStringLiteral("this drive accepts only the weaker flush (no F_FULLFSYNC) — writes confirmed at the "
                            "drive's word");
    // "Verified" must not overstate what was read: on a drive served by a
    // driver program whose device cache could not be emptied, the read-back
    // came through that software.
    if (throughDriver)
        t << QStringLiteral("this drive is served by a software driver (FUSE) — copies were read back through the "
                            "drive's software, not from the device itself");
    return t;
}

// The headline, the verdict under it and the seal.
QString verdictLines(const DriveReceipt& r)
{
    QString t;
    const QString keep = RunVerdictWords::keepWord(r.fromCard);
    // A receipt filed for a drive whose copies changed since carries the
    // verdict its papers say (set where the changes are marked).
    const RunVerdict verdict = r.verdict;
    // The headline never says more than the verdict under it: a drive that
    // holds every file of its own still heads an incomplete run's receipt
    // as incomplete (another drive, a folder the card would not give up, a
    // take that could not be rewrapped).
    const bool driveComplete = r.verified == r.total && !r.sourceUnstable;
    // Every copy of the run verified and only takes the rewrap refused (their
    // originals delivered) hold the card: the receipt says so, as the report
    // does, rather than telling of files that did not verify.
    const RunVerdictWords::Refused refused{r.refusedTakes, r.fromCard};
    // The order of these branches matters. The driver case comes before the plain COMPLETE because
    // it meets the same condition and more, and the refused takes come before the general
    // INCOMPLETE for the same reason. With 3 of 5 verified, driveComplete is false and the last
    // branch prints "3 of 5 verified on this drive".
    if (driveComplete && isCompleteCopy(verdict) && r.throughDriver)
        t += QStringLiteral("✓ COMPLETE — every file below verified through the drive's software, not on the device "
                            "itself.")
             + nl;
    else if (driveComplete && isCompleteCopy(verdict))
        t += QStringLiteral("✓ COMPLETE — every file below verified on this drive, byte for byte.") + nl;
    else if (driveComplete && refused.holds(verdict))
        t += QStringLiteral("⚠ KEEP — every file below verified on this drive, byte for byte, but ")
                 + RunVerdictWords::takesAsOriginals(refused.takes).toLower() + QStringLiteral(". ") + keep
             + QStringLiteral(".") + nl;
    else if (driveComplete)
        t += QStringLiteral("⚠ INCOMPLETE — every file below verified on this drive, but the run did not verify in "
                            "full: its verdict below says so. ")
             + keep + QStringLiteral(".") + nl;
    else
        t += QStringLiteral("⚠ INCOMPLETE — ") + QString::number(r.verified) + QStringLiteral(" of ")
             + QString::number(r.total) + QStringLiteral(" verified on this drive. Flagged lines say why. ") + keep
             + QStringLiteral(".") + nl;
    // The same refused.holds() test as in the headline picks the wording, so the two lines tell
    // one story. restampVerdict() finds this line again by its padded "Verdict" label at the
    // start, so label and padding must stay the same in both places.
    t += pad(QStringLiteral("Verdict"))
         + (refused.holds(verdict) ? RunVerdictWords::headline(verdict, refused)
                                   : RunVerdictWords::headline(verdict, r.copies, r.checkedThroughDriver))
         + nl;
    if (!r.seal.isEmpty())
        t += pad(QStringLiteral("Seal")) + r.seal + QStringLiteral(" · seal v1 · the code printed on this run's report")
             + nl;
    return t;
}

// The run and this drive: the source, the job, when it finished, the
// drive's tally, and the notes on what this drive did or could not do.
QString runLines(const DriveReceipt& r)
{
    QString t;
    t += pad(r.fromCard ? QStringLiteral("Card") : QStringLiteral("Source")) + r.sourceName
         + (r.cardKind.isEmpty() ? QString() : dot + r.cardKind) + nl;
    QStringList job2;
    if (!r.client.isEmpty())
        job2.append(r.client);
    if (!r.project.isEmpty())
        job2.append(r.project);
    if (!job2.isEmpty())
        t += pad(QStringLiteral("Job")) + job2.join(dot) + nl;
    // Falls back to the present moment when no finish time was set, so composing such a receipt
    // twice can give two different texts. fileRunReceipts() avoids this by setting the time
    // beforehand.
    const QDateTime finished = r.finishedAt.isValid() ? r.finishedAt : QDateTime::currentDateTimeUtc();
    t += pad(QStringLiteral("Finished")) + localStamp(finished) + nl;
    t += pad(QStringLiteral("Drive")) + r.driveName + QStringLiteral(" — ") + QString::number(r.verified)
         + QStringLiteral(" of ") + QString::number(r.total) + QStringLiteral(" verified") + nl;
    t += pad(QStringLiteral("Paths")) + QStringLiteral("relative to the folder that holds this Reports folder") + nl;
    for (const QString& note : r.notes)
        t += pad(QStringLiteral("Note")) + note + nl;
    // Counted from the lines rather than from r.verified, because the split needs each line's
    // alreadyPresent. Ten verified lines with four already present print "6 this run · 4 already
    // here"; with none already present the line is left out, as the Drive line has said it all.
    qint64 v = 0;
    qint64 k = 0;
    for (const DriveReceipt::Line& line : r.lines) {
        if (!line.verified)
            continue;
        ++v;
        if (line.alreadyPresent)
            ++k;
    }
    if (k > 0)
        t += pad(QStringLiteral("Copied")) + QString::number(v - k) + QStringLiteral(" this run · ") + QString::number(k)
             + QStringLiteral(" already here") + nl;
    return t;
}

// One line per file planned for the drive: where it came from, where it
// went below the papers root, its size and its outcome.
QString fileLines(const DriveReceipt& r)
{
    QString t;
    // The heading names the columns in the order in which the loop below joins them. The size
    // appears twice, once rounded for reading and once in exact bytes. The note follows the
    // outcome with nothing between, so it must bring its own separator, as rewrapNote() does.
    t += (r.fromCard ? QStringLiteral("ORIGINAL (on the card)") : QStringLiteral("ORIGINAL (at the source)"))
         + QStringLiteral("  →  DELIVERED AS  ·  SIZE  ·  OUTCOME") + nl;
    for (const DriveReceipt::Line& line : r.lines)
        t += line.original + arrow + line.delivered + dot + SizeText::text(line.sizeBytes) + dot
             + QString::number(line.sizeBytes) + QStringLiteral(" B · ") + line.outcome + line.note + nl;
    return t;
}

} // namespace

// Gives the name for the n-th try. For a report "TP-7", n = 1 gives "TP-7 Receipt.txt" and n = 2
// gives "TP-7 2 Receipt.txt", so the ending " Receipt.txt" stays whole. Without a report name the
// number goes last: "Tolvane Receipt 2.txt". Values below 1 count as 1.
QString receiptName(const QString& reportName, int n)
{
    if (reportName.isEmpty())
        return n <= 1 ? QStringLiteral("Tolvane Receipt.txt")
                      : QStringLiteral("Tolvane Receipt ") + QString::number(n) + QStringLiteral(".txt");
    return n <= 1 ? reportName + QStringLiteral(" Receipt.txt")
                  : reportName + QStringLiteral(" ") + QString::number(n) + QStringLiteral(" Receipt.txt");
}

// Pairs names with hashes by position and stops at the shorter list, so an original without a
// matching hash entry is not named at all. An entry that is present but empty still gives the
// name, without "xxh64".
QStringList originalParts(const RewrapLineage& lineage)
{
    QStringList parts;
    const size_t pairs = std::min(lineage.originals.size(), lineage.originalHashes.size());
    for (size_t i = 0; i < pairs; ++i) {
        QString part = PathText::lastComponent(lineage.originals[i]);
        if (!lineage.originalHashes[i].isEmpty())
            part += QStringLiteral(" xxh64 ") + lineage.originalHashes[i];
        parts.append(part);
    }
    return parts;
}

// Begins with the dot because fileLines() sets it directly behind the outcome. Two or more
// originals make it REASSEMBLED, the same threshold that rewrapLine() counts by, so the line and
// the summary above agree.
QString rewrapNote(const RewrapLineage& lineage)
{
    return dot + (lineage.originals.size() >= 2 ? QStringLiteral("REASSEMBLED") : QStringLiteral("REWRAPPED"))
           + QStringLiteral(" · CHECKED (") + lineage.check + QStringLiteral(") from ")
           + originalParts(lineage).join(QStringLiteral(" + "));
}

// Amends the receipt in memory; it has to be composed again for the text to show it. An index past
// the end is ignored.
void DriveReceipt::markChanged(size_t line, const QString& how)
{
    if (line >= lines.size())
        return;
    Line& l = lines[line];
    // The tally drops only for a line that still counts as verified, so marking the same line
    // twice subtracts once. The total stays as it was: 5 of 5 becomes 4 of 5, and verdictLines()
    // then heads the receipt as INCOMPLETE.
    if (l.verified)
        verified = std::max<qint64>(0, verified - 1);
    l.verified = false;
    l.changed = true;
    l.outcome = QStringLiteral("⚠ ") + how;
}

// The original and delivered names of every line, whatever its outcome, as the identity of this
// run's file list. As a set it ignores order and repeats.
QSet<QString> DriveReceipt::pairs() const
{
    QSet<QString> out;
    for (const Line& line : lines)
        out.insert(line.original + arrow + line.delivered);
    return out;
}

// Gathers all that the text needs, so that composeReceipt() can work from the DriveReceipt alone,
// without job or result. Nothing is read from or written to the drive here. The root must be the
// folder the delivered paths are to be relative to, since each line's path is cut to it.
DriveReceipt driveReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                          const EngineDestination& destination, const QString& root)
{
    DriveReceipt r;
    r.destination = destination.id;
    r.root = root;
    r.reportName = facts.reportName;
    // Left empty when the run recorded no manifest name for this drive; removeManifest() then uses
    // the default name.
    if (const auto name = facts.manifestNames.find(destination.id); name != facts.manifestNames.end())
        r.manifestName = name->second;
    r.sourceName = facts.sourceName;
    r.cardKind = facts.cardKind;
    r.client = facts.client;
    r.project = facts.project;
    r.fromCard = facts.fromCard;
    r.verdict = facts.verdict;
    r.copies = facts.copies;
    r.checkedThroughDriver = result.checkedThroughDriver();
    r.refusedTakes = result.refusedTakesHolding();
    r.sourceUnstable = result.sourceUnstable;
    r.seal = facts.seal;
    r.reading = readingLines(job, result, facts);
    r.finishedAt = facts.finishedAt;
    r.driveName = destination.name;
    const auto files = filesFor(job, destination);
    // A drive the run has no result for counts every file planned for it,
    // none verified.
    r.total = qint64(files.size());
    bool weakFlush = false;
    // The drive's own tally replaces the planned count set above. The flush and driver flags come
    // from the same entry and must be known before noteLines() is called below.
    for (const EngineDestinationResult& d : result.destinations) {
        if (d.destinationID == destination.id) {
            r.verified = d.verified;
            r.total = d.total;
            weakFlush = d.fullFlushUnsupported;
            r.throughDriver = d.readBackThroughDriver;
            break;
        }
    }
    r.notes = noteLines(job, facts, weakFlush, r.throughDriver);
    const auto results = indexResultsByKey(result.files);
    r.lines.reserve(files.size());
    for (const auto& [file, path] : files) {
        // Results are held per file and per drive, so the key needs both ids; the file's id alone
        // would not tell one drive's copy from another's.
        const QString key = EngineFileResult::key(file->id, destination.id);
        DriveReceipt::Line line;
        line.original = file->original;
        line.delivered = deliveredPath(*path, root);
        line.sizeBytes = file->sizeBytes;
        line.outcome = outcome(job, results, facts, key);
        // The note depends on the lineage alone, so a rewrapped take that was flagged or never
        // reached still shows what it was made from.
        if (const auto lineage = job.rewraps.find(file->id); lineage != job.rewraps.end())
            line.note = rewrapNote(lineage->second);
        // Sets the flag that later steps go by: changedCopies() looks only at verified lines, and
        // runLines() counts them. The words in the outcome are not parsed for this.
        if (const auto found = results.find(key); found != results.end() && found->second.status == FileStatus::verified) {
            line.verified = true;
            line.alreadyPresent = leftByEarlierRun(job, found->second);
            // A copy proven in place is held to the time it had when read.
            if (line.alreadyPresent)
                line.modified = found->second.provenModified;
        }
        r.lines.push_back(std::move(line));
    }
    return r;
}

// Sets the parts in their fixed order: title, verdict and reading lines, a blank line, the run, a
// blank line, the files. It touches no drive, so a receipt amended by markChanged() can be
// composed again.
QString composeReceipt(const DriveReceipt& receipt)
{
    QString t = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)") + nl;
    t += verdictLines(receipt);
    for (const QString& line : receipt.reading)
        t += line + nl;
    t += nl;
    t += runLines(receipt);
    t += nl;
    t += fileLines(receipt);
    return t;
}

QString composeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                       const EngineDestination& destination, const QString& root)
{
    return composeReceipt(driveReceipt(job, result, facts, destination, root));
}

void removeManifest(const SeatedDrive& drive, const DriveReceipt& receipt)
{
    // Only this run's own manifest goes, and only once its receipt is on the
    // drive. Even under the name this run chose, the file must still read as
    // this run's: another run may have taken that name since.
    const QString name = receipt.manifestName.isEmpty() ? manifestName() : receipt.manifestName;
    // Checked before the name is joined to a path or unlinked, so a name that isn't a manifest's
    // leaves the folder untouched.
    if (!isManifestName(name))
        return;
    const QString manifest = PathText::appending(receipt.root, name);
    // Compares both the source name and the file pairs with what the manifest holds. A mismatch
    // ends here without an error, and the file stays.
    if (!isSameRun(manifest, receipt.sourceName, receipt.pairs()))
        return;
    // Through the drive: a drive that left meanwhile keeps it, and nothing
    // on the disk beneath its mount point is touched.
    if (const auto folder = drive.openFolder(receipt.root, false))
        ::unlinkat(folder->get(), PathText::native(name).constData(), 0);
}

// Returns the path of the filed receipt, or nothing when none was written. The text is composed
// first, then the folder is made, checked and written to, and the manifest is removed last.
std::optional<QString> fileReceipt(const SeatedDrive& drive, const DriveReceipt& receipt)
{
    const QString text = composeReceipt(receipt);
    const QString reports = PathText::appending(receipt.root, QStringLiteral("Reports"));
    // A failure here is only journalled, since the folder may be usable all the same; the write
    // below decides whether the receipt was filed.
    if (auto made = PaperFile::makeFolders(drive, reports); !made)
        TPLog::journal(QStringLiteral("RECEIPT · couldn't make ") + reports + QStringLiteral(" — ")
                       + made.error().message + QStringLiteral(" (the write below will say it failed)"));
    struct stat reportsStat {};
    // lstat looks at the entry itself, where stat would follow the link and report the folder
    // behind it. If lstat fails the check is passed over and the write has to settle it.
    if (::lstat(PathText::native(reports).constData(), &reportsStat) == 0 && S_ISLNK(reportsStat.st_mode)) {
        // A link would send the receipt off this drive; the manifest stays.
        TPLog::runError(QStringLiteral("receipt write refused at %1: the Reports folder is a link").arg(reports));
        return std::nullopt;
    }
    // The callback supplies a name for each number asked for, so a receipt from an earlier run
    // under the same report name keeps its file and this one takes a numbered name.
    const auto filed = PaperFile::fileUnderFreeName(
        drive, reports, [&](int n) { return receiptName(receipt.reportName, n); }, text.toUtf8());
    if (!filed) {
        TPLog::runError(QStringLiteral("receipt write failed at %1: %2")
                            .arg(PathText::appending(reports, receiptName(receipt.reportName, 1)), filed.error().message));
        return std::nullopt; // the live manifest stays: the run still reads as interrupted
    }
    // A failed flush is logged but does not count as a failed write: the path is still returned
    // and the manifest still goes.
    if (!filed->flushed)
        TPLog::runError(QStringLiteral("receipt flush failed at %1 — the paper rides the journal alone").arg(filed->path));
    removeManifest(drive, receipt);
    return filed->path;
}

RunReceipts fileRunReceipts(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                            const std::function<bool(const EngineDestination&)>& there)
{
    // The finish time is fixed once, on a copy of the facts, so the receipts of all drives carry
    // the same moment however long the writing takes.
    ReceiptFacts stamped = facts;
    if (!stamped.finishedAt.isValid())
        stamped.finishedAt = QDateTime::currentDateTimeUtc();
    RunReceipts run;
    for (const EngineDestination& destination : job.destinations) {
        // A drive with no planned files, or without a papers root, gets no receipt at all, neither
        // on disk nor in the returned list.
        if (filesFor(job, destination).empty())
            continue;
        const auto root = papersRoot(job, destination);
        if (!root)
            continue;
        DriveReceipt receipt = driveReceipt(job, result, stamped, destination, *root);
        // An empty function means that each drive is taken to be present. A drive reported absent,
        // or one whose write failed, still has its receipt in run.receipts with filed not set, so
        // the caller can tell it from those in run.written.
        if (!there || there(destination)) {
            const SeatedDrive drive(destination.volumeURL.value_or(QString()), destination.seated);
            if (const auto filed = fileReceipt(drive, receipt)) {
                receipt.filed = true;
                run.written.append(*filed);
            }
        }
        run.receipts.push_back(std::move(receipt));
    }
    return run;
}

// Passes no presence test, so filing is tried on each drive that has files and a papers root; the
// receipts themselves are dropped and the written paths returned.
QStringList writeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts)
{
    return fileRunReceipts(job, result, facts).written;
}

namespace {

QString bytesText(qint64 bytes)
{
    return QString::number(bytes) + QStringLiteral(" B");
}

// How the copy differs, after "changed … since it was verified".
QString difference(const CopyChange& change, const DriveReceipt& receipt, const QString& where)
{
    // A size that went from 1000 to 900 bytes reads " — 900 B here now, 1000 B verified". The
    // verified size is looked up by the change's line index, so the change must belong to this
    // very receipt.
    if (change.kind == CopyChange::Kind::resized)
        return QStringLiteral(" — ") + bytesText(change.sizeNow) + QStringLiteral(" ") + where
               + QStringLiteral(" now, ") + bytesText(receipt.lines[change.line].sizeBytes) + QStringLiteral(" verified");
    return QStringLiteral(" — modified at ") + DateText::iso8601(change.modifiedNow);
}

} // namespace

// For text that stands on the drive's own receipt, hence "this drive" and "here". wordsOn() says
// the same for readers elsewhere and names the drive.
QString CopyChange::words(const DriveReceipt& receipt) const
{
    if (kind == Kind::missing)
        return QStringLiteral("missing since it was verified — no longer on this drive");
    return QStringLiteral("changed since it was verified") + difference(*this, receipt, QStringLiteral("here"));
}

QString CopyChange::wordsOn(const DriveReceipt& receipt) const
{
    if (kind == Kind::missing)
        return QStringLiteral("missing from ") + receipt.driveName + QStringLiteral(" since it was verified");
    return QStringLiteral("changed on ") + receipt.driveName + QStringLiteral(" since it was verified")
           + difference(*this, receipt, QStringLiteral("there"));
}

// Compares the verified lines with what is on the drive now, by presence, size and time; the
// contents are not read. An empty list can mean that nothing changed or that the drive could not
// be opened, so the caller can't take it as proof that the copies are there.
std::vector<CopyChange> changedCopies(const SeatedDrive& drive, const DriveReceipt& receipt)
{
    std::vector<CopyChange> changes;
    // Read through the drive: what a folder left behind at its mount point
    // holds says nothing of it. A drive that cannot be opened is not read
    // at all (it is not back).
    const auto root = drive.openFolder(receipt.root, false);
    if (!root)
        return changes;
    struct stat rootStat {};
    if (::fstat(root->get(), &rootStat) != 0)
        return changes;
    // Lines that were not verified are passed over, as there is no proven state to compare them
    // with. The index is kept in the change so that markChanged() and the wording can find the
    // line again.
    for (size_t i = 0; i < receipt.lines.size(); ++i) {
        const DriveReceipt::Line& line = receipt.lines[i];
        if (!line.verified)
            continue;
        CopyChange change;
        change.line = i;
        // The path is checked before it is used, then looked up relative to the opened root.
        // Anything that is not a regular file on the root's own device is reported with the kind a
        // new CopyChange starts with, since none is set here.
        struct stat st {};
        // A copy elsewhere than on this drive (through a link) is not its copy.
        if (!PaperPath::isSafeRelative(line.delivered)
            || ::fstatat(root->get(), PathText::native(line.delivered).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || st.st_dev != rootStat.st_dev) {
            changes.push_back(change);
            continue;
        }
        change.sizeNow = qint64(st.st_size);
        // Seconds and nanoseconds are brought to whole milliseconds: 10 s and 250000000 ns become
        // 10250. It is held in UTC, so the wording doesn't depend on the local time zone.
        change.modifiedNow = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                                             QTimeZone::utc());
        // Size is tested before time, so a copy that differs in both is reported once, as resized.
        // A line without a recorded time is judged by size alone; driveReceipt() records one only
        // for copies that were already present. A difference of exactly 2000 ms still passes, 2001
        // does not.
        if (change.sizeNow != line.sizeBytes) {
            change.kind = CopyChange::Kind::resized;
            changes.push_back(change);
        } else if (line.modified && std::abs(line.modified->msecsTo(change.modifiedNow)) > 2000) {
            change.kind = CopyChange::Kind::modified;
            changes.push_back(change);
        }
    }
    return changes;
}

// Corrects the verdict line in receipts already on their drives and returns the paths it really
// rewrote. Receipts that can't be read, have no verdict line or belong to no drive of the job are
// passed over and left out of the list.
QStringList restampVerdict(const CopyJob& job, const QStringList& receipts, RunVerdict verdict, qint64 copies)
{
    QStringList changed;
    const QString label = pad(QStringLiteral("Verdict"));
    for (const QString& path : receipts) {
        // The write has to go through the drive that holds the receipt, so the path is matched to
        // the first destination whose volume contains it. Both paths are standardized first, so
        // that different spellings of one folder still match.
        const auto holder = std::find_if(job.destinations.begin(), job.destinations.end(), [&](const EngineDestination& d) {
            return d.volumeURL && FolderMaking::below(PathText::standardized(path), PathText::standardized(*d.volumeURL));
        });
        if (holder == job.destinations.end())
            continue;
        const SeatedDrive drive(*holder->volumeURL, holder->seated);
        const auto text = PaperFile::readText(path);
        if (!text)
            continue;
        // Split and joined on the same character, so the other lines, the blank ones and the final
        // line break come back as they were.
        QStringList lines = text->split(QChar(u'\n'));
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(label); });
        if (line == lines.end())
            continue;
        const QString stamped = label + RunVerdictWords::headline(verdict, copies);
        // A receipt that already says this is not written again and is not reported as changed, so
        // a second call with the same verdict does nothing.
        if (*line == stamped)
            continue;
        *line = stamped;
        if (PaperFile::replace(drive, path, lines.join(QChar(u'\n')).toUtf8()))
            changed.append(path);
    }
    return changed;
}

} // namespace tolvane::ManifestWriter
