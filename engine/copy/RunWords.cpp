/*
 * Sorts failure reasons by their text alone: a permanent one must equal a listed phrase, whole or
 * after the folder prefix, while a full disk is recognised anywhere in the text, so rewording a
 * reason where it is produced changes how it is classed here.
 */
#include "copy/RunWords.h"

#include "copy/CopyPass.h"

#include <set>

namespace tolvane {

namespace {

const std::set<QString>& permanentFailureWords()
{
    static const std::set<QString> words{
        QStringLiteral("Destination is read-only"),
        QStringLiteral("Permission denied"),
        QStringLiteral("File name too long for the destination"),
        QStringLiteral("Storage quota exceeded on the destination"),
        QStringLiteral("Bad destination path"),
        QStringLiteral("Disk full"),
        QStringLiteral("Drive disconnected"),
        QStringLiteral("File too large for the destination's format"),
    };
    return words;
}

} // namespace

bool RunWords::isPermanentFailure(const QString& reason)
{
    if (reason.isEmpty())
        return false;
    if (reason == CopyWords::disconnected)
        return true;
    // The three characters after the prefix are skipped too; what remains must match a listed
    // phrase exactly.
    if (reason.startsWith(CopyWords::folderPrefix))
        return permanentFailureWords().contains(reason.mid(CopyWords::folderPrefix.size() + 3));
    return permanentFailureWords().contains(reason);
}

bool RunWords::saysDiskFull(const QString& reason)
{
    return reason.contains(CopyWords::diskFull);
}

} // namespace tolvane
