#pragma once
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "history/FileLedger.h"
#include "report/ReportData.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// The run's rows in the card history and the plan checks the launch makes.
namespace tolvane::app::RunRecords {

// One row per planned file, in the job's order: "verified" when every result
// verified, "didntFit" when one did not fit, "skipped" when all were skipped,
// else "flagged" (a file without results too).
std::vector<FileLedger::FileRow> ledgerFileRows(const CopyJob& job, const std::vector<EngineFileResult>& results,
                                                const QString& cardFolder, const QString& allDestinationNames,
                                                const std::map<QUuid, QString>& quickPrints = {});

// The quick print of each planned file's first verified copy that can be
// read, by planned-file id; rewrapped outputs have none. Reads the drives.
std::map<QUuid, QString> quickPrintsByFile(const CopyJob& job, const std::vector<EngineFileResult>& results);

// The card's root folder below its volume's root, with a trailing "/";
// "" when it is the volume root itself or cannot be told.
QString cardFolderWithinVolume(const std::optional<QString>& rootURL);

// A planned output that does not lie under its destination's own folder once
// both are normalised ("." and ".." resolved, doubled separators dropped).
struct StrayOutput {
    QString destination; // the destination's name
    QString output;      // the planned path as the plan gave it
};
// The first such output, in the job's order; none when every output is inside.
std::optional<StrayOutput> strayOutput(const CopyJob& job);

// The card history's media rows of a finished run: one per verified media
// file of the report whose card path the job planned (the first planned
// file of a path gives its size), with the facts its probe found.
std::vector<FileLedger::MediaRow> mediaRows(const ReportData& report, const CopyJob& job);

} // namespace tolvane::app::RunRecords
