#pragma once
#include "app/Ports.h"
#include "app/run/RunPorts.h"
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
class RunPapers final : public PrintedReport {
public:
    // Measures the media files; by default ffprobe and the stills reader.
    using Probe = std::function<std::map<QUuid, MediaInfo>(const std::vector<MediaProbe::FileLine>& lines)>;
    explicit RunPapers(Journal& journal, Probe probe = {});
    void completeFacts(ReportData& data) override;
    PapersWritten write(const ReportData& data, const AfterRunFacts& facts) override;

private:
    Journal& journal_;
    Probe probe_;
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
