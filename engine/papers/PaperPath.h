#pragma once

#include "foundation/Error.h"

#include <QString>

// Paths read from papers are outside input: a paper on a drive may have been
// written by anyone. These are the only ways such a path reaches the disk.
namespace tolvane::PaperPath {

// Relative, "/"-separated, no empty, "." or ".." component, no NUL.
bool isSafeRelative(const QString& rel);

// rel joined onto root through the safe join (no escape through "..", an
// absolute path or a link that leads out of root). When the exact name is
// not on the disk, its other Unicode normal form is tried: drives written
// elsewhere often hold decomposed names where the paper holds composed ones,
// and the reverse.
Result<QString> join(const QString& root, const QString& rel);

} // namespace tolvane::PaperPath
