#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "papers/MHLWriter.h"
#include "papers/ManifestWriter.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <functional>
#include <map>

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

// What one write of a folder's lists left on its drive: the lists that
// landed, and those asked that did not (the drive left, is full, refused),
// which the drive is still owed. Each list kind lands whole or not at all.
struct ListsFiled {
    QStringList written;
    std::optional<FolderLists> owed; // none when every list asked landed

    bool operator==(const ListsFiled&) const = default;
};

// Writes one folder's lists, the v1.1 list under the report's name and the
// ASC generation named after the folder, only on drive, whose folder holds
// lists.folder. What did not land is owed.
ListsFiled writeLists(const SeatedDrive& drive, const FolderLists& lists, const QString& reportName,
                      const QDateTime& finished);

// A run's hash lists on its drives: every destination's lists, each hash
// dated when it was verified, written on the drives `there` lets through
// (every drive when none), and what each drive did not get, owed to it. The
// owed filing writes what is owed with writeLists, so both roads list the
// same entries with the same dates.
struct RunLists {
    QStringList written;
    std::map<QUuid, FolderLists> owed; // by destination id
};
RunLists fileRunLists(const CopyJob& job, const JobResult& result, const std::vector<ManifestWriter::Plan>& plans,
                      const QString& reportName, const QDateTime& started, const QHash<QString, QDateTime>& verifiedAt,
                      const QDateTime& finished, const std::function<bool(const EngineDestination&)>& there = {});

} // namespace tolvane::MHLWriter
