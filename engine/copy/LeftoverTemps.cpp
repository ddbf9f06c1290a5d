/*
 * Clears a folder of temporaries in two steps and words the result: the names that find lists go
 * to remove, whose tally of what really went feeds journalLine.
 */
#include "copy/LeftoverTemps.h"

#include "copy/CopyJob.h"
#include "copy/FileSystem.h"
#include "foundation/PathText.h"

#include <algorithm>

namespace tolvane::LeftoverTemps {

std::vector<QString> find(FileSystem& fs, const QString& folder)
{
    std::vector<QString> temps;
    const auto listing = fs.listFolder(folder);
    if (!listing)
        return temps; // not made yet: nothing left there
    for (const FolderEntry& e : *listing) {
        // A name no longer than the suffix has nothing in front of it, so it is not taken for a
        // copy's temporary.
        if (TempLaw::isTemp(e.name) && e.name.size() > TempLaw::suffix().size())
            temps.push_back(e.name);
    }
    std::sort(temps.begin(), temps.end()); // the journal names them in one order
    return temps;
}

Cleared remove(FileSystem& fs, const QString& folder, const std::vector<QString>& names)
{
    Cleared cleared;
    for (const QString& name : names) {
        const QString path = PathText::appending(folder, name);
        // The size has to be read before the unlink; it is added to the tally only when the unlink
        // succeeds, so names and bytes describe the same files.
        const auto st = fs.lstat(path);
        if (!st || !st->isRegular)
            continue;
        if (fs.unlink(path) == 0) {
            cleared.names << name;
            cleared.bytes += st->size;
        }
    }
    return cleared;
}

QString journalLine(const QString& folder, const Cleared& cleared)
{
    // Twelve removed names give ten and an ellipsis, while the count in the sentence still says
    // 12; exactly ten get no ellipsis.
    QStringList named = cleared.names.mid(0, 10);
    if (cleared.names.size() > named.size())
        named << QStringLiteral("…");
    const bool one = cleared.names.size() == 1;
    return QStringLiteral("COPY · ") + QString::number(cleared.names.size())
           + (one ? QStringLiteral(" temporary that an ended run left was removed from ")
                  : QStringLiteral(" temporaries that ended runs left were removed from "))
           + folder + QStringLiteral(" (")
           + QString::number(cleared.bytes) + QStringLiteral(" bytes): ") + named.join(QStringLiteral(", "));
}

} // namespace tolvane::LeftoverTemps
