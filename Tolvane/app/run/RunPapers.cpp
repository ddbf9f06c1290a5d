#include "app/run/RunPapers.h"

#include "foundation/PathText.h"
#include "papers/PaperFile.h"
#include "printed/MediaPictures.h"
#include "proofs/ClipDocument.h"
#include "proofs/ClipReportPaper.h"
#include "proofs/SidecarCheck.h"
#include "printed/SessionReport.h"
#include "proofs/PendingPaper.h"
#include "printed/VerificationReportHtml.h"
#include "printed/VerificationReportPdf.h"
#include "report/ReportDocument.h"
#include "report/ReportLook.h"

#include <QFileInfo>

#include <algorithm>
#include <set>

namespace tolvane::app {

namespace {

QString driveName(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

RunPapers::RunPapers(Journal& journal, Probe probe, Thumbnails thumbnails, SheetPictures sheetPictures)
    : journal_(journal)
    , probe_(std::move(probe))
    , thumbnails_(std::move(thumbnails))
    , sheetPictures_(std::move(sheetPictures))
{
    if (!probe_) {
        probe_ = [](const std::vector<MediaProbe::FileLine>& lines) {
            return MediaProbe::probeFiles(lines, MediaProbe::callerLimit);
        };
    }
    if (!thumbnails_) {
        thumbnails_ = [](const std::vector<ReportFile>& files, qint64 limit, int size) {
            return MediaPictures::makeReportThumbnails(files, limit, size);
        };
    }
}

void RunPapers::completeFacts(ReportData& data)
{
    // Papers filed again later keep the facts measured the first time.
    if (data.mediaInfo.empty()) {
        std::vector<MediaProbe::FileLine> lines;
        for (const ReportFile& file : data.mediaFiles())
            lines.push_back({file.id, file.role, file.ok, file.sourceURL, file.landedURL});
        data.mediaInfo = probe_(lines);
    }
}

namespace {

// " · tree <word> · <n> paths", or nothing without a tree check.
QString treeTail(const std::optional<TreeVerifyReport>& tree)
{
    if (!tree)
        return {};
    const qint64 issues = qint64(tree->pathIssues.size() + tree->extras.size());
    const QString word = issues > 0            ? QStringLiteral("ISSUES %1").arg(issues)
                         : tree->extrasScanSkipped ? QStringLiteral("verified · stranger scan skipped")
                                                   : QStringLiteral("clean");
    return QStringLiteral(" · tree ") + word + QStringLiteral(" · %1 paths").arg(tree->pathsChecked);
}

constexpr qint64 thumbnailLimit = 500;

} // namespace

PapersWritten RunPapers::write(const ReportData& data, const AfterRunFacts& facts)
{
    PapersWritten out;
    if (!facts.reportingOn) {
        journal_.line(QStringLiteral("REPORT off — the receipt on each drive carries the evidence"));
        return out;
    }
    // The papers are drawn from a working copy completed here; the caller's
    // facts stay as they were.
    ReportData work = data;
    if (!facts.safeCopy && facts.thumbnailSize > 0)
        work.thumbs = thumbnails_(work.mediaFiles(), thumbnailLimit, facts.thumbnailSize);
    completeFacts(work);
    work.sidecarFindings = SidecarCheck::findMismatches(work.files);
    if (!work.sidecarFindings.empty())
        journal_.line(QStringLiteral("SIDECAR mismatch × %1 — on the paper").arg(work.sidecarFindings.size()));
    journal_.line(QStringLiteral("REPORT thumbs ready · %1 · probed %2").arg(work.thumbs.size()).arg(work.mediaInfo.size())
                  + treeTail(work.treeVerify));

    const bool pdf = facts.reportMode == ReportMode::pdf || facts.reportMode == ReportMode::both;
    const bool html = facts.reportMode == ReportMode::html || facts.reportMode == ReportMode::both;
    // One look and one document for every drive: the papers of one run read
    // the same on each of them.
    const ReportLook look = ReportLook::current();
    work.papersOwedTo = facts.owedTo;
    // Each drive's room as it is now, read from the drive itself.
    for (const SeatedDrive& seated : facts.vols)
        work.readRoomOn(seated);
    const ReportDocument doc = ReportDocument::build(work);
    const QByteArray record = doc.plainTextRecord().toUtf8();
    const QDateTime checkedOn = QDateTime::currentDateTimeUtc();
    // The clip check's pages go inside every PDF of this call; a drive
    // without such a PDF gets them as the Clip Report alone.
    std::optional<AppendedPages> clipPages;
    if (facts.screening) {
        const ClipDocument clipDoc =
            ClipReport::makeDocument(work, *facts.screening, facts.decodedEveryFrame, work.mediaInfo, checkedOn);
        clipPages = ClipReportPaper::clipCheckPages(clipDoc, look);
    }
    std::vector<SeatedDrive> clipAlone;
    // What each drive is still owed of what it was asked: a paper that
    // lands comes off, so a drive is never filed one twice.
    std::map<QString, ReportPapers> owed;
    // The report and the sheet's pictures read the same on every drive:
    // made for the first, written to the others.
    PrintedPaper::DrawnOnce reportDrawn;
    std::optional<std::optional<ProofSheet::Pictures>> sheetPictures;
    const bool sheet = facts.tearSheetSize > 0 && ProofSheet::hasSheet(doc);

    for (const SeatedDrive& seated : facts.vols) {
        const QString& drive = seated.root();
        const auto named = facts.owedOn.find(drive);
        const ReportPapers wanted = named == facts.owedOn.end() ? ReportPapers::all() : named->second;
        ReportPapers& stillOwed = owed[drive];
        bool pdfHere = false;
        const QString reports = PathText::appending(drive, QStringLiteral("Reports"));
        if (!facts.safeCopy && pdf && wanted.has(ReportPaper::pdf)) {
            // The writer reports a folder it could not make as a failed
            // paper; the folder is made only inside the drive's own folder,
            // and only while it is the drive seated there.
            (void)PaperFile::makeFolders(seated, reports);
            const auto written = writeVerificationReportPDF(
                seated, reportDrawn, work, PathText::appending(reports, work.reportNo + QStringLiteral(".pdf")), look, facts.signOff,
                clipPages);
            if (written) {
                pdfHere = true;
                out.pdfs.push_back(*written);
                if (!out.first)
                    out.first = *written;
                journal_.line(QStringLiteral("REPORT pdf written · ") + fileName(*written)
                              + (clipPages ? QStringLiteral(" · with the Clip Check") : QString()));
            } else {
                stillOwed.add(ReportPaper::pdf);
                journal_.line(QStringLiteral("REPORT pdf FAILED · ") + driveName(drive));
            }
        }
        if (clipPages && !pdfHere && wanted.has(ReportPaper::clipReport))
            clipAlone.push_back(seated);
        if (facts.safeCopy)
            continue;
        if (html && wanted.has(ReportPaper::html)) {
            const auto page = writeVerificationReportHTML(seated, work, look);
            if (page) {
                if (!out.first)
                    out.first = *page;
                journal_.line(QStringLiteral("REPORT html written · ") + fileName(*page));
            } else {
                stillOwed.add(ReportPaper::html);
                journal_.line(QStringLiteral("REPORT html FAILED · ") + driveName(drive));
            }
        }
        // The text record goes beside the page: the audit record a plain
        // editor or a grep can read.
        if (html && wanted.has(ReportPaper::text)) {
            // Only a report number of this system's own form names a file.
            std::optional<QString> text;
            if (PendingPaper::isReportNumber(work.reportNo)) {
                (void)PaperFile::makeFolders(seated, reports);
                if (const auto written = PaperFile::fileUnderFreeNameOf(
                        seated, PathText::appending(reports, work.reportNo + QStringLiteral(".txt")), record))
                    text = written->path;
            }
            if (text) {
                journal_.line(QStringLiteral("REPORT text written · ") + fileName(*text));
            } else {
                stillOwed.add(ReportPaper::text);
                journal_.line(QStringLiteral("REPORT text FAILED · ") + driveName(drive));
            }
        }
        // A run without a still, clip or take has no sheet to make.
        if (sheet && wanted.has(ReportPaper::proofSheet)) {
            (void)PaperFile::makeFolders(seated, reports);
            if (!sheetPictures)
                sheetPictures = sheetPictures_ ? sheetPictures_(work, facts.tearSheetSize) : std::nullopt;
            if (const auto written = ProofSheet::write(seated, work, reports, facts.tearSheetSize, *sheetPictures, look))
                journal_.line(QStringLiteral("TEAR SHEET written · ") + fileName(*written));
            else
                stillOwed.add(ReportPaper::proofSheet);
        }
    }

    if (facts.screening && !clipAlone.empty()) {
        const std::vector<QString> filed = ClipReportPaper::fileClipReport(
            work, *facts.screening, facts.decodedEveryFrame, clipAlone, checkedOn, look, work.mediaInfo);
        QStringList names;
        for (const SeatedDrive& seated : clipAlone) {
            const QString& drive = seated.root();
            const QString reports = PathText::appending(drive, QStringLiteral("Reports")) + u'/';
            const bool here = std::any_of(filed.begin(), filed.end(),
                                          [&](const QString& path) { return path.startsWith(reports); });
            if (here)
                names << driveName(drive);
            else
                owed[drive].add(ReportPaper::clipReport);
        }
        journal_.line(names.isEmpty() ? QStringLiteral("CLIP REPORT FAILED")
                                      : QStringLiteral("CLIP REPORT written alone (no PDF here) · ")
                                            + names.join(QStringLiteral(" · ")));
    }
    for (const SeatedDrive& seated : facts.vols) {
        if (owed[seated.root()].empty())
            out.filedOn.insert(seated.root());
    }
    out.stillOwed = std::move(owed);
    journal_.line(QStringLiteral("REPORT done"));
    return out;
}

PrintedSessionReport::PrintedSessionReport(std::function<QDateTime()> now) : now_(std::move(now)) {}

std::optional<QString> PrintedSessionReport::file(const std::vector<SessionRun>& runs)
{
    const std::vector<QString> written = writeSessionReport(runs, now_ ? now_() : QDateTime::currentDateTimeUtc());
    if (written.empty())
        return std::nullopt;
    return written.front();
}

} // namespace tolvane::app
