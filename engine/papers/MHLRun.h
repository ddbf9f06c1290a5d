#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

// How the finish of a run turns its results into hash lists.
namespace tolvane::MHLWriter {

// The verified files of one destination, relative to folder, in job order.
// A copy that does not lie inside folder is left out: its entry would name a
// file that is not there.
std::vector<Entry> runEntries(const CopyJob& job, const JobResult& result, const EngineDestination& destination,
                              const QString& folder);

// The folder of a destination's hash list: its live-manifest plan's root, or
// the destination's volume when the run had no plan for it.
std::optional<QString> runFolder(const std::vector<ManifestWriter::Plan>& plans, const EngineDestination& destination);

// Writes the hash lists the job asks for on every destination with a
// volume: the v1.1 list (mhlManifest) and the next ASC MHL generation named
// after the folder (ascManifest), each on its own. The lists written.
QStringList writeForRun(const CopyJob& job, const JobResult& result, const std::vector<ManifestWriter::Plan>& plans,
                        const QString& reportName, const QDateTime& started);

} // namespace tolvane::MHLWriter
