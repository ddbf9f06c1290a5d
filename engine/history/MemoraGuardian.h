#pragma once

#include "history/FileLedger.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

// Guards the card-history file once per launch: a damaged file is set aside
// (with SQLite's two companion files) and the newest good snapshot restored
// in its place; a healthy one gets a snapshot at most once a day, and the
// newest seven are kept.
namespace tolvane::MemoraGuardian {

struct Outcome {
    std::optional<QDateTime> restoredFromBackup;
    bool damagedButNoBackup = false;
    bool couldNotSetAside = false;
    std::optional<QDateTime> restoreFailed;
    bool snapshotted = false;

    bool operator==(const Outcome&) const = default;
};

struct Snapshot {
    QString folder;
    QDateTime date;
    bool operator==(const Snapshot&) const = default;
};

// The deck's banner for an outcome; none when there is nothing to say (a new
// snapshot alone says nothing).
std::optional<QString> banner(const Outcome& outcome);

// Every sub-folder of backups with its date, in listing order. The date is
// the stamp of the folder's name when it reads as one, else the folder's
// creation time where the file system keeps it, else its modification time.
std::vector<Snapshot> snapshots(const QString& backupsFolder);
// The latest date; on a tie the first in listing order.
std::optional<Snapshot> newestSnapshot(const QString& backupsFolder);

// "yyMMdd-HHmmss" in the system's time zone.
QString stamp(const QDateTime& moment);

// The launch check. Never fails: every failure ends in the outcome or in a
// journal line.
Outcome checkAtLaunch(FileLedger& store, const QString& supportFolder, const QDateTime& now);

// With the store closed: sets the damaged file aside and puts the newest
// snapshot that passes its own integrity test in its place.
void restoreNewestBackup(const QDateTime& now, const QString& supportFolder, const QString& backupsFolder,
                         Outcome& outcome);

} // namespace tolvane::MemoraGuardian
