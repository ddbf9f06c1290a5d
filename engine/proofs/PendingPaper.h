#pragma once

#include "devices/DriveCheck.h"
#include "foundation/Error.h"
#include "foundation/KeptFile.h"
#include "papers/MHLRun.h"
#include "papers/Receipt.h"
#include "report/ReportData.h"
#include "report/ReportPaper.h"
#include "report/ReportSeal.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace tolvane {

// A drive an owed paper goes to, and how to know it again: the volume's
// mount point, its device and the file system's UUID when it was seated. A
// folder left behind at the old path is not the drive.
struct OwedVolume {
    QString path;          // the destination root the papers' "Reports" folder goes into
    DriveCheck::SeatedVolume identity; // the volume that held it when the run finished
    std::optional<QUuid> destination;  // the run's destination it was
    // Hash lists the drive did not get when the run finished (it was away):
    // written with its papers when it is back.
    std::optional<MHLWriter::FolderLists> lists;
    // The drive was away when its run's papers and clip check were made:
    // nothing read then came from it, so its papers read it when it is back.
    bool away = false;
    // The drive's receipt as its run made it: filed when the drive is back
    // unless it is there already, its live manifest removed then as on a
    // drive that stayed, and its lines what the drive's copies are held to
    // (a copy changed since is named on every paper filed for the drive).
    // None in records of earlier versions.
    std::optional<ManifestWriter::DriveReceipt> receipt;
    // The report's papers the drive has not got yet, once a filing has
    // said what landed there; none (a drive away, records of earlier
    // versions): every paper the record's settings ask for.
    std::optional<ReportPapers> reportsOwed;

    bool operator==(const OwedVolume&) const = default;

    // Something its run asked of the drive is not on it yet: its receipt,
    // a hash list, or (when the record still owes the report's papers) one
    // of those. reportsAsked: the record asks for the report's papers.
    bool lacksPapers(bool reportsAsked) const
    {
        return (receipt && !receipt->filed) || lists
               || (reportsAsked && (!reportsOwed || !reportsOwed->empty()));
    }
};

// The durable record of a finished run whose papers or clip check are still
// owed: one JSON file in <support folder>/Pending, named by its id. Filed
// when its drives are mounted again.
struct PendingPaper {
    QUuid id = QUuid::createUuid();
    QDateTime created = QDateTime::currentDateTimeUtc();
    ReportData data;
    std::vector<OwedVolume> vols; // the drives that have not received their papers yet
    bool enabled = true;          // reports were on for the run
    bool safeCopy = false;
    bool decode = false;          // the owed check was a Scanwise (every frame) read
    std::map<QString, std::vector<ScreeningFinding>> done; // findings of the clips already decoded, by clip key
    std::optional<QString> jobID;
    std::optional<bool> papersOwed;
    std::optional<bool> qcOwed;
    // The clip check already ran for this record and its result is the
    // report facts' screening: a later attempt files the papers that are
    // still owed with it and never runs the check again.
    bool checkKept = false;
    // Each copy of the run as the tree check knows it: the papers filed for
    // a drive that is back look at that drive again, as it is then.
    std::vector<CopyTree> trees;
    // What the run's seal was made of: a paper filed for a drive whose
    // copies changed since says other counts and verdict, and carries the
    // seal of what it says. None in records of earlier versions, whose
    // papers keep the run's seal.
    std::optional<ReportSeal::Facts> sealFacts;

    // The record's file name: the id in upper case, then ".json".
    QString fileName() const;

    // Compact JSON; fails only when the report facts cannot be written.
    Result<QByteArray> toJson() const;
    // Every required member present with its type, dates whole seconds in
    // UTC ("…Z"), a report number of this system's own form; anything else
    // refuses the whole record.
    static Result<PendingPaper> fromJson(const QByteArray& json);

    // A report number this system makes: "TP-", six digits of date, "-",
    // then the card text (never a path separator, a colon or a control
    // character, never "." or ".."). Only such a number may name a file.
    static bool isReportNumber(const QString& text);
};

// Where owed papers are kept, and their save, delete and load.
class PendingStore {
public:
    // <support folder>/Pending by default.
    explicit PendingStore(QString folder = {});

    const QString& folder() const { return folder_; }
    QString fileURL(const PendingPaper& paper) const;

    // Writes the record atomically; a failure leaves the old file and is
    // journalled ("PENDING save FAILED · …"). False on failure.
    bool save(const PendingPaper& paper) const;
    // Removes the record's file; a missing file is no error.
    void remove(const PendingPaper& paper) const;
    // Every readable record, oldest first (equal times keep the folder's
    // name order). A record that cannot be read (damaged, nested deeper or
    // larger than any record) is journalled and set aside in the folder as
    // "<name>.damaged", which no load reads; nothing is deleted.
    std::vector<PendingPaper> loadAll() const;

    // No record of a run comes near this size.
    static constexpr qint64 largestRecord = KeptFile::largestFile;

private:
    QString folder_;
};

} // namespace tolvane
