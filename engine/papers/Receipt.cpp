#include "papers/Receipt.h"

#include "foundation/DateText.h"
#include "foundation/FolderMaking.h"
#include "foundation/PathText.h"
#include "foundation/TPLog.h"
#include "foundation/UuidText.h"
#include "papers/ManifestPlans.h"
#include "papers/ManifestWriter.h"
#include "papers/PaperFile.h"
#include "papers/RunVerdictWords.h"
#include "papers/SizeText.h"
#include "planner/TopStepWords.h"

#include <QSet>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane::ManifestWriter {

namespace {

const QString arrow = QStringLiteral(" → ");
const QString dot = QStringLiteral(" · ");
const QString nl = QStringLiteral("\n");
const QString quote = QStringLiteral("\"");

QString hashWord(HashKind kind)
{
    switch (kind) {
    case HashKind::xxh64: return QStringLiteral("xxhash64be");
    case HashKind::md5: return QStringLiteral("md5");
    case HashKind::sha256: return QStringLiteral("sha256");
    }
    return {};
}

QString rewrapLine(const CopyJob& job)
{
    qint64 m = 0;
    std::set<QString> checks;
    for (const auto& [id, lineage] : job.rewraps) {
        if (lineage.originals.size() >= 2)
            ++m;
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
        if (r.alreadyPresent)
            text += QStringLiteral(" · already here (not written)");
        if (r.nameProof == NameProof::altered && !r.landedName.isEmpty())
            text += QStringLiteral(" · stored as ") + quote + r.landedName + quote;
        if (!r.deliveryHex.isEmpty())
            text += dot + hashWord(job.deliveryHash) + QStringLiteral(" ") + r.deliveryHex;
        if (!r.hash.isEmpty())
            text += QStringLiteral(" · xxh64 ") + r.hash;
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

// What the receipt's sections share: the run, this drive's share of it,
// and the words the source goes by.
struct ReceiptDrive {
    const CopyJob& job;
    const JobResult& result;
    const ReceiptFacts& facts;
    const EngineDestination& destination;
    std::vector<std::pair<const PlannedFile*, const QString*>> files{};
    std::map<QString, EngineFileResult> results{};
    qint64 verified = 0;
    qint64 total = 0;
    bool weakFlush = false;
    bool throughDriver = false;
    QString keep{};
    QString noun{};
};

// The drive's files and its tally as the run left it; a drive the run has
// no result for counts every file planned for it, none verified.
ReceiptDrive receiptDrive(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                          const EngineDestination& destination)
{
    ReceiptDrive r{job, result, facts, destination};
    r.files = filesFor(job, destination);
    r.results = indexResultsByKey(result.files);
    r.total = qint64(r.files.size());
    for (const EngineDestinationResult& d : result.destinations) {
        if (d.destinationID == destination.id) {
            r.verified = d.verified;
            r.total = d.total;
            r.weakFlush = d.fullFlushUnsupported;
            r.throughDriver = d.readBackThroughDriver;
            break;
        }
    }
    r.keep = RunVerdictWords::keepWord(facts.fromCard);
    r.noun = facts.fromCard ? QStringLiteral("The card") : QStringLiteral("The source");
    return r;
}

// The headline, the verdict under it and the seal.
QString verdictLines(const ReceiptDrive& r)
{
    const JobResult& result = r.result;
    const ReceiptFacts& facts = r.facts;
    QString t;
    // The headline never says more than the verdict under it: a drive that
    // holds every file of its own still heads an incomplete run's receipt
    // as incomplete (another drive, a folder the card would not give up, a
    // take that could not be rewrapped).
    const bool driveComplete = r.verified == r.total && !result.sourceUnstable;
    // Every copy of the run verified and only takes the rewrap refused (their
    // originals delivered) hold the card: the receipt says so, as the report
    // does, rather than telling of files that did not verify.
    const RunVerdictWords::Refused refused{result.refusedTakesHolding(), facts.fromCard};
    if (driveComplete && isCompleteCopy(facts.verdict) && r.throughDriver)
        t += QStringLiteral("✓ COMPLETE — every file below verified through the drive's software, not on the device "
                            "itself.")
             + nl;
    else if (driveComplete && isCompleteCopy(facts.verdict))
        t += QStringLiteral("✓ COMPLETE — every file below verified on this drive, byte for byte.") + nl;
    else if (driveComplete && refused.holds(facts.verdict))
        t += QStringLiteral("⚠ KEEP — every file below verified on this drive, byte for byte, but ")
                 + RunVerdictWords::takesAsOriginals(refused.takes).toLower() + QStringLiteral(". ") + r.keep
             + QStringLiteral(".") + nl;
    else if (driveComplete)
        t += QStringLiteral("⚠ INCOMPLETE — every file below verified on this drive, but the run did not verify in "
                            "full: its verdict below says so. ")
             + r.keep + QStringLiteral(".") + nl;
    else
        t += QStringLiteral("⚠ INCOMPLETE — ") + QString::number(r.verified) + QStringLiteral(" of ")
             + QString::number(r.total) + QStringLiteral(" verified on this drive. Flagged lines say why. ") + r.keep
             + QStringLiteral(".") + nl;
    t += pad(QStringLiteral("Verdict"))
         + (refused.holds(facts.verdict)
                ? RunVerdictWords::headline(facts.verdict, refused)
                : RunVerdictWords::headline(facts.verdict, facts.copies, result.checkedThroughDriver()))
         + nl;
    if (!facts.seal.isEmpty())
        t += pad(QStringLiteral("Seal")) + facts.seal + QStringLiteral(" · seal v1 · the code printed on this run's report")
             + nl;
    return t;
}

// How the source was read: twice, or unsteadily; the takes rewrapped and
// checked, and those that went out as their originals.
QString readLines(const ReceiptDrive& r)
{
    const CopyJob& job = r.job;
    const ReceiptFacts& facts = r.facts;
    QString t;
    const bool doubleCheckHolds = facts.verdict == RunVerdict::safeToFormat
                                  || facts.verdict == RunVerdict::formatNotRecognized
                                  || facts.verdict == RunVerdict::clipWontPlay
                                  || facts.verdict == RunVerdict::verifiedCopy;
    if (r.result.sourceUnstable)
        t += QStringLiteral("⚠ ") + r.noun + QStringLiteral(" returned different bytes on re-read — it may be failing. ")
             + r.keep + QStringLiteral(".") + nl;
    else if (job.doubleCheck && doubleCheckHolds)
        t += QStringLiteral("✓ Double Check: ") + r.noun.toLower() + QStringLiteral(" was read twice — both reads identical.")
             + nl;
    if (!job.rewraps.empty()) {
        t += rewrapLine(job) + nl;
        const bool anyPrint = std::any_of(job.rewraps.begin(), job.rewraps.end(), [](const auto& entry) {
            const auto& hashes = entry.second.originalHashes;
            return std::any_of(hashes.begin(), hashes.end(), [](const QString& h) { return !h.isEmpty(); });
        });
        t += QStringLiteral("Originals were not kept (UNWRAP delivers clean takes)")
             + (anyPrint ? QStringLiteral(" — each staged original's fingerprint is recorded on its line below.")
                         : QStringLiteral(" — each take was checked directly against the card's own file."))
             + nl;
    }
    if (job.census && !job.census->rewrapFailed.empty()) {
        const auto& failed = job.census->rewrapFailed;
        QStringList names(failed.begin(), failed.end());
        t += QStringLiteral("⚠ ") + QString::number(failed.size()) + QStringLiteral(" take")
             + (failed.size() == 1 ? QString() : QStringLiteral("s"))
             + QStringLiteral(" couldn't be rewrapped — delivered as the ORIGINAL instead: ") + names.join(QStringLiteral(", "))
             + QStringLiteral(". ") + r.keep + QStringLiteral(".") + nl;
    }
    return t;
}

// The run and this drive: the source, the job, when it finished, the
// drive's tally, and the notes on what this drive did or could not do.
QString runLines(const ReceiptDrive& r)
{
    const CopyJob& job = r.job;
    const ReceiptFacts& facts = r.facts;
    QString t;
    t += pad(facts.fromCard ? QStringLiteral("Card") : QStringLiteral("Source")) + facts.sourceName
         + (facts.cardKind.isEmpty() ? QString() : dot + facts.cardKind) + nl;
    QStringList job2;
    if (!facts.client.isEmpty())
        job2.append(facts.client);
    if (!facts.project.isEmpty())
        job2.append(facts.project);
    if (!job2.isEmpty())
        t += pad(QStringLiteral("Job")) + job2.join(dot) + nl;
    const QDateTime finished = facts.finishedAt.isValid() ? facts.finishedAt : QDateTime::currentDateTimeUtc();
    t += pad(QStringLiteral("Finished")) + localStamp(finished) + nl;
    t += pad(QStringLiteral("Drive")) + r.destination.name + QStringLiteral(" — ") + QString::number(r.verified)
         + QStringLiteral(" of ") + QString::number(r.total) + QStringLiteral(" verified") + nl;
    t += pad(QStringLiteral("Paths")) + QStringLiteral("relative to the folder that holds this Reports folder") + nl;
    if (!job.cardFolderSuffix.isEmpty())
        t += pad(QStringLiteral("Note")) + QStringLiteral("a different ") + facts.sourceName
             + QStringLiteral(" was already on this drive — this copy's top folder took the suffix ") + quote
             + job.cardFolderSuffix.trimmed() + quote + QStringLiteral("; nothing inside it was renamed") + nl;
    for (const QString& note : TopStepWords::paperLines(job.topSteps))
        t += pad(QStringLiteral("Note")) + note + nl;
    if (r.weakFlush)
        t += pad(QStringLiteral("Note"))
             + QStringLiteral("this drive accepts only the weaker flush (no F_FULLFSYNC) — writes confirmed at the "
                              "drive's word")
             + nl;
    // "Verified" must not overstate what was read: on a drive served by a
    // driver program whose device cache could not be emptied, the read-back
    // came through that software.
    if (r.throughDriver)
        t += pad(QStringLiteral("Note"))
             + QStringLiteral("this drive is served by a software driver (FUSE) — copies were read back through the "
                              "drive's software, not from the device itself")
             + nl;
    qint64 v = 0;
    qint64 k = 0;
    for (const auto& [file, path] : r.files) {
        const auto found = r.results.find(EngineFileResult::key(file->id, r.destination.id));
        if (found == r.results.end() || found->second.status != FileStatus::verified)
            continue;
        ++v;
        if (found->second.alreadyPresent)
            ++k;
    }
    if (k > 0)
        t += pad(QStringLiteral("Copied")) + QString::number(v - k) + QStringLiteral(" this run · ") + QString::number(k)
             + QStringLiteral(" already here") + nl;
    return t;
}

// One line per file planned for the drive: where it came from, where it
// went below the papers root, its size and its outcome.
QString fileLines(const ReceiptDrive& r, const QString& root)
{
    const CopyJob& job = r.job;
    QString t;
    t += (r.facts.fromCard ? QStringLiteral("ORIGINAL (on the card)") : QStringLiteral("ORIGINAL (at the source)"))
         + QStringLiteral("  →  DELIVERED AS  ·  SIZE  ·  OUTCOME") + nl;
    for (const auto& [file, path] : r.files) {
        const QString key = EngineFileResult::key(file->id, r.destination.id);
        t += file->original + arrow + deliveredPath(*path, root) + dot + SizeText::text(file->sizeBytes) + dot
             + QString::number(file->sizeBytes) + QStringLiteral(" B · ") + outcome(job, r.results, r.facts, key);
        if (const auto lineage = job.rewraps.find(file->id); lineage != job.rewraps.end())
            t += rewrapNote(lineage->second);
        t += nl;
    }
    return t;
}

} // namespace

QString receiptName(const QString& reportName, int n)
{
    if (reportName.isEmpty())
        return n <= 1 ? QStringLiteral("Tolvane Receipt.txt")
                      : QStringLiteral("Tolvane Receipt ") + QString::number(n) + QStringLiteral(".txt");
    return n <= 1 ? reportName + QStringLiteral(" Receipt.txt")
                  : reportName + QStringLiteral(" ") + QString::number(n) + QStringLiteral(" Receipt.txt");
}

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

QString rewrapNote(const RewrapLineage& lineage)
{
    return dot + (lineage.originals.size() >= 2 ? QStringLiteral("REASSEMBLED") : QStringLiteral("REWRAPPED"))
           + QStringLiteral(" · CHECKED (") + lineage.check + QStringLiteral(") from ")
           + originalParts(lineage).join(QStringLiteral(" + "));
}

QString composeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                       const EngineDestination& destination, const QString& root)
{
    const ReceiptDrive r = receiptDrive(job, result, facts, destination);
    QString t = QStringLiteral("Tolvane — OFFLOAD RECEIPT (v3)") + nl;
    t += verdictLines(r);
    t += readLines(r);
    t += nl;
    t += runLines(r);
    t += nl;
    t += fileLines(r, root);
    return t;
}

QStringList writeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts)
{
    ReceiptFacts stamped = facts;
    if (!stamped.finishedAt.isValid())
        stamped.finishedAt = QDateTime::currentDateTimeUtc();
    QStringList written;
    for (const EngineDestination& destination : job.destinations) {
        const auto files = filesFor(job, destination);
        if (files.empty())
            continue;
        const auto root = papersRoot(job, destination);
        if (!root)
            continue;
        const QString text = composeReceipt(job, result, stamped, destination, *root);
        const QString reports = PathText::appending(*root, QStringLiteral("Reports"));
        const SeatedDrive drive(destination.volumeURL.value_or(QString()), destination.seated);
        if (auto made = PaperFile::makeFolders(drive, reports); !made)
            TPLog::journal(QStringLiteral("RECEIPT · couldn't make ") + reports + QStringLiteral(" — ")
                           + made.error().message + QStringLiteral(" (the write below will say it failed)"));
        struct stat reportsStat {};
        if (::lstat(PathText::native(reports).constData(), &reportsStat) == 0 && S_ISLNK(reportsStat.st_mode)) {
            // A link would send the receipt off this drive; the manifest stays.
            TPLog::runError(QStringLiteral("receipt write refused at %1: the Reports folder is a link").arg(reports));
            continue;
        }
        const auto receipt = PaperFile::fileUnderFreeName(
            drive, reports, [&](int n) { return receiptName(facts.reportName, n); }, text.toUtf8());
        if (!receipt) {
            TPLog::runError(QStringLiteral("receipt write failed at %1: %2")
                                .arg(PathText::appending(reports, receiptName(facts.reportName, 1)), receipt.error().message));
            continue; // the live manifest stays: the run still reads as interrupted
        }
        if (!receipt->flushed)
            TPLog::runError(QStringLiteral("receipt flush failed at %1 — the paper rides the journal alone")
                                .arg(receipt->path));

        // Only this run's own manifest goes, and only now that its receipt is on the drive.
        // Even under the name this run chose, the file must still read as this
        // run's: another run may have taken that name since.
        QSet<QString> pairs;
        for (const auto& [file, path] : files)
            pairs.insert(file->original + arrow + deliveredPath(*path, *root));
        if (const auto name = facts.manifestNames.find(destination.id); name != facts.manifestNames.end()) {
            const QString manifest = PathText::appending(*root, name->second);
            if (isManifestName(name->second) && isSameRun(manifest, facts.sourceName, pairs))
                ::unlink(PathText::native(manifest).constData());
        } else {
            const QString manifest = PathText::appending(*root, manifestName());
            if (isSameRun(manifest, facts.sourceName, pairs))
                ::unlink(PathText::native(manifest).constData());
        }
        written.append(receipt->path);
    }
    return written;
}

QStringList restampVerdict(const CopyJob& job, const QStringList& receipts, RunVerdict verdict, qint64 copies)
{
    QStringList changed;
    const QString label = pad(QStringLiteral("Verdict"));
    for (const QString& path : receipts) {
        const auto holder = std::find_if(job.destinations.begin(), job.destinations.end(), [&](const EngineDestination& d) {
            return d.volumeURL && FolderMaking::below(PathText::standardized(path), PathText::standardized(*d.volumeURL));
        });
        if (holder == job.destinations.end())
            continue;
        const SeatedDrive drive(*holder->volumeURL, holder->seated);
        const auto text = PaperFile::readText(path);
        if (!text)
            continue;
        QStringList lines = text->split(QChar(u'\n'));
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(label); });
        if (line == lines.end())
            continue;
        const QString stamped = label + RunVerdictWords::headline(verdict, copies);
        if (*line == stamped)
            continue;
        *line = stamped;
        if (PaperFile::replace(drive, path, lines.join(QChar(u'\n')).toUtf8()))
            changed.append(path);
    }
    return changed;
}

} // namespace tolvane::ManifestWriter
