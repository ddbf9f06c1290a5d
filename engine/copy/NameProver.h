#pragma once

#include "copy/FileSystem.h"
#include "copy/JobResult.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane {

// Learns the name a file system actually stored for a file, to prove that a
// published copy carries the planned name. Linux has no call that answers
// this, so the answer comes from the folder's own listing, cached per folder
// for the run. On file systems that store names exactly as given, the name
// that lstat finds is the stored name. Thread-safe.
//
// A listing is only ever trusted for names that were on the drive when it
// was made, so a name published after the last listing needs a new one.
// Names published one after another are therefore proven together
// (proveNames), one listing per folder for the lot, not one per name.
class NameProver {
public:
    using Proof = std::pair<NameProof, QString>;

    explicit NameProver(FileSystem& fs) : fs_(fs) {}

    std::optional<QString> storedName(const QString& path);
    // (verified | altered, stored name) or (unchecked, "") when the stored
    // name cannot be read. Names compare in canonical composition (NFC).
    Proof proveName(const QString& finalPath);
    // The proofs of many names, in the order given: each folder is listed at
    // most once for the whole call, and only when one of its names is missing
    // from the listing already held.
    std::vector<Proof> proveNames(const std::vector<QString>& finalPaths);

    // Whether the folder's names can be proven without a listing.
    bool keepsNames(const QString& folder);
    // How many entries the folder's last listing held; 0 before the first.
    size_t listedEntries(const QString& folder);

private:
    struct Folder {
        std::optional<bool> keepsNames;
        std::optional<std::map<quint64, QString>> byInode;
        std::multimap<QString, QString> byKey; // NFC lower-case name -> name
        size_t entries = 0;
    };
    Folder& folderLocked(const QString& folder);
    bool relist(const QString& folder, Folder& f);
    // The stored name from the listing held, or none when it is not there.
    static std::optional<QString> lookup(const Folder& f, const QString& asked, quint64 inode);
    static Proof proofOf(const std::optional<QString>& stored, const QString& finalPath);

    FileSystem& fs_;
    std::mutex lock_;
    std::map<QString, Folder> folders_;
};

} // namespace tolvane
