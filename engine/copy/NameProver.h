#pragma once

#include "copy/FileSystem.h"
#include "copy/JobResult.h"

#include <QString>

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace tolvane {

// Learns the name a file system actually stored for a file, to prove that a
// published copy carries the planned name. Linux has no call that answers
// this, so the answer comes from the folder's own listing, cached per folder
// for the run (a folder of 20,000 stills is listed again only when a name is
// missing from the cached listing). On file systems that store names exactly
// as given, the name that lstat finds is the stored name. Thread-safe.
class NameProver {
public:
    explicit NameProver(FileSystem& fs) : fs_(fs) {}

    std::optional<QString> storedName(const QString& path);
    // (verified | altered, stored name) or (unchecked, "") when the stored
    // name cannot be read. Names compare in canonical composition (NFC).
    std::pair<NameProof, QString> proveName(const QString& finalPath);

private:
    struct Folder {
        std::optional<bool> keepsNames;
        std::optional<std::map<quint64, QString>> byInode;
        std::multimap<QString, QString> byKey; // NFC lower-case name -> name
        bool listedFresh = false;
    };
    bool relist(const QString& folder, Folder& f);

    FileSystem& fs_;
    std::mutex lock_;
    std::map<QString, Folder> folders_;
};

} // namespace tolvane
