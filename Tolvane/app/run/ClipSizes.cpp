#include "app/run/ClipSizes.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace tolvane::app {

qint64 totalByteCount(const QStringList& paths)
{
    qint64 total = 0;
    for (const QString& path : paths) {
        // Only regular files have a size of their own; a folder, a device or
        // a missing part adds nothing.
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        total += qint64(st.st_size);
    }
    return total;
}

void clipsLargestFirst(std::vector<MediaClip>& clips)
{
    std::stable_sort(clips.begin(), clips.end(),
                     [](const MediaClip& a, const MediaClip& b) { return a.sizeGB > b.sizeGB; });
}

} // namespace tolvane::app
