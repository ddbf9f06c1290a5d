#pragma once

#include <QString>

// The one string under which the picon tables file a file: its path with
// symbolic links resolved and "." and ".." taken out. Two spellings of one
// file share a key. Memoised in a process-wide table (at most 2000 paths;
// beyond that the table starts again from the newest), guarded by a lock, so
// any thread may ask.
namespace tolvane::app::PiconKey {

QString of(const QString& path);

// How many paths the memo holds now (for tests).
int memoSize();
// How many keys the calling thread has worked out rather than found in the
// memo (for tests).
int computedOnThisThread();

} // namespace tolvane::app::PiconKey
