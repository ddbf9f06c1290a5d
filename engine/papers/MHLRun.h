#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <vector>

// How the finish of a run turns its results into hash lists.
namespace tolvane::MHLWriter {

// The verified files of one destination, relative to folder, in job order.
// A copy that does not lie inside folder is left out: its entry would name a
// file that is not there. With verification times (by EngineFileResult::key),
// each entry carries its own as its hash date, and `finished` where none is
// known: a list written later than the run still dates each hash by the run.
std::vector<Entry> runEntries(const CopyJob& job, const JobResult& result, const EngineDestination& destination,
                              const QString& folder, const QHash<QString, QDateTime>& verifiedAt = {},
                              const QDateTime& finished = {});

// The folder of a destination's hash list: its live-manifest plan's root, or
// the destination's volume when the run had no plan for it.
std::optional<QString> runFolder(const std::vector<ManifestWriter::Plan>& plans, const EngineDestination& destination);

// Which hash lists a delivery folder gets. A v1.1 list (mhlManifest) always
// comes with the folder's next ASC MHL generation and its chain: tools of
// the trade verify a folder by its history, and the one MHL switch of the
// settings asks for both. The ASC history may be asked for alone
// (ascManifest).
struct ListsAsked {
    bool v11 = false;
    bool asc = false;

    bool any() const { return v11 || asc; }
    bool operator==(const ListsAsked&) const = default;
};
ListsAsked listsAsked(const CopyJob& job);

// The hash lists of one delivery folder: the files verified there and what
// is asked for. Kept with owed papers for a drive that left before the run
// could write them.
struct FolderLists {
    QString folder;
    std::vector<Entry> entries;
    ListsAsked asked;
    QDateTime started;

    bool operator==(const FolderLists&) const = default;
};

// A destination's lists; none when the job asks for none, the destination
// has no volume, or nothing was verified there. Hash dates as runEntries.
std::optional<FolderLists> folderLists(const CopyJob& job, const JobResult& result,
                                       const std::vector<ManifestWriter::Plan>& plans,
                                       const EngineDestination& destination, const QDateTime& started,
                                       const QHash<QString, QDateTime>& verifiedAt = {},
                                       const QDateTime& finished = {});

// Writes one folder's lists, the v1.1 list under the report's name and the
// ASC generation named after the folder. The paths written.
// Written only on drive, whose folder holds lists.folder.
QStringList writeLists(const SeatedDrive& drive, const FolderLists& lists, const QString& reportName,
                       const QDateTime& finished);

// Writes the hash lists the job asks for on every destination with a
// volume (writeLists of each, on the drive seated there). The lists written.
QStringList writeForRun(const CopyJob& job, const JobResult& result, const std::vector<ManifestWriter::Plan>& plans,
                        const QString& reportName, const QDateTime& started);

} // namespace tolvane::MHLWriter
