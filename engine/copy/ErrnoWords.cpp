/*
 * Maps an errno value to one fixed sentence in a single switch and keeps no state, so calls do not
 * affect each other.
 */
#include "copy/ErrnoWords.h"

#include <cerrno>

namespace tolvane {

QString errnoWords(int code)
{
    switch (code) {
    case EPERM:
    case EACCES: return QStringLiteral("Permission denied");
    case ENOENT: return QStringLiteral("File not found");
    case EIO: return QStringLiteral("I/O error — drive may be failing or cable loose");
    case ENXIO:
    case ENODEV:
    // A card pulled from its reader, or a FUSE driver gone with its drive.
    case ENOMEDIUM:
    case ENOTCONN: return QStringLiteral("Drive disconnected");
    case ENOTDIR: return QStringLiteral("Bad destination path");
    case EINVAL: return QStringLiteral("The drive rejected the request — try re-mounting it");
    case EFBIG: return QStringLiteral("File too large for the destination's format");
    case ENOSPC: return QStringLiteral("Disk full");
    case EROFS: return QStringLiteral("Destination is read-only");
    case ETIMEDOUT: return QStringLiteral("The drive stopped responding — check the cable");
    case ENAMETOOLONG: return QStringLiteral("File name too long for the destination");
    case EDQUOT: return QStringLiteral("Storage quota exceeded on the destination");
    default: break;
    }
    // A code without a case keeps its number in the text: EBUSY, 16 on Linux, gives "The drive
    // reported a problem (code 16) — try again or check the cable". The value must be the positive
    // errno, since a negated one matches no case.
    return QStringLiteral("The drive reported a problem (code ") + QString::number(code)
        + QStringLiteral(") — try again or check the cable");
}

} // namespace tolvane
