/*
 * Words a finished report: chips, headlines, tallies, notes and the text of its exceptions.
 * Everything is worked out from the document's fields at each call and nothing is stored, so the
 * papers that ask get the same words for the same document. Some lines go by the verdict, some by
 * the verified and total counts and some by both, and the two can differ, as when every copy
 * verified but the card is still held. The later methods flatten folders into items and rows and
 * sum them up for the tables.
 */
#include "report/ReportDocument.h"
#include "papers/RunVerdictWords.h"

#include <set>

namespace tolvane {

namespace {

// A path without a slash comes back whole, and one ending in a slash gives an empty text.
QString lastComponent(const QString& path) { return path.section(QChar('/'), -1); }

} // namespace

bool ReportDocument::isClear() const { return letsCardGo(verdict); }

std::optional<QString> DriveFacts::owedLine() const
{
    if (!papersOwed)
        return std::nullopt;
    return QStringLiteral("away — its papers are owed");
}

// Both failing-card verdicts share one chip, so only the headline tells that the copy was also
// incomplete. The switch has no default, which lets the compiler warn when a new verdict has no
// words.
QString ReportDocument::verdictChip() const
{
    switch (verdict) {
    case RunVerdict::safeToFormat:
    case RunVerdict::verifiedCopy: return QStringLiteral("VERIFIED");
    case RunVerdict::cardMayBeFailing:
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("KEEP CARD — CARD MAY BE FAILING");
    case RunVerdict::formatNotRecognized: return QStringLiteral("KEEP CARD — UNRECOGNIZED FORMAT");
    case RunVerdict::clipWontPlay: return QStringLiteral("KEEP CARD — A CLIP WON'T PLAY");
    case RunVerdict::driveFull: return QStringLiteral("DRIVE FULL");
    case RunVerdict::didNotVerify:
        return RunVerdictWords::deckWord(verdict, refused());
    }
    return {};
}

RunVerdictWords::Refused ReportDocument::refused() const { return {refusedTakes, cameIn.sourceIsCard}; }

// The refused-takes test has to come before the switch, which knows the verdict alone and would
// give its ordinary wording.
QString ReportDocument::verdictHeadline() const
{
    // Every copy verified, but a take the rewrap refused went out as its
    // originals: the card stays held, and the headline says why instead of
    // calling a whole copy incomplete.
    if (refused().holds(verdict))
        return RunVerdictWords::headline(verdict, refused());
    // With one drive or none the headline stops at "CARD VERIFIED"; telling the reader the card is
    // safe to format takes at least two.
    switch (verdict) {
    case RunVerdict::safeToFormat:
        return driveCount <= 1 ? QStringLiteral("CARD VERIFIED") : QStringLiteral("CARD SAFE TO FORMAT");
    case RunVerdict::cardMayBeFailing: return QStringLiteral("COPY VERIFIED — CARD MAY BE FAILING · KEEP THIS CARD");
    case RunVerdict::formatNotRecognized: return QStringLiteral("COPY VERIFIED — FORMAT NOT RECOGNIZED · KEEP THIS CARD");
    case RunVerdict::clipWontPlay: return QStringLiteral("COPY VERIFIED — A CLIP WON'T PLAY · KEEP THIS CARD");
    case RunVerdict::driveFull: return QStringLiteral("INCOMPLETE · DRIVE FULL");
    case RunVerdict::didNotVerify: return QStringLiteral("INCOMPLETE · DID NOT VERIFY");
    case RunVerdict::cardFailingIncomplete: return QStringLiteral("INCOMPLETE · CARD MAY BE FAILING · KEEP THIS CARD");
    case RunVerdict::verifiedCopy: return QStringLiteral("COPY VERIFIED");
    }
    return {};
}

// Goes by the counts, not the verdict: 118 of 120 gives "COPIED · 2 DID NOT VERIFY".
QString ReportDocument::copyHeadline() const
{
    const QString word = happened.essenceVerify ? QStringLiteral("REWRAPPED") : QStringLiteral("COPIED");
    const qint64 missing = happened.total - happened.verified;
    if (missing <= 0)
        return word + QStringLiteral(" + VERIFIED");
    return word + QStringLiteral(" · %1 DID NOT VERIFY").arg(missing);
}

// The two good verdicts are worded from the counts and the rest from the verdict's headline. A
// card labelled A001, fully copied to two drives and safe to format, reads "CARD A001 — COPIED +
// VERIFIED · SAFE TO FORMAT".
QString ReportDocument::bannerHeadline() const
{
    QString base;
    if (verdict == RunVerdict::safeToFormat)
        base = copyHeadline() + QStringLiteral(" · ")
            + (driveCount <= 1 ? QStringLiteral("CARD VERIFIED") : QStringLiteral("SAFE TO FORMAT"));
    else if (verdict == RunVerdict::verifiedCopy)
        base = copyHeadline();
    else
        base = verdictHeadline();
    QString prefix;
    // Loose files are announced by their number even without a label, as "1 FILE" or "12 FILES";
    // another source without a label gets no prefix at all.
    if (cameIn.sourceWord == QStringLiteral("FILES")) {
        prefix = QStringLiteral("%1 FILE%2").arg(cameIn.fileCount).arg(cameIn.fileCount == 1 ? QString() : QStringLiteral("S"));
        if (!cameIn.label.isEmpty())
            prefix += QStringLiteral(" FROM ") + cameIn.label;
    } else if (!cameIn.label.isEmpty()) {
        prefix = cameIn.sourceWord + QStringLiteral(" ") + cameIn.label;
    } else {
        return base;
    }
    return prefix + QStringLiteral(" — ") + base;
}

QString ReportDocument::hashName() const
{
    return happened.essenceVerify ? QStringLiteral("essence-verify") : HashKinds::label(hashKind);
}

// A rewrap is proven stream by stream, so it returns early and never mentions a delivery checksum
// or a second reading of the card.
QString ReportDocument::methodLine() const
{
    if (happened.essenceVerify)
        return QStringLiteral("essence-verify · per-stream");
    QString line = hashKind == HashKind::xxh64
        ? QStringLiteral("xxHash64 · verified read-back")
        : QStringLiteral("verified read-back (xxHash64) · delivery ") + HashKinds::label(hashKind);
    if (happened.doubleChecked)
        line += QStringLiteral(" · card read twice — identical");
    return line;
}

// Hex digits by checksum size: 64 bits make 16 and MD5's 128 bits make 32. Every other kind is
// taken to have 64, so a new kind of another length needs its own case here.
QString ReportDocument::hashFootnote() const
{
    const int digits = hashKind == HashKind::xxh64 ? 16 : hashKind == HashKind::md5 ? 32 : 64;
    return QStringLiteral("Every file's full %1-character %2 is recorded in the receipt in the Reports folder").arg(digits).arg(HashKinds::label(hashKind))
        + (mhlFiled ? QStringLiteral(" and in the .mhl filed with the footage") : QString())
        + QStringLiteral(" — plain text, machine-verifiable, no app required.");
}

// Speaks up only when all the copies sit on one physical drive, as in "2 copies · 1 physical
// drive".
std::optional<QString> ReportDocument::drivesLine() const
{
    if (physicalDriveCount != 1 || copiesCount <= 0)
        return std::nullopt;
    return QStringLiteral("%1 %2 · 1 physical drive").arg(copiesCount).arg(copiesCount == 1 ? QStringLiteral("copy") : QStringLiteral("copies"));
}

// The text starts with a space because it continues a sentence. The plain wording needs both a
// clear verdict and full counts above zero; otherwise the numbers are spelled out.
QString ReportDocument::handoffLine() const
{
    if (isClear() && happened.total > 0 && happened.total - happened.verified <= 0)
        return QStringLiteral(" containing the %1 files listed in this record, verified at handoff.").arg(happened.total);
    return QStringLiteral(" containing the files listed in this record — %1 of %2 verified at handoff, as this record shows.")
        .arg(happened.verified)
        .arg(happened.total);
}

// Goes by the verdict alone, so a held card shows the warning even at 120 of 120.
QString ReportDocument::verifiedTally() const
{
    if (isClear())
        return QStringLiteral("✓ all verified");
    return QStringLiteral("⚠ %1 of %2 verified — see the verification report").arg(happened.verified).arg(happened.total);
}

// None when the delivered tree was never checked. Altered paths and stranger files are added
// together: one of the first and two of the second give "3 issues — see exceptions". A skipped
// stranger scan is mentioned only when there are no issues.
std::optional<QString> ReportDocument::structureLine() const
{
    if (!treeVerify)
        return std::nullopt;
    const qint64 n = qint64(treeVerify->pathIssues.size() + treeVerify->extras.size());
    if (n > 0)
        return QStringLiteral("%1 issue%2 — see exceptions").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("verified · %1 paths · ").arg(treeVerify->pathsChecked)
        + (treeVerify->extrasScanSkipped ? QStringLiteral("stranger scan skipped") : QStringLiteral("no strangers"));
}

// Stricter than a clear verdict: it also wants unaltered names and a tree check that found nothing
// and skipped nothing. An empty run proves nothing, hence at least one file. `treeVerify` is
// tested before it is dereferenced, so keep that order.
bool ReportDocument::isProven() const
{
    return happened.mismatches == 0 && happened.total >= 1 && happened.namesAltered == 0 && treeVerify
        && treeVerify->pathIssues.empty() && treeVerify->extras.empty() && !treeVerify->extrasScanSkipped;
}

// Once screening results are in the document this line goes away and the two summaries below take
// over.
std::optional<QString> ReportDocument::clipCheckLine() const
{
    if (qcDeferred && !screening)
        return QStringLiteral("RUNS AFTER THIS PAPER — SEE THE CLIP REPORT BESIDE IT");
    return std::nullopt;
}

std::optional<QString> ReportDocument::clipCheckSummary() const
{
    return screening ? std::optional<QString>(screening->summaryLine()) : std::nullopt;
}

std::optional<QString> ReportDocument::decodeSummary() const
{
    return screening ? screening->decodeLine() : std::nullopt;
}

// Without a screening the list is empty, so a caller can't tell from it whether the check found
// nothing or didn't run.
std::vector<ScreeningFinding> ReportDocument::screeningFindings() const
{
    return screening ? screening->findings : std::vector<ScreeningFinding>{};
}

// A run of zero files is not verified here, though `copyHeadline` looks only at what is missing.
bool ReportDocument::allVerified() const { return happened.total > 0 && happened.total - happened.verified <= 0; }

qint64 ReportDocument::unverifiedCount() const { return std::max<qint64>(0, happened.total - happened.verified); }

// Takes the files that have an exception away from the total. With 10 files, two lines about the
// same file and one name not found in the list, 10 - 1 - 1 = 8 remain.
qint64 ReportDocument::cleanItemCount() const
{
    // A file two lines name is one file that needs a look, not two.
    const ReportFileNames names(flatFiles);
    std::set<size_t> files;
    qint64 others = 0;
    for (const ReportException& e : exceptions) {
        if (!e.namesAFile())
            continue;
        // The set holds positions in the file list, so differing names that resolve to one file
        // count once. Names that resolve to none can't be compared that way and each line counts.
        if (const auto file = names.find(e.a))
            files.insert(*file);
        else
            ++others;
    }
    // `total` and the exceptions are separate tallies, so the result is held at zero.
    return std::max<qint64>(0, happened.total - qint64(files.size()) - others);
}

qint64 ReportDocument::itemCount() const
{
    qint64 n = 0;
    for (const ReportFolder& f : folders)
        n += qint64(f.items.size());
    return n;
}

std::vector<ReportItem> ReportDocument::allItems() const
{
    std::vector<ReportItem> out;
    for (const ReportFolder& f : folders)
        out.insert(out.end(), f.items.begin(), f.items.end());
    return out;
}

// Each folder's heading row comes just before its items. Items in a folder with an empty path get
// no heading, and a named folder without items still gets one.
std::vector<ReportRow> ReportDocument::rows() const
{
    std::vector<ReportRow> out;
    for (const ReportFolder& f : folders) {
        if (!f.path.isEmpty())
            out.emplace_back(f);
        for (const ReportItem& item : f.items)
            out.emplace_back(item);
    }
    return out;
}

std::optional<DriveFacts> ReportDocument::firstFullDrive() const
{
    for (const DriveFacts& d : wentTo)
        if (d.isFull)
            return d;
    return std::nullopt;
}

// Files are taken from the items and the supporting files, then counted by role. A role in none of
// the groups is left out of the table, so a new one has to be added below.
std::vector<ReconciliationLine> ReportDocument::roleGroups() const
{
    std::vector<ReportFile> all;
    for (const ReportItem& item : allItems())
        all.insert(all.end(), item.files.begin(), item.files.end());
    all.insert(all.end(), supportingFiles.begin(), supportingFiles.end());
    const struct {
        const char* label;
        std::vector<FileRole> roles;
    } groups[] = {{"VIDEO", {FileRole::video}},
                  {"STILLS", {FileRole::image}},
                  {"AUDIO", {FileRole::audio}},
                  {"SUPPORTING", {FileRole::sidecar, FileRole::metadata, FileRole::other}}};
    std::vector<ReconciliationLine> out;
    for (const auto& g : groups) {
        ReconciliationLine line{QString::fromLatin1(g.label)};
        for (const ReportFile& f : all) {
            if (std::find(g.roles.begin(), g.roles.end(), f.role) == g.roles.end())
                continue;
            // Of five clips with one failed and one already on the drive, `shot` is 5, `copied` 3
            // and `verified` 4: a file already present counts as verified but not as copied.
            ++line.shot;
            line.copied += (f.ok && !f.alreadyPresent) ? 1 : 0;
            line.verified += f.ok ? 1 : 0;
        }
        // A group without files gets no line.
        if (line.shot > 0)
            out.push_back(line);
    }
    return out;
}

// Failed files come first, cut to their bare names, followed by what the card's census left out,
// which keeps its relative path.
std::vector<ReconciliationMiss> ReportDocument::problemLines() const
{
    std::vector<ReconciliationMiss> out;
    for (const ReportFile& f : flatFiles)
        if (!f.ok)
            out.push_back({lastComponent(f.original), f.cause.isEmpty() ? QStringLiteral("did not verify") : f.cause});
    if (sourceCensus)
        for (const auto& e : sourceCensus->reportableExclusions())
            out.push_back({e.rel, e.reason});
    return out;
}

// The letter keeps kinds apart, so a file that is both a duplicate and altered in name has two
// ids, "d:" and "n:" before the same name. Two exceptions of the same kind and name share one id,
// and the two kinds that carry counts have a fixed id.
QString ReportException::id() const
{
    switch (kind) {
    case Kind::didNotVerify: return QStringLiteral("v:") + a;
    case Kind::nameAltered: return QStringLiteral("n:") + a;
    case Kind::duplicate: return QStringLiteral("d:") + a;
    case Kind::pathAltered: return QStringLiteral("p:") + a;
    case Kind::unexpectedFile: return QStringLiteral("x:") + a;
    case Kind::emptyFolders: return QStringLiteral("e:folders");
    case Kind::censusMismatch: return QStringLiteral("c:mismatch");
    case Kind::familySplit: return QStringLiteral("f:") + a;
    case Kind::sidecarMismatch: return QStringLiteral("s:") + a;
    case Kind::notRead: return QStringLiteral("r:") + a;
    case Kind::notRewrapped: return QStringLiteral("w:") + a;
    case Kind::wontPlay: return QStringLiteral("y:") + a;
    }
    return {};
}

// Most kinds are titled by the name itself. The count kinds use the numbers, as in "3 empty
// folders on the card", and an unread entry gets a slash to show it as a folder.
QString ReportException::title() const
{
    switch (kind) {
    case Kind::emptyFolders:
        return QStringLiteral("%1 empty folder%2 on the card").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
    case Kind::censusMismatch: return QStringLiteral("census mismatch — card held %1, %2 accounted for").arg(n).arg(m);
    case Kind::notRead: return a + QStringLiteral("/");
    default: return a;
    }
}

// What `b` holds depends on the kind: a cause, the stored name, the landing place, or the file
// missing or referred to. It may be empty for an unverified file or an altered path, which then
// get wording of their own.
QString ReportException::detail() const
{
    switch (kind) {
    case Kind::didNotVerify: return b.isEmpty() ? QStringLiteral("did not verify") : b;
    case Kind::nameAltered: return QStringLiteral("the drive stored it as ") + b;
    case Kind::duplicate: return QStringLiteral("exact duplicate — same bytes as another file");
    case Kind::pathAltered: return b.isEmpty() ? QStringLiteral("missing from the delivered tree") : QStringLiteral("landed at ") + b;
    case Kind::unexpectedFile: return QStringLiteral("in the delivered folder, not written by this run");
    case Kind::emptyFolders: return QStringLiteral("nothing to copy — not recreated");
    case Kind::censusMismatch: return QStringLiteral("files unaccounted for — report this");
    case Kind::familySplit: return QStringLiteral("delivered without ") + b + QStringLiteral(" (excluded by a setting)");
    case Kind::sidecarMismatch: return QStringLiteral("its metadata references ") + b + QStringLiteral(" — not the clip beside it");
    case Kind::notRead: return QStringLiteral("couldn't be read — NOT copied, NOT verified");
    case Kind::notRewrapped: return QStringLiteral("couldn't be rewrapped — the ORIGINAL was delivered instead");
    case Kind::wontPlay: return b;
    }
    return {};
}

// The kinds not listed are notices. A new kind counts as a notice until it is added here.
bool ReportException::isProblem() const
{
    switch (kind) {
    case Kind::didNotVerify:
    case Kind::pathAltered:
    case Kind::censusMismatch:
    case Kind::notRead:
    case Kind::notRewrapped:
    case Kind::wontPlay: return true;
    default: return false;
    }
}

// Decides what `cleanItemCount` takes off the total. Here the default is the other way round: a
// new kind is taken to name a file unless it is listed.
bool ReportException::namesAFile() const
{
    switch (kind) {
    case Kind::unexpectedFile:
    case Kind::emptyFolders:
    case Kind::censusMismatch:
    case Kind::notRead: return false;
    default: return true;
    }
}

} // namespace tolvane
