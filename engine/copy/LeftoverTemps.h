#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace tolvane {

class FileSystem;

// The unverified copies a run left under the engine's temporary names
// ("<name>.tolv") when it ended without tidying up: killed, cut off by a
// quit, or its drive pulled. Kept, they block the next run's names and can
// fill a drive that would hold the card. Whoever clears them must first know
// that no live run writes into the folder (RunClaims).
namespace LeftoverTemps {

struct Cleared {
    QStringList names;
    qint64 bytes = 0;
};

// The temporary names in folder; none when it cannot be listed.
std::vector<QString> find(FileSystem& fs, const QString& folder);
// Removes those of names that are still plain files (a link or a folder of
// that name stays).
Cleared remove(FileSystem& fs, const QString& folder, const std::vector<QString>& names);
// "COPY · 3 temporaries that ended runs left were removed from <folder> (<n> bytes): a.tolv, …";
// one is "1 temporary that an ended run left was removed from …".
QString journalLine(const QString& folder, const Cleared& cleared);

} // namespace LeftoverTemps

} // namespace tolvane
