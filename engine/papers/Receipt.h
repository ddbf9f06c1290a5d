#pragma once

#include "copy/CopyJob.h"
#include "copy/JobResult.h"
#include "copy/RunVerdict.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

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

// The receipt text of one destination (root: its papers root). Its notes on
// top folders that took new names come from the job's own renames, so the
// receipt never leaves one out.
QString composeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts,
                       const EngineDestination& destination, const QString& root);

// Writes every destination's receipt under a free name and then removes its
// live manifest. The receipts written, in destination order.
QStringList writeReceipt(const CopyJob& job, const JobResult& result, const ReceiptFacts& facts);

// Rewrites the "Verdict" line of receipts already written; copies is the
// run's number of drives, so a one-copy receipt never reads "SAFE TO FORMAT".
// A receipt is rewritten only on the job's drive that holds it, as seated.
QStringList restampVerdict(const CopyJob& job, const QStringList& receipts, RunVerdict verdict, qint64 copies);

} // namespace tolvane::ManifestWriter
