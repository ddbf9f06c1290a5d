#include "app/run/RunPapers.h"

#include "foundation/PathText.h"
#include "papers/PaperFile.h"
#include "printed/SessionReport.h"
#include "proofs/PendingPaper.h"
#include "printed/VerificationReportHtml.h"
#include "printed/VerificationReportPdf.h"
#include "report/ReportDocument.h"
#include "report/ReportLook.h"

#include <QFileInfo>

namespace tolvane::app {

namespace {

QString driveName(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

} // namespace

RunPapers::RunPapers(Journal& journal, Probe probe) : journal_(journal), probe_(std::move(probe))
{
    if (!probe_) {
        probe_ = [](const std::vector<MediaProbe::FileLine>& lines) {
            return MediaProbe::probeFiles(lines, MediaProbe::callerLimit);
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
    journal_.line(QStringLiteral("REPORT thumbs ready · %1 · probed %2").arg(data.thumbs.size()).arg(data.mediaInfo.size()));
}

PapersWritten RunPapers::write(const ReportData& data, const AfterRunFacts& facts)
{
    PapersWritten out;
    if (!facts.reportingOn) {
        journal_.line(QStringLiteral("REPORT off — the receipt on each drive carries the evidence"));
        return out;
    }
    const bool pdf = facts.reportMode == ReportMode::pdf || facts.reportMode == ReportMode::both;
    const bool html = facts.reportMode == ReportMode::html || facts.reportMode == ReportMode::both;
    // One look and one document for every drive: the papers of one run read
    // the same on each of them.
    const ReportLook look = ReportLook::current();
    const ReportDocument doc = ReportDocument::build(data);
    const QByteArray record = doc.plainTextRecord().toUtf8();

    for (const QString& drive : facts.vols) {
        bool whole = true;
        const QString reports = PathText::appending(drive, QStringLiteral("Reports"));
        if (pdf) {
            // The writer reports a folder it could not make as a failed
            // paper; the folder is made only inside the drive's own folder.
            (void)PaperFile::makeFolders(reports, drive);
            const auto written = writeVerificationReportPDF(
                data, PathText::appending(reports, data.reportNo + QStringLiteral(".pdf")), look, facts.signOff);
            if (written) {
                out.pdfs.push_back(*written);
                if (!out.first)
                    out.first = *written;
                journal_.line(QStringLiteral("REPORT pdf written · ") + fileName(*written));
            } else {
                whole = false;
                journal_.line(QStringLiteral("REPORT pdf FAILED · ") + driveName(drive));
            }
        }
        if (html) {
            const auto page = writeVerificationReportHTML(data, drive, look);
            if (page) {
                if (!out.first)
                    out.first = *page;
                journal_.line(QStringLiteral("REPORT html written · ") + fileName(*page));
            } else {
                whole = false;
                journal_.line(QStringLiteral("REPORT html FAILED · ") + driveName(drive));
            }
            // The text record goes beside the page: the audit record a
            // plain editor or a grep can read.
            // Only a report number of this system's own form names a file.
            std::optional<QString> text;
            if (PendingPaper::isReportNumber(data.reportNo)) {
                (void)PaperFile::makeFolders(reports, drive);
                if (const auto written = PaperFile::fileUnderFreeNameOf(
                        PathText::appending(reports, data.reportNo + QStringLiteral(".txt")), record))
                    text = written->path;
            }
            if (text) {
                journal_.line(QStringLiteral("REPORT text written · ") + fileName(*text));
            } else {
                whole = false;
                journal_.line(QStringLiteral("REPORT text FAILED · ") + driveName(drive));
            }
        }
        if (whole)
            out.filedOn.insert(drive);
    }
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
