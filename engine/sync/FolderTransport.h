#pragma once

#include "sync/SyncTransport.h"

#include <QString>

#include <mutex>
#include <set>

namespace tolvane {

// Records in a folder the crew keeps in step between machines with the tool
// it already uses (Syncthing, Nextcloud, a network share):
//
//   <folder>/Memora/zone.json                       the zone's identity, made once
//   <folder>/Memora/key.json                        the crew key's fingerprint, made once
//   <folder>/Memora/<install ID>/log.jsonl          one line per saved record, appended
//   <folder>/Memora/<install ID>/records/<name>.rec one file per record
//
// Each install writes only under its own install ID, and every file it makes
// is created exclusively and appears whole, so two machines never write the
// same file and a sync tool never has a conflict to resolve. The others'
// folders are only read, through their logs. Below the chosen folder nothing
// is ever reached through a link: every folder and file is opened inside the
// one opened before it and refused when it is a link, so a link planted in
// the folder can neither lead reads out of it nor writes.
class FolderTransport final : public SyncTransport {
public:
    // installID must be a safe folder name (letters and digits).
    FolderTransport(QString folder, QString installID);

    std::expected<QString, SyncError> identity() override;
    std::expected<void, SyncError> ensureZone() override;
    std::expected<std::vector<SyncSaveResult>, SyncError> save(const std::vector<SyncRecord>& records) override;
    std::expected<SyncChanges, SyncError> fetchChanges(const QByteArray& token) override;
    std::expected<std::vector<std::optional<SyncRecord>>, SyncError> fetch(const std::vector<QString>& names) override;
    std::expected<std::optional<QString>, SyncError> crewKeyID() override;
    std::expected<QString, SyncError> claimCrewKey(const QString& keyID) override;

    // A record file is never larger than this (a capped body, sealed and
    // written as base 64, with its few fields); a larger one is not read.
    static constexpr qint64 largestRecordFile = 2 * 1024 * 1024;
    // At most this much of one install's log is read per fetch.
    static constexpr qint64 logReadPerFetch = 4 * 1024 * 1024;
    // No line this transport writes is longer (its line feed aside): a longer
    // line is refused by its length before a byte of it is parsed, whether
    // its line feed has come or not, and a longer run of bytes without one is
    // no line being written but something to pass over.
    static constexpr qint64 longestLogLine = 4096;

    // A record name this transport will make a file of: a kind word, a point,
    // then letters, digits, "-" and "~" (at most 200 characters in all).
    static bool isRecordName(const QString& name);
    static bool isInstallFolderName(const QString& name);

    QString zoneFolder() const;

private:
    std::expected<void, SyncError> reachable() const;
    // The zone's folder, made when missing, for the caller to own.
    std::expected<int, SyncError> madeZone() const;
    bool logged(int installFolder, const QString& name);
    bool appendLog(int installFolder, const QString& name);

    QString folder_;
    QString installID_;
    std::mutex lock_; // the names this install's log holds
    std::optional<std::set<QString>> loggedNames_;
};

} // namespace tolvane
