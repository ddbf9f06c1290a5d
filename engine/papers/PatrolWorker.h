#pragma once

#include "history/PatrolCheck.h"
#include "papers/MHLReader.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// A file a paper names but that is never read: its path leaves the folder, or
// it is not a plain file (a device, a pipe, a link). Each one is also in the
// checks as "unreadable".
struct PatrolRefusal {
    QString relPath;
    QString reason;

    bool operator==(const PatrolRefusal&) const = default;
};

// What one patrol or proof pass found.
struct PatrolOutcome {
    std::vector<PatrolCheck> checks; // in the order the files were taken
    int known = 0;                   // files the table held, reached or not
    qint64 bytesRead = 0;            // recorded sizes of the files hashed to the end
    bool stopped = false;            // ended before every file was taken
    bool sourceGone = false;         // ended because the drive root went away
    std::vector<PatrolRefusal> refused;

    bool operator==(const PatrolOutcome&) const = default;
};

// Delivered files keyed by their path below the walked root.
using KnownTable = std::map<QString, MHLLine>;

// Re-reads files earlier runs delivered and tells, file by file, whether each
// still has the size and xxHash64 its papers recorded. Only reads.
namespace PatrolWorker {

struct FoundPaper {
    QString path;
    QDateTime modified; // the distant past when it cannot be read

    bool operator==(const FoundPaper&) const = default;
};

// The papers under root in walk order: "TP-….mhl" anywhere, "TP-… Receipt.txt"
// only inside a folder named "Reports". Depth first, hidden entries and the
// systems' own folders skipped, links never followed, folders below level
// maxDepth descended, and no further folder listed once maxDeliveries
// deliveries are found.
std::vector<FoundPaper> walkPapers(const QString& root, int maxDepth, int maxDeliveries);

// folder below base: empty for base itself, the part after "base/", or the
// whole folder when it lies elsewhere.
QString relativeFolder(const QString& base, const QString& folder);

// Delivery folder, U+001F, stem: a receipt and the MHL file of one delivery
// share it.
QString paperKey(const QString& paperPath);

// Every file the kept papers under root name, keyed by path below root; where
// papers disagree, the most recently modified one wins.
KnownTable knownFiles(const QString& root, int maxDepth, int maxDeliveries);

// The known table of root from papers already found: papers at or below root,
// and papers of a folder above it for their rows that lie inside root (keyed
// below root). Papers that speak for a folder beside root are left out.
KnownTable knownFrom(const QString& root, std::vector<FoundPaper> papers);

// The paper at path as a found paper; none unless it is a plain file.
std::optional<FoundPaper> foundPaper(const QString& path);

// Oldest check first (no check counts as the distant past), then path order.
std::vector<QString> checkOrder(const KnownTable& table, const std::map<QString, QDateTime>& lastChecked);

using KeepGoing = std::function<bool()>;
using Progress = std::function<void(int checks, qint64 bytesRead)>;

// Re-hashes the table's files below root from the drive itself, within a time
// budget (seconds), a byte cap and the caller's keep-going test.
PatrolOutcome patrol(const QString& root, const QString& volumeUUID, const KnownTable& table,
                     const std::map<QString, QDateTime>& lastChecked, qint64 maxBytes, const KeepGoing& keepGoing,
                     double budget, const Progress& progress);

} // namespace PatrolWorker

} // namespace tolvane
