#pragma once

#include "copy/CopyJob.h"
#include "papers/PatrolWorker.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

// A card that returns to a drive already holding its delivery folder: decides
// item by item what the folder lacks, what it holds with the same bytes and
// what it holds with other bytes, and turns that into a copy job that only
// aims at places where nothing was. Reads the card and the drive; never
// writes, renames or removes anything.
//
// An item counts as already delivered only when its bytes say so: the card
// file's xxHash64 must equal the hash the drive's papers recorded for that
// path (when they record one) and the copy on the drive, read back from the
// drive now, must give the same hash. Equal size and date never make two
// takes the same: a camera with a reset clock writes different takes of one
// name, size and time.
namespace tolvane::CloseOut {

struct NewVersion {
    QString rel;      // the item's path on the card
    QString datedRel; // where its new version lands in the delivery folder

    bool operator==(const NewVersion&) const = default;
};

// A card item nothing is copied for on this drive, and why.
struct Refusal {
    QString rel;
    QString reason;

    bool operator==(const Refusal&) const = default;
};

// One drive's close-out; every list in ascending order of path.
struct Plan {
    std::vector<QString> missing;     // not in the folder: copied in
    std::vector<NewVersion> versions; // in the folder with other (or uncomparable) bytes: copied beside
    std::vector<QString> identical;   // in the folder with the same bytes, under its own or a dated name
    std::vector<QString> extras;      // in the folder, not on the card, not a dated version
    std::vector<QString> unresolved;  // other bytes, and all 9999 dated names taken by other content
    std::vector<Refusal> refused;     // a folder on the way leads out of the delivery folder: not copied here
    qint64 bytesToCopy = 0;           // missing and versions together
    // The card or the drive went away, or the caller stopped the plan: the
    // lists are unfinished and the plan must not be applied.
    bool stopped = false;

    bool operator==(const Plan&) const = default;
};

struct FileStamp {
    qint64 size = 0;
    QDateTime modified; // the distant past when none is known

    bool operator==(const FileStamp&) const = default;
};

struct Signature {
    qint64 size = 0;
    int count = 0;      // plain files
    QDateTime modified; // newest; the distant past when none is known

    bool operator==(const Signature&) const = default;
};

// Folder extensions that make one item of a whole folder.
const std::vector<QString>& bundleExtensions();

// Where each drive of the job holds this card's earlier delivery, found from
// that drive's papers the way a returning card's earlier delivery is found:
// the one reel folder of this label that every weighed paper line agrees on.
// A drive whose papers name no folder, several, or another reel's is left
// out, and so is a folder that is not a real folder inside the drive's root.
std::map<QUuid, QString> deliveryFolders(const CopyJob& job, const QString& label);

// The card against one delivery folder. The drive's papers are read from the
// folder, the folders below it, and the folder above it (two above when that
// one is "Camera Data"): wherever a receipt or an MHL file of the delivery
// can lie. `keepGoing` is asked before each block read; when it answers false
// the plan ends, marked stopped.
Plan plan(const QString& cardRoot, const QString& deliveryFolder, const PatrolWorker::KeepGoing& keepGoing = {},
          const QTimeZone& zone = QTimeZone::systemTimeZone());

// The close-out job: only the files the plans copy, aimed at the card's own
// path (or its dated name) inside each drive's delivery folder. A drive
// without a plan, or whose plan was stopped, is not in the job.
CopyJob apply(const std::map<QUuid, Plan>& plans, const std::map<QUuid, QString>& folders, const CopyJob& job,
              const QString& cardRoot);

// Size and modification time of every delivered plain file below folder
// (papers, hidden files and links left out), for a before/after comparison.
std::map<QString, FileStamp> stamps(const QString& folder);
// Paths of `before` that are gone, changed size or moved more than one second.
std::vector<QString> changedSince(const std::map<QString, FileStamp>& before, const QString& folder);

// Items below folder, relative path -> bundle flag. The drive side: hidden
// entries and the application's own papers left out.
std::map<QString, bool> inventory(const QString& folder);
// The card side: every file an offload could copy (hidden ones included),
// leaving out only what an operating system leaves on a volume and copies
// still being written. A card's own receipts and MHL files are its items.
std::map<QString, bool> cardInventory(const QString& cardRoot);

std::optional<Signature> signature(const QString& item, bool bundle);

// True only when both items hold the same bytes (for a bundle: the same files
// with the same bytes), read from both places now.
bool sameContent(const QString& first, const QString& second, bool bundle);

std::optional<QString> relativePath(const QString& item, const QString& base);
bool isOwnPaper(const QString& rel);

// "A001C003 (2026-06-12 14.07).MOV", n >= 2: "A001C003 (2026-06-12 14.07) 3.MOV".
QString datedName(const QString& rel, const QDateTime& date, int n,
                  const QTimeZone& zone = QTimeZone::systemTimeZone());
bool isDatedName(const QString& name);

} // namespace tolvane::CloseOut
