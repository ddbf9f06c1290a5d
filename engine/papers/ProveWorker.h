#pragma once

#include "papers/PatrolWorker.h"

#include <optional>

namespace tolvane {

// One paper worth proving: the files it names, keyed by path below the base.
struct ProveJob {
    QString manifest; // the paper: "TP-… Receipt.txt" or "TP-….mhl"
    QString serial;   // its stem, normally the report number
    KnownTable files;
    QString folderRel; // the paper's delivery folder below the base; empty for the base itself

    bool operator==(const ProveJob&) const = default;

    qint64 totalBytes() const;
};

// Re-reads a delivered folder completely against its own papers. Only reads.
namespace ProveWorker {

// One job per kept paper under root, sorted by paper path; paths relative to
// base (root when none).
std::vector<ProveJob> jobs(const QString& root, const std::optional<QString>& base, int maxDepth, int maxDeliveries);

// All jobs' files in one table; for a file several papers name, the paper
// whose name (then whole path) sorts last wins, so an MHL file beats the
// receipt of the same stem.
KnownTable mergedFiles(const std::vector<ProveJob>& jobs);

// Every file of the table below root, in path order, with no time or byte
// limit; ends early only when keepGoing says so or the drive goes away.
PatrolOutcome prove(const QString& root, const QString& volumeUUID, const KnownTable& table,
                    const PatrolWorker::KeepGoing& keepGoing, const PatrolWorker::Progress& progress);

} // namespace ProveWorker

} // namespace tolvane
