#include "copy/NameProver.h"

#include "foundation/PathText.h"
#include "foundation/TextRules.h"

namespace tolvane {

bool NameProver::relist(const QString& folder, Folder& f)
{
    auto listing = fs_.listFolder(folder);
    if (!listing) {
        f.byInode.reset();
        f.byKey.clear();
        return false;
    }
    std::map<quint64, QString> byInode;
    std::multimap<QString, QString> byKey;
    for (const FolderEntry& e : *listing) {
        byInode.emplace(e.inode, e.name);
        byKey.emplace(TextRules::nameKey(e.name), e.name);
    }
    f.byInode = std::move(byInode);
    f.byKey = std::move(byKey);
    return true;
}

std::optional<QString> NameProver::storedName(const QString& path)
{
    auto st = fs_.lstat(path);
    if (!st)
        return std::nullopt;
    const QString folder = PathText::deletingLastComponent(path);
    const QString asked = PathText::lastComponent(path);
    std::lock_guard guard(lock_);
    Folder& f = folders_[folder];
    if (!f.keepsNames)
        f.keepsNames = fs_.keepsNamesAsGiven(folder);
    if (*f.keepsNames)
        return asked;

    const auto lookup = [&]() -> std::optional<QString> {
        if (!f.byInode)
            return std::nullopt;
        // A cached entry may be stale: a temporary renamed to its final name
        // keeps its inode. Only an entry that is a form of the asked name counts.
        const QString key = TextRules::nameKey(asked);
        auto it = f.byInode->find(st->inode);
        if (it != f.byInode->end() && TextRules::nameKey(it->second) == key)
            return it->second;
        // File systems without stable inode numbers in their listings: the
        // one entry that equals the asked name under NFC and case folding.
        auto [lo, hi] = f.byKey.equal_range(key);
        if (lo != hi && std::next(lo) == hi)
            return lo->second;
        return std::nullopt;
    };
    if (auto found = lookup())
        return found;
    if (!relist(folder, f))
        return std::nullopt;
    return lookup();
}

std::pair<NameProof, QString> NameProver::proveName(const QString& finalPath)
{
    const auto stored = storedName(finalPath);
    if (!stored)
        return {NameProof::unchecked, QString()};
    const bool same = TextRules::nfc(*stored) == TextRules::nfc(PathText::lastComponent(finalPath));
    return {same ? NameProof::verified : NameProof::altered, *stored};
}

} // namespace tolvane
