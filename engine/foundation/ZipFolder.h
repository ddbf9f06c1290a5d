#pragma once

#include "foundation/Error.h"

#include <QString>

#include <vector>

// A flat folder of our own made into a zip archive in-process (libarchive),
// and an archive read back to prove what it holds. Only the folder's plain
// files are taken: links and sub-folders are left out.
namespace tolvane::ZipFolder {

enum class Layout {
    underFolderName, // entries "<folder name>/…", the folder itself first
    contentsAtTop,   // the files themselves at the top of the archive
};

// Writes zip (replacing a file there). On failure the partial archive is
// removed and the error says why; the folder is never touched.
Result<void> write(const QString& folder, const QString& zip, Layout layout);

struct Entry {
    QString name;     // as stored ("a/b.txt"; a folder ends in "/")
    qint64 bytes = 0; // the bytes read out of the archive, not the header's claim
    bool operator==(const Entry&) const = default;
};

// Every entry of an archive, each read through to its end (so a damaged
// entry fails here rather than at the receiver).
Result<std::vector<Entry>> list(const QString& zip);

// The archive holds exactly the folder's plain files, in the layout given,
// each with the size it has on disk; the error names the first difference.
Result<void> check(const QString& folder, const QString& zip, Layout layout);

} // namespace tolvane::ZipFolder
