#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"
#include "foundation/SeatedDrive.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QSet>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The receipt each destination keeps in its "Reports" folder at the end of a
// run: the verdict, what was checked and one line per file with its outcome
// and fingerprints. Once it is on the drive the live manifest goes.
namespace tolvane::ManifestWriter {

struct ReceiptFacts {
    RunVerdict verdict = RunVerdict::didNotVerify;
    qint64 copies = 0;
    QString sourceName;
    QString cardKind;
    QString client;
    QString project;
    QString reportName;
    QString seal;
    bool fromCard = true;
    std::map<QUuid, QString> manifestNames;      // destination id -> live manifest file name
    QHash<QString, QDateTime> verificationTimes; // FILE|DEST key -> when verified
    // The moment the receipt states as "Finished"; now when invalid.
    QDateTime finishedAt;

    bool operator==(const ReceiptFacts&) const = default;
};

// The receipt's name for n = 1, 2, …: "<report> Receipt.txt", "<report> n
// Receipt.txt"; without a report number "Tolvane Receipt.txt", "Tolvane
// Receipt n.txt".
QString receiptName(const QString& reportName, int n);

// " · REWRAPPED · CHECKED (<check>) from <parts>"
QString rewrapNote(const RewrapLineage& lineage);
QStringList originalParts(const RewrapLineage& lineage);

// One drive's receipt as its run leaves it, every word it says held as
// plain facts. Made at the finish and written at once on a drive that is
// there; kept with the owed papers of a drive that is not, so that the
// receipt it gets when it is back is the one it would have had: its own
// lines, the run's words, seal and report number, its verification times.
struct DriveReceipt {
    struct Line {
        QString original;
        QString delivered; // below the papers root
        qint64 sizeBytes = 0;
        QString outcome;   // "✓ verified · …", "⚠ flagged — …", …
        QString note;      // the rewrap note, or empty
        bool verified = false;
        bool alreadyPresent = false; // verified as an earlier run left it (CopyOrigin)
        // Found changed on the drive since the run verified it: the outcome
        // says how, and the line no longer counts as verified.
        bool changed = false;
        // What the copy is held to later, when it could be read: the
        // modification time the run gave it (its card file's), or for a copy
        // proven in place the time it had when the run read it.
        std::optional<QDateTime> modified;

        bool operator==(const Line&) const = default;
    };

    QUuid destination;
    QString root; // the papers root: the receipt goes into its "Reports"
    QString reportName;
    // This drive's live manifest, removed once the receipt is there; empty:
    // "Tolvane Manifest.txt" when it is this run's.
    QString manifestName;
    QString sourceName;
    QString cardKind;
    QString client;
    QString project;
    bool fromCard = true;
    RunVerdict verdict = RunVerdict::didNotVerify;
    qint64 copies = 0;
    bool checkedThroughDriver = false; // some copy of the run was read back through a driver program
    qint64 refusedTakes = 0;           // JobResult::refusedTakesHolding
    bool sourceUnstable = false;
    QString seal;
    QStringList reading; // how the source was read and rewrapped, one line each
    QDateTime finishedAt;
    QString driveName;
    qint64 verified = 0;
    qint64 total = 0;
    bool throughDriver = false; // this drive's copies were read back through its driver program
    QStringList notes;          // the "Note" lines' words
    std::vector<Line> lines;
    // On its drive already (filed at the finish, or by an earlier filing).
    bool filed = false;

    bool operator==(const DriveReceipt&) const = default;

    // The copy of a line found changed since the run verified it: the line
    // says how, and the drive's tally no longer counts it.
    void markChanged(size_t line, const QString& how);
    // "<original> → <delivered>" of every line: what ties a live manifest
    // to this run.
    QSet<QString> pairs() const;
};

// The receipt of one destination (root: its papers root). Its notes on top
// folders that took new names come from the job's own renames, so the
// receipt never leaves one out.
DriveReceipt driveReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                          const EngineDestination& destination, const QString& root);

// The receipt's text.
QString composeReceipt(const DriveReceipt& receipt);
QString composeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                       const EngineDestination& destination, const QString& root);

// Files the receipt in its drive's "Reports" folder under a free name, then
// removes the drive's live manifest of the same run through the drive. The
// path filed; none when it could not be (the manifest then stays).
std::optional<QString> fileReceipt(const SeatedDrive& drive, const DriveReceipt& receipt);
// Removes the drive's live manifest of the run the receipt tells of, through
// the drive: a manifest of another run, or one the drive no longer holds
// (pulled, another in its place), is left alone.
void removeManifest(const SeatedDrive& drive, const DriveReceipt& receipt);

// Every destination's receipt, filed under a free name on each drive that
// `there` lets through (every drive when none) and its live manifest then
// removed. A drive left out, or one that refused its receipt, has it unfiled.
struct RunReceipts {
    std::vector<DriveReceipt> receipts; // in destination order, filed or not
    QStringList written;                // the receipts filed, in destination order
};
RunReceipts fileRunReceipts(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                            const std::function<bool(const EngineDestination&)>& there = {});
// The same on every drive: the receipts written.
QStringList writeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts);

// A verified copy of a receipt's drive that no longer stands as the run
// verified it, read from the drive itself by its size and modification
// time: gone, another size, or modified since. A drive keeps coarser times
// than a card (FAT's two seconds), so only a move beyond that counts.
struct CopyChange {
    enum class Kind { missing, resized, modified };
    size_t line = 0; // the receipt's line of the copy
    Kind kind = Kind::missing;
    qint64 sizeNow = 0;
    QDateTime modifiedNow;

    bool operator==(const CopyChange&) const = default;

    // The drive's own receipt: "changed since it was verified — …".
    QString words(const DriveReceipt& receipt) const;
    // A paper of the whole run: "changed on <drive> since it was verified — …".
    QString wordsOn(const DriveReceipt& receipt) const;
};
std::vector<CopyChange> changedCopies(const SeatedDrive& drive, const DriveReceipt& receipt);

// Rewrites the "Verdict" line of receipts already written; copies is the
// run's number of drives, so a one-copy receipt never reads "SAFE TO FORMAT".
// A receipt is rewritten only on the job's drive that holds it, as seated.
QStringList restampVerdict(const CopyJob& job, const QStringList& receipts, RunVerdict verdict, qint64 copies);

} // namespace tolvane::ManifestWriter
