#pragma once
#include "app/base/Ports.h"
#include "app/base/RunPorts.h"
#include "proofs/ProofSheet.h"
#include "recognition/MediaProbe.h"

#include <QDateTime>

#include <functional>
#include <map>

// The papers a finished run leaves on its drives, and the Session Report of
// an AUTO chain, through the printed-papers writers.
namespace tolvane::app {

// The Verification Report of one run on every drive folder it names: the
// PDF, the HTML page and the plain-text record as the report mode asks
// (PDF for "pdf", HTML page and text record for "html", all three for
// "both"), each under the run's report number in the drive's "Reports"
// folder. Every paper written or failed leaves a journal line naming it.
//
// Before anything is written the papers' facts are completed on a working
// copy: thumbnails of the media files (at most 500, unless they are off or
// only the Clip Report is filed), the media files' technical facts (at most
// 2000, kept when the data already carry them) and the check of the camera
// XML sidecars. Each drive may also get a Digital Proof Sheet, and a drive
// without a PDF carrying the clip check's pages gets the Clip Report alone.
class RunPapers final : public PrintedReport {
public:
    // Measures the media files; by default ffprobe and the stills reader.
    using Probe = std::function<std::map<QUuid, MediaInfo>(const std::vector<MediaProbe::FileLine>& lines)>;
    // JPEG thumbnails of the first `limit` files, by file id; by default
    // the media pictures of the copies.
    using Thumbnails = std::function<std::map<QUuid, QByteArray>(const std::vector<ReportFile>& files, qint64 limit,
                                                                 int size)>;
    // The pictures of a proof sheet; none makes them from the copies.
    using SheetPictures = std::function<std::optional<ProofSheet::Pictures>(const ReportData& data, int size)>;
    explicit RunPapers(Journal& journal, Probe probe = {}, Thumbnails thumbnails = {},
                       SheetPictures sheetPictures = {});
    void completeFacts(ReportData& data) override;
    PapersWritten write(const ReportData& data, const AfterRunFacts& facts) override;

private:
    Journal& journal_;
    Probe probe_;
    Thumbnails thumbnails_;
    SheetPictures sheetPictures_;
};

// One Session Report in every folder holding a paper of the chain's cards.
class PrintedSessionReport final : public SessionReportWriter {
public:
    explicit PrintedSessionReport(std::function<QDateTime()> now);
    std::optional<QString> file(const std::vector<SessionRun>& runs) override;

private:
    std::function<QDateTime()> now_;
};

} // namespace tolvane::app
