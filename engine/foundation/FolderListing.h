#pragma once

#include "foundation/Error.h"

#include <QStringList>

namespace tolvane::FolderListing {

// The names in a folder as the file system stores them, "." and ".." left
// out, in directory order. Fails with the system's words when the folder
// cannot be opened or read to its end.
Result<QStringList> names(const QString& folder);
// The same for a folder already open; the descriptor stays the caller's.
Result<QStringList> namesOfOpen(int folder);

} // namespace tolvane::FolderListing
