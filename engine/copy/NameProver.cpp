/*
 * Finds the name a folder's listing shows for a published file and compares it with the planned
 * one. A path is first looked up with lstat for its inode, then matched against the listing held
 * for its folder, and the folder is listed again only on a miss. Folders that keep names as given
 * skip the listing altogether. The per-folder state is shared by the callers and guarded by one
 * lock, which is also held while a folder is listed.
 */
#include "copy/NameProver.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

namespace tolvane {

// The caller must hold lock_. The file system is asked about a folder the first time it comes up
// and the answer is kept. The reference stays good while other folders are added, since std::map
// does not move its nodes.
NameProver::Folder& NameProver::folderLocked(const QString& folder)
{
    Folder& f = folders_[folder];
    if (!f.keepsNames)
        f.keepsNames = fs_.keepsNamesAsGiven(folder);
    return f;
}

bool NameProver::relist(const QString& folder, Folder& f)
{
    auto listing = fs_.listFolder(folder);
    if (!listing) {
        // An unset byInode means that no listing is held, which is different from an empty folder.
        // The old entries go too, so a failed listing cannot be answered from stale names.
        f.byInode.reset();
        f.byKey.clear();
        f.entries = 0;
        return false;
    }
    std::map<quint64, QString> byInode;
    std::multimap<QString, QString> byKey;
    for (const FolderEntry& e : *listing) {
        // When two names share an inode, as hard links do, emplace keeps the first; the other can
        // still be found through byKey.
        byInode.emplace(e.inode, e.name);
        byKey.emplace(TextRules::nameKey(e.name), e.name);
    }
    f.byInode = std::move(byInode);
    f.byKey = std::move(byKey);
    f.entries = listing->size();
    return true;
}

std::optional<QString> NameProver::lookup(const Folder& f, const QString& asked, quint64 inode)
{
    if (!f.byInode)
        return std::nullopt;
    // A cached entry may be stale: a temporary renamed to its final name
    // keeps its inode. Only an entry that is a form of the asked name counts.
    const QString key = TextRules::nameKey(asked);
    auto it = f.byInode->find(inode);
    if (it != f.byInode->end() && TextRules::nameKey(it->second) == key)
        return it->second;
    // File systems without stable inode numbers in their listings: the
    // one entry that equals the asked name under NFC and case folding.
    auto [lo, hi] = f.byKey.equal_range(key);
    // Two entries with the same key, such as "a.mov" and "A.mov" on a case-sensitive drive, leave
    // it open which one is meant, so neither is returned.
    if (lo != hi && std::next(lo) == hi)
        return lo->second;
    return std::nullopt;
}

NameProver::Proof NameProver::proofOf(const std::optional<QString>& stored, const QString& finalPath)
{
    if (!stored)
        return {NameProof::unchecked, QString()};
    // Stricter than the key used in lookup, which also folds case: "Clip.mov" listed as "CLIP.MOV"
    // is found there but comes out as altered here.
    const bool same = TextRules::nfc(*stored) == TextRules::nfc(PathText::lastComponent(finalPath));
    return {same ? NameProof::verified : NameProof::altered, *stored};
}

std::optional<QString> NameProver::storedName(const QString& path)
{
    auto st = fs_.lstat(path);
    if (!st)
        return std::nullopt;
    const QString folder = PathText::deletingLastComponent(path);
    const QString asked = PathText::lastComponent(path);
    std::lock_guard guard(lock_);
    Folder& f = folderLocked(folder);
    if (*f.keepsNames)
        return asked;
    if (auto found = lookup(f, asked, st->inode))
        return found;
    // A miss may only mean that the file is newer than the listing, so the folder is listed afresh
    // and searched once more; a second miss leaves the name unknown.
    if (!relist(folder, f))
        return std::nullopt;
    return lookup(f, asked, st->inode);
}

NameProver::Proof NameProver::proveName(const QString& finalPath)
{
    return proofOf(storedName(finalPath), finalPath);
}

std::vector<NameProver::Proof> NameProver::proveNames(const std::vector<QString>& finalPaths)
{
    std::vector<std::optional<QString>> stored(finalPaths.size());
    std::vector<std::optional<quint64>> inodes(finalPaths.size());
    std::map<QString, std::vector<size_t>> byFolder;
    for (size_t i = 0; i < finalPaths.size(); ++i) {
        // A path that lstat cannot find joins no folder group, so its stored name stays empty and
        // its proof comes out as unchecked. The index keeps its place in the result.
        if (auto st = fs_.lstat(finalPaths[i])) {
            inodes[i] = st->inode;
            byFolder[PathText::deletingLastComponent(finalPaths[i])].push_back(i);
        }
    }
    {
        std::lock_guard guard(lock_);
        for (const auto& [folder, indices] : byFolder) {
            Folder& f = folderLocked(folder);
            std::vector<size_t> missing;
            for (size_t i : indices) {
                const QString asked = PathText::lastComponent(finalPaths[i]);
                if (*f.keepsNames)
                    stored[i] = asked;
                else if (auto found = lookup(f, asked, *inodes[i]))
                    stored[i] = found;
                else
                    missing.push_back(i);
            }
            // Names already found were copied into stored, so they survive a new listing or a
            // failed one; after a failure just the missing ones stay unchecked.
            if (missing.empty() || !relist(folder, f))
                continue;
            for (size_t i : missing)
                stored[i] = lookup(f, PathText::lastComponent(finalPaths[i]), *inodes[i]);
        }
    }
    std::vector<Proof> out;
    out.reserve(finalPaths.size());
    for (size_t i = 0; i < finalPaths.size(); ++i)
        out.push_back(proofOf(stored[i], finalPaths[i]));
    return out;
}

bool NameProver::keepsNames(const QString& folder)
{
    std::lock_guard guard(lock_);
    return *folderLocked(folder).keepsNames;
}

size_t NameProver::listedEntries(const QString& folder)
{
    std::lock_guard guard(lock_);
    // Uses find so that asking about an unknown folder adds no entry for it. The count is also 0
    // after a listing that failed.
    auto it = folders_.find(folder);
    return it == folders_.end() ? 0 : it->second.entries;
}

} // namespace tolvane
