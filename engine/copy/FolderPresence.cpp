/*
 * Answers from memory whether a name could already be in its folder: the first path asked about in
 * a folder triggers one listing, whose folded names serve later paths there.
 */
#include "copy/FolderPresence.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

#include <cerrno>

namespace tolvane {

bool FolderPresence::mayHold(const QString& path)
{
    const QString folderPath = PathText::deletingLastComponent(path);
    auto it = folders_.find(folderPath);
    if (it == folders_.end()) {
        Folder folder;
        if (auto listing = fs_.listFolder(folderPath)) {
            folder.known = true;
            folder.keys.reserve(listing->size());
            for (const FolderEntry& e : *listing)
                folder.keys.insert(TextRules::nameKey(e.name));
        } else if (listing.error().code == ENOENT) {
            // Nothing there yet: the run makes this folder itself.
            folder.known = true;
        }
        // A folder that could not be listed is stored too, with known false: it isn't listed
        // again, and each name in it answers true.
        it = folders_.emplace(folderPath, std::move(folder)).first;
    }
    return !it->second.known || it->second.keys.contains(TextRules::nameKey(PathText::lastComponent(path)));
}

} // namespace tolvane
