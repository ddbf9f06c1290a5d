/*
 * Picks a free path by putting the wanted path, then numbered variants of it, to an exists test
 * that the caller can replace; the one-argument form asks the disk.
 */
#include "copy/NextFreeFileURL.h"

#include "foundation/PathText.h"

#include <QDateTime>

#include <sys/stat.h>

namespace tolvane {

namespace {

bool existsOnDisk(const QString& path)
{
    struct stat st {};
    // A dangling symbolic link still takes the name.
    return ::lstat(PathText::native(path).constData(), &st) == 0;
}

QString candidate(const QString& folder, const QString& stem, const QString& ext, const QString& number)
{
    QString name = stem + QLatin1Char(' ') + number;
    if (!ext.isEmpty())
        name += QLatin1Char('.') + ext;
    return PathText::appending(folder, name);
}

} // namespace

QString nextFreeFileURL(const QString& wanted, const std::function<bool(const QString&)>& exists)
{
    if (!exists(wanted))
        return wanted;
    const QString folder = PathText::deletingLastComponent(wanted);
    const QString ext = PathText::extension(wanted);
    const QString stem = PathText::lastComponent(PathText::deletingExtension(wanted));
    // The wanted file counts as the first, so numbering starts at 2: with "a.mov" and "a 2.mov"
    // taken, the result is "a 3.mov". The limit keeps the search to 99 exists calls at most,
    // counting the one for the wanted path.
    for (int n = 2; n <= 99; ++n) {
        const QString path = candidate(folder, stem, ext, QString::number(n));
        if (!exists(path))
            return path;
    }
    return candidate(folder, stem, ext, QString::number(QDateTime::currentSecsSinceEpoch()));
}

QString nextFreeFileURL(const QString& wanted)
{
    return nextFreeFileURL(wanted, existsOnDisk);
}

} // namespace tolvane
