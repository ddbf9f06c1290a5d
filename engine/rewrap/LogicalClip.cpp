/*
 * Reads sizes from the file system on every call; stat follows symbolic links, and anything but a
 * regular file adds nothing.
 */
#include "rewrap/LogicalClip.h"

#include "foundation/PathText.h"

#include <sys/stat.h>

namespace tolvane {

qint64 LogicalClip::totalBytes() const
{
    qint64 total = 0;
    for (const QString& part : parts) {
        struct stat st {};
        if (::stat(PathText::native(part).constData(), &st) == 0 && S_ISREG(st.st_mode))
            total += qint64(st.st_size);
    }
    return total;
}

} // namespace tolvane
