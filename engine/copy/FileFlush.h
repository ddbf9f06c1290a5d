#pragma once

#include <QString>

namespace tolvane {

class FileSystem;

// Pushes a written file through the drive's cache to stable storage.
namespace FileFlush {

struct Outcome {
    bool ok = false;
    bool fullFlush = true; // false only when the full flush was refused and the lesser one used
    // Why the flush failed (0 when it succeeded): drives that write back
    // later (network shares, FUSE drivers) report a full disk only here.
    int error = 0;
    bool operator==(const Outcome&) const = default;
};

// The caller keeps and closes the descriptor. After a failed flush the same
// flush is never tried again: Linux forgets the error once reported.
Outcome flushDescriptor(FileSystem& fs, int fd);
Outcome flushPath(FileSystem& fs, const QString& path);
// A folder, so the names in it survive a power cut.
Outcome flushFolder(FileSystem& fs, const QString& path);

} // namespace FileFlush
} // namespace tolvane
