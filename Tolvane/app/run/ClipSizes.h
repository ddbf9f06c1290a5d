#pragma once
#include "foundation/MediaClip.h"

#include <QStringList>

#include <vector>

namespace tolvane::app {

// The size in bytes of a clip spread over several files: every part file's
// size, in order, added up. A part that is missing, unreadable or has no size
// counts 0, so a spanned clip with a lost part shows a smaller size and no
// error. Each path is asked afresh. Any thread.
qint64 totalByteCount(const QStringList& paths);

// Largest clip first by size; clips of equal size keep their order.
void clipsLargestFirst(std::vector<MediaClip>& clips);

} // namespace tolvane::app
