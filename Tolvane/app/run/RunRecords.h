#pragma once
#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "devices/DriveCheck.h"
#include "history/FileLedger.h"
#include "history/MemoraRegister.h"
#include "recognition/CaptureStamp.h"
#include "report/ReportData.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tolvane::app {
class VolumeFacts;
}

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

// The destinations whose folder no longer lies on the volume the run
// launched on (the drive pulled, another mounted at its place), or no
// longer on the drive that was seated for it. A destination whose launch
// volume was never read, and whose seated drive is not known, counts as
// there.
std::set<QUuid> drivesAway(const CopyJob& job, const std::map<QUuid, DriveCheck::SeatedVolume>& atLaunch,
                           const VolumeFacts& volumes);

// The card history's media rows of a finished run: one per verified media
// file of the report whose card path the job planned (the first planned
// file of a path gives its size), with the facts its probe found.
std::vector<FileLedger::MediaRow> mediaRows(const ReportData& report, const CopyJob& job);

// The settings a run was made with, as its Memora register keeps them.
struct RunSettings {
    bool rename = false;
    QString naming;       // the readable naming pattern; empty with renaming off
    bool clone = false;   // job names were off
    bool scanwise = false;
    bool reports = true;
    QString reportMode = QStringLiteral("pdf");
    QString imageHandling;
    bool safeCopy = false;
};

// The settings text: one compact JSON object of ten keys in sorted order,
// "/" written as "\/" like the register's other writers.
QString settingsJSON(const RunSettings& settings, const CopyJob& job);

// The run's Memora register without its job id and devices: one delivery
// per planned file and destination with a result and an output there (every
// status, in the job's order, destination by destination), one capture time
// per file whose stamp is remembered, and the settings text. volumeRoots
// gives each destination's mount point by id ("" unknown: paths stay whole);
// volumeUUIDs the deck's drives' volume UUIDs by drive id.
MemoraRegister memoraRecord(const CopyJob& job, const std::vector<EngineFileResult>& results,
                            const QString& cardFolder, const std::map<QUuid, QString>& volumeUUIDs,
                            const std::map<QUuid, QString>& volumeRoots, const RunSettings& settings,
                            const std::function<std::optional<CaptureStamp>(const QString& path)>& stampOf);

// The devices of a run as the register lists them: the source first (when
// the card has a root), then each destination on a volume, in the job's
// order, each with the volume UUID and file system read now. A destination
// whose mount is no longer the one it was on at launch (atLaunch, by
// destination id) is listed with its launch UUID alone. probe, when given,
// adds each device's hardware facts (model, vendor, bus, serial, capacity).
// Reads the mount table: away from the deck's thread.
std::vector<MemoraDevice> runDevices(const VolumeFacts& volumes, const std::optional<QString>& sourceRoot,
                                     const QString& sourceLabel, const CopyJob& job,
                                     const std::map<QUuid, DriveCheck::SeatedVolume>& atLaunch = {},
                                     const std::function<MemoraDevice(const QString& path, const QString& role)>& probe = {});

} // namespace tolvane::app::RunRecords
